// Optional parameters. A conversion failure never rejects a parameter: it is
// logged and the parameter is kept as a text, because the writers of OPTIONALP
// (the web front end, installers) are free-form and a reader that dropped what
// it did not understand would lose settings silently.
#include "optionalp.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textconv.h"
#include "logging.h"

namespace {

// LongValue and BoolValue hold 32 bits on every target; a wider long from
// strtol on a 64-bit box is out of range exactly as it is on the 32-bit board.
int to_int32(const char* text, int32_t& out) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32);
    if (n) out = static_cast<int32_t>(n.value);
    return n.errno_value();
}

// Types a parsed, unquoted value; a failed conversion leaves the text type.
// Its line says so: an address or a word is a valid setting read as a text,
// and a line that called it an error would say the opposite of what happened.
void type_parsed_value(optionalp_variable& v) {
    v.Type = OPTIONALP_TEXT;
    if (strcasecmp(v.Value.c_str(), "FALSE") == 0 || strcasecmp(v.Value.c_str(), "TRUE") == 0) {
        v.Type = OPTIONALP_BOOLEAN;
        v.BoolValue = strcasecmp(v.Value.c_str(), "TRUE") == 0 ? 1 : 0;
        return;
    }
    if (v.Value.find_first_of(".,") != std::string::npos) {
        if (const int failure = strtod_whole(v.Value.c_str(), v.DoubleValue); failure != 0) {
            v.DoubleValue = 0.0;
            warning("utility->parse_optionalp_variables the string '%s' is no double (%s): kept as a text",
                    v.Value.c_str(), strerror(failure));
            return;
        }
        v.Type = OPTIONALP_DOUBLE;
        return;
    }
    if (const int failure = to_int32(v.Value.c_str(), v.LongValue); failure != 0) {
        warning("utility->parse_optionalp_variables the string '%s' is no long (%s): kept as a text", v.Value.c_str(),
                strerror(failure));
        return;
    }
    v.Type = OPTIONALP_LONG;
}

void parse_item(const optionalp_list& list, std::string_view item) {
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) return;
    auto v = optionalpvariable_init();
    v->Name = std::string(item.substr(0, equals));
    // Only the part up to a second "=" is the value; the rest is lost.
    std::string_view value = item.substr(equals + 1);
    value = value.substr(0, value.find('='));
    if (const size_t quote = value.find('\''); quote != std::string_view::npos) {
        const std::string_view quoted = value.substr(quote + 1);
        v->Value = std::string(quoted.substr(0, quoted.find('\'')));
        v->Type = OPTIONALP_TEXT;
    } else {
        v->Value = std::string(value);
        type_parsed_value(*v);
    }
    if (linkedlist_add(list, std::move(v), optionalpvariable_deinit) != 0)
        error("utility->parse_optionalp_variables error adding element '%.*s' to linked list",
              static_cast<int>(item.size()), item.data());
}

}  // namespace

std::unique_ptr<optionalp_variable> optionalpvariable_init() { return std::make_unique<optionalp_variable>(); }

void optionalpvariable_deinit(optionalp_variable* variable) {
    if (variable == nullptr) return;
    *variable = optionalp_variable{};
}

optionalp_list parse_optionalp_variables(const char* text) {
    auto list = linkedlist_init<optionalp_variable>();
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        parse_item(list, rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return list;
}

std::string encode_optionalp_variables(const optionalp_list& list) {
    std::string out;
    if (!list) return out;
    for (auto* e = list->Head.get(); e != nullptr; e = e->NextElement.get()) {
        optionalp_variable* v = e->Element.get();
        if (e != list->Head.get()) out += '|';
        if (v == nullptr) continue;
        out += v->Name;
        out += '=';
        switch (v->Type) {
            case OPTIONALP_TEXT:
                out += '\'' + v->Value + '\'';
                break;
            case OPTIONALP_LONG:
            case OPTIONALP_DOUBLE:
            case OPTIONALP_BOOLEAN:
                out += v->Value;
                break;
            default:
                v->Type = OPTIONALP_NONE;
                break;
        }
    }
    return out;
}

optionalp_variable* optionalp_variables_searchbyname(const optionalp_list& list, const char* name) {
    if (name == nullptr) return nullptr;
    return linkedlist_search(list, [name](optionalp_variable* v) {
        return v != nullptr && strcasecmp(v->Name.c_str(), name) == 0;
    });
}

int optionalp_variables_deletebynameprefix(const optionalp_list& list, const char* prefix) {
    if (prefix == nullptr) return -1;
    const size_t length = strlen(prefix);
    return linkedlist_delete(list, [prefix, length](optionalp_variable* v) {
        return v != nullptr && strncasecmp(v->Name.c_str(), prefix, length) == 0;
    });
}

int optionalp_variables_insertorreplace(const optionalp_list& list, const char* name, const char* value,
                                        optionalpvariabletypes type) {
    if (!list || name == nullptr || value == nullptr || type < OPTIONALP_NONE || type > OPTIONALP_BOOLEAN) return -1;
    optionalp_variables_deletebynameprefix(list, name);
    auto v = optionalpvariable_init();
    v->Name = name;
    v->Value = value;
    v->Type = type;
    int failure = 0;
    switch (type) {
        case OPTIONALP_DOUBLE:
            failure = strtod_whole(value, v->DoubleValue);
            break;
        case OPTIONALP_LONG:
            failure = to_int32(value, v->LongValue);
            break;
        case OPTIONALP_BOOLEAN: {
            int32_t flag = 0;
            failure = to_int32(value, flag);
            v->BoolValue = flag;
            break;
        }
        default:
            break;
    }
    if (failure != 0) {
        if (type == OPTIONALP_DOUBLE)
            error("utility->optionalp_variables_insertorreplace error converting to double value '%s': %s", value,
                  strerror(failure));
        else
            error("utility->optionalp_variables_insertorreplace error converting to long value '%s': %s", value,
                  strerror(failure));
        v->Type = OPTIONALP_TEXT;
        v->LongValue = 0;
        v->DoubleValue = 0.0;
        v->BoolValue = 0;
    }
    linkedlist_add(list, std::move(v), optionalpvariable_deinit);
    return 0;
}
