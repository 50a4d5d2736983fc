#include "inline_statements.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <functional>

#include "dbmanager_codec.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "request_codec.h"
#include "sql_quote.h"
#include "whole_number.h"
#include "textconv.h"

namespace inlinesql {
namespace {

constexpr InlineRow kRows[] = {
#define HVRA_INLINE_ROW(request, handler, definition) (definition).named(fsmreq::request, #handler),
#include "inline_rows.def"
};

// Whether every {token} of `text` is one the composer knows and names a
// parameter the row has. `kinds` are the letters allowed before the number;
// a progress line's tokens may also be the bare number.
constexpr bool tokens_fit(std::string_view text, std::string_view kinds, int count, bool bare = false) {
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const size_t close = text.find('}', open);
        if (close == std::string_view::npos) return false;
        std::string_view token = text.substr(open + 1, close - open - 1);
        if ((token == "swapper_table" || token == "track_limit" || token == "set") && !bare) continue;
        if (!bare || (!token.empty() && (token[0] < '0' || token[0] > '9'))) {
            if (token.empty() || kinds.find(token[0]) == std::string_view::npos) return false;
            token.remove_prefix(1);
        }
        if (token.empty()) return false;
        int slot = 0;
        for (const char c : token) {
            if (c < '0' || c > '9') return false;
            slot = slot * 10 + (c - '0');
        }
        if (slot >= count) return false;
    }
    return true;
}

constexpr bool assignments_fit(const InlineRow& r) {
    for (const Assignment& a : r.assignments)
        if (a.slot < 0 || a.slot >= r.count || (a.kind != 't' && a.kind != 'n')) return false;
    return true;
}

constexpr bool row_fits(const InlineRow& r) {
    return assignments_fit(r) && r.count <= fsmcodec::kSlotCount && r.word_slot < r.count &&
           r.log().size() < kNameRoom && r.source.size() < kNameRoom &&
           tokens_fit(r.progress, "ixr", r.count, true) && tokens_fit(r.word_progress, "ixr", r.count, true) &&
           tokens_fit(r.second_progress, "ixr", r.count, true) && tokens_fit(r.third_progress, "ixr", r.count, true) &&
           tokens_fit(r.third_statement, "tmnixr", r.count) && (r.third_statement.empty() || !r.second_statement.empty()) &&
           tokens_fit(r.statement, "tmnixr", r.count) && tokens_fit(r.second_statement, "tmnixr", r.count) &&
           tokens_fit(r.word_statement, "tmnixr", r.count);
}

// A row whose template names a parameter beyond its count, or a slot the
// composer does not know, is a fault of the table: it fails the build here
// rather than reading past the request's values.
static_assert(std::all_of(std::begin(kRows), std::end(kRows), row_fits));

}  // namespace

std::optional<std::string> expand_template(std::string_view text,
                                           const std::function<std::optional<std::string>(std::string_view)>& resolve) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const auto value = resolve(text.substr(open + 1, close - open - 1));
        if (!value) return std::nullopt;
        out += *value;
        at = close + 1;
    }
    return out;
}

namespace {

size_t slot_index(std::string_view digits) {
    size_t index = 0;
    for (const char c : digits) index = index * 10 + static_cast<size_t>(c - '0');
    return index;
}

// A log message keeps a quote pair that its sender already doubled and
// doubles a lone quote, so an escaped and an unescaped message are both
// stored as the sender meant them.
std::string message_literal(std::string_view message) {
    std::string out = "'";
    for (size_t i = 0; i < message.size(); ++i) {
        out += message[i];
        if (message[i] != '\'') continue;
        out += '\'';
        if (i + 1 < message.size() && message[i + 1] == '\'') ++i;
    }
    return out + "'";
}

// strtol base 16 of the leading digits, as the panel gateways send a byte.
std::string hexadecimal_as_decimal(std::string_view value) {
    return std::to_string(whole_number(value, NumberRule::LeadingLong, 16).value);
}

// strtod of the leading characters, two decimals: the domotics bus sends
// its measures as real numbers ("21.5" is kept as "21.50").
std::string real_two_decimals(std::string_view value) {
    const std::string copy(value);
    const double number = std::strtod(copy.c_str(), nullptr);
    // Sized first: 1e308 alone prints 312 characters.
    const int size = std::snprintf(nullptr, 0, "%.2f", number);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.2f", number);
    return text;
}

std::string literal(char kind, const std::string& value) {
    return kind == 'n' ? std::to_string(whole_number(value, NumberRule::LeadingLong).value) : sql_text_literal(value);
}

// "COLUMN = value, ..." of the slots that are not skipped; empty when all are.
std::string assignment_list(const InlineRow& row, std::span<const std::string_view> params) {
    std::string out;
    for (const Assignment& a : row.assignments) {
        const std::string_view value = params[static_cast<size_t>(a.slot)];
        if (!a.always && !row.skip_word.empty() && value.starts_with(row.skip_word)) continue;
        if (!out.empty()) out += ", ";
        out += std::string(a.column) + " = " + literal(a.kind, std::string(value));
    }
    return out;
}

std::optional<std::string> compose_one(const InlineRow& row, std::string_view tmpl,
                                       std::span<const std::string_view> params, int& refused_slot) {
    return expand_template(tmpl, [&](std::string_view token) -> std::optional<std::string> {
        // The table name is a setting: quoted, it names one table whatever
        // its spelling, as in the settings readers' own queries.
        if (token == "swapper_table") return sql_identifier(ghvra_sqliteswapperconf_table);
        if (token == "track_limit") return std::to_string(ghvra_fsmcore_tracktable_record_limit);
        if (token == "set") return assignment_list(row, params);
        const size_t slot = slot_index(token.substr(1));
        const std::string value(params[slot]);
        switch (token[0]) {
            case 't':
            case 'n': return literal(token[0], value);
            case 'm': return message_literal(value);
            case 'x': return hexadecimal_as_decimal(value);
            case 'r': return real_two_decimals(value);
            case 'i': {
                int64_t id = 0;
                if (!value.empty() && strtol_whole(value.c_str(), 10, id) == 0) return std::to_string(id);
                refused_slot = static_cast<int>(slot);
                return std::nullopt;
            }
            default: return std::nullopt;
        }
    });
}

Composed refused(Refusal why) {
    Composed out;
    out.refusal = why;
    return out;
}

}  // namespace

std::span<const InlineRow> rows() { return kRows; }

const InlineRow* find_row(std::string_view request) {
    for (const auto& r : kRows)
        if (r.request == request) return &r;
    return nullptr;
}

Composed compose(std::string_view request, std::span<const std::string_view> params) {
    const InlineRow* r = find_row(request);
    if (r == nullptr) return refused(Refusal::UnknownRequest);
    if (params.size() != static_cast<size_t>(r->count)) return refused(Refusal::WrongCount);

    std::string_view first = r->statement;
    if (r->word_slot >= 0 && params[static_cast<size_t>(r->word_slot)] == r->word) first = r->word_statement;

    Composed out;
    if (!r->assignments.empty() && assignment_list(*r, params).empty()) return out;
    for (const std::string_view tmpl : {first, r->second_statement, r->third_statement}) {
        if (tmpl.empty()) continue;
        int slot = -1;
        auto text = compose_one(*r, tmpl, params, slot);
        if (!text) {
            Composed no = refused(Refusal::InvalidId);
            no.slot = slot;
            return no;
        }
        if (r->statement_max > 0 && text->size() > r->statement_max) {
            Composed no = refused(Refusal::TooLong);
            no.size = text->size();
            no.limit = r->statement_max;
            return no;
        }
        *text += '\n';
        // The statement is not cut to fit the FIFO's one write: a value that
        // would make it longer is refused as the parameter error it is.
        if (const size_t size = dbmcodec::fifo_safe_size(*text); size > dbmcodec::kNonQueryLimit) {
            Composed no = refused(Refusal::TooLong);
            no.size = size;
            no.limit = dbmcodec::kNonQueryLimit;
            return no;
        }
        out.statements.push_back(std::move(*text));
    }
    return out;
}

namespace {

std::string expand_progress(std::string_view text, std::span<const std::string_view> params) {
    return expand_template(text, [&](std::string_view token) -> std::optional<std::string> {
               switch (token[0]) {
                   case 'i':
                       return std::to_string(
                           whole_number(params[slot_index(token.substr(1))], NumberRule::LeadingLong).value);
                   case 'x': return hexadecimal_as_decimal(params[slot_index(token.substr(1))]);
                   case 'r': return real_two_decimals(params[slot_index(token.substr(1))]);
                   default: return std::string(params[slot_index(token)]);
               }
           }).value_or(std::string());
}

}  // namespace

std::string second_progress_line(const InlineRow& row, std::span<const std::string_view> params) {
    return expand_progress(row.second_progress, params);
}

std::string third_progress_line(const InlineRow& row, std::span<const std::string_view> params) {
    return expand_progress(row.third_progress, params);
}

std::string progress_line(const InlineRow& row, std::span<const std::string_view> params) {
    const bool word = row.word_slot >= 0 && !row.word_progress.empty() &&
                      static_cast<size_t>(row.word_slot) < params.size() &&
                      params[static_cast<size_t>(row.word_slot)] == row.word;
    return expand_progress(word ? row.word_progress : row.progress, params);
}

}  // namespace inlinesql
