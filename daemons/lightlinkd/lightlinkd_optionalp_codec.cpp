// lightlinkd's readers of option texts (see the header).
#include "lightlinkd_optionalp_codec.h"

#include <map>

#include "Tarsel02.h"

namespace lightlinkd_optionalp {

namespace {

constexpr const char* kBothQuotes = "\"'";
constexpr const char* kBlanks = " ";
constexpr const char* kBlanksAndQuotes = " \"'";
constexpr const char* kBlanksAndSingleQuotes = " '";
constexpr const char* kComplexTag = "TAG_COMPLEX_ELEMENT";
constexpr const char* kInterpreter = "interpreter";
constexpr const char* kInstalledInterpreter = "'c'";

}  // namespace

RunnerOptions read_runner_options(const std::string& optionalp) {
    RunnerOptions out;
    for (const std::string& item : Tarsel02::Explode(optionalp, "|", kBothQuotes, 1)) {
        const Tarsel02::StringList parts = Tarsel02::Explode(item, "=", kBothQuotes, 1);
        if (parts.size() > 2) {
            out.complete = false;
            return out;
        }
        RunnerOption option{parts[0], std::nullopt};
        if (parts.size() == 2) option.value = Tarsel02::Trim(parts[1], kBlanksAndQuotes);
        out.items.push_back(std::move(option));
    }
    return out;
}

std::string installed_optionalp(const std::string& optionalp) {
    std::map<std::string, std::string> pairs;
    std::vector<std::string> bare;
    for (const std::string& item : Tarsel02::Explode(optionalp, "|", kBothQuotes, 0)) {
        const Tarsel02::StringList parts = Tarsel02::Explode(item, "=", kBothQuotes, 0);
        // Unlike the runner's reader, a third part is no refusal here: it is
        // dropped, so that installation rewrites whatever the row holds.
        if (parts.size() == 1)
            bare.push_back(Tarsel02::Trim(parts[0], kBlanks));
        else
            pairs[Tarsel02::Trim(parts[0], kBlanks)] = Tarsel02::Trim(parts[1], kBlanks);
    }
    std::string interpreter = kInterpreter;
    for (const auto& [key, value] : pairs)
        if (Tarsel02::ToLowerCase(key) == kInterpreter) {
            interpreter = key;
            break;
        }
    pairs[interpreter] = kInstalledInterpreter;
    std::string text;
    for (const auto& [key, value] : pairs) text += (text.empty() ? "" : "|") + key + "=" + value;
    for (const std::string& item : bare) text += "|" + item;
    return text;
}

std::optional<std::string> related_complex_tag(const std::string& optional) {
    for (const std::string& item : Tarsel02::Explode(optional, "|")) {
        const Tarsel02::StringList parts = Tarsel02::Explode(item, "=", "'", 1);
        if (parts.size() == 2 && Tarsel02::ToUpperCase(Tarsel02::Trim(parts[0], kBlanks)) == kComplexTag)
            return Tarsel02::Trim(parts[1], kBlanksAndSingleQuotes);
    }
    return std::nullopt;
}

std::string implicit_complex_tag(const std::string& optional) {
    for (const std::string& item : Tarsel02::Explode(optional, "|", kBothQuotes, 1)) {
        const Tarsel02::StringList parts = Tarsel02::Explode(item, "=", kBothQuotes, 1);
        if (parts.size() == 2 && Tarsel02::ToUpperCase(Tarsel02::Trim(parts[0], kBlanksAndQuotes)) == kComplexTag)
            return Tarsel02::Trim(parts[1], kBlanksAndQuotes);
    }
    return "";
}

}  // namespace lightlinkd_optionalp
