#include "inline_statements.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <functional>

#include "dbmanager_codec.h"
#include "dbsettings.h"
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
// parameter the row has. `kinds` are the letters allowed before the number
// (none for a progress line).
constexpr bool tokens_fit(std::string_view text, std::string_view kinds, int count) {
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const size_t close = text.find('}', open);
        if (close == std::string_view::npos) return false;
        std::string_view token = text.substr(open + 1, close - open - 1);
        if (token == "swapper_table" && !kinds.empty()) continue;
        if (!kinds.empty()) {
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

constexpr bool row_fits(const InlineRow& r) {
    return r.count <= fsmcodec::kSlotCount && r.word_slot < r.count && tokens_fit(r.progress, "", r.count) &&
           tokens_fit(r.word_progress, "", r.count) &&
           tokens_fit(r.statement, "tmni", r.count) && tokens_fit(r.second_statement, "tmni", r.count) &&
           tokens_fit(r.word_statement, "tmni", r.count);
}

// A row whose template names a parameter beyond its count, or a slot the
// composer does not know, is a fault of the table: it fails the build here
// rather than reading past the request's values.
static_assert(std::all_of(std::begin(kRows), std::end(kRows), row_fits));

// Replaces every {token} of `text` by what `resolve` gives for it; none as
// soon as `resolve` refuses one.
std::optional<std::string> expand(std::string_view text,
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

std::optional<std::string> compose_one(std::string_view tmpl, std::span<const std::string_view> params,
                                       int& refused_slot) {
    return expand(tmpl, [&](std::string_view token) -> std::optional<std::string> {
        // The table name is a setting: quoted, it names one table whatever
        // its spelling, as in the settings readers' own queries.
        if (token == "swapper_table") return sql_identifier(ghvra_sqliteswapperconf_table);
        const size_t slot = slot_index(token.substr(1));
        const std::string value(params[slot]);
        switch (token[0]) {
            case 't': return sql_text_literal(value);
            case 'm': return message_literal(value);
            case 'n': return std::to_string(whole_number(value, NumberRule::LeadingLong).value);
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
    for (const std::string_view tmpl : {first, r->second_statement}) {
        if (tmpl.empty()) continue;
        int slot = -1;
        auto text = compose_one(tmpl, params, slot);
        if (!text) {
            Composed no = refused(Refusal::InvalidId);
            no.slot = slot;
            return no;
        }
        *text += '\n';
        // The statement is not cut to fit the FIFO's one write: a value that
        // would make it longer is refused as the parameter error it is.
        if (const size_t size = dbmcodec::fifo_safe_statement(*text).size(); size > dbmcodec::kNonQueryLimit) {
            Composed no = refused(Refusal::TooLong);
            no.size = size;
            return no;
        }
        out.statements.push_back(std::move(*text));
    }
    return out;
}

std::string progress_line(const InlineRow& row, std::span<const std::string_view> params) {
    const bool word = row.word_slot >= 0 && !row.word_progress.empty() &&
                      static_cast<size_t>(row.word_slot) < params.size() &&
                      params[static_cast<size_t>(row.word_slot)] == row.word;
    return expand(word ? row.word_progress : row.progress, [&](std::string_view token) -> std::optional<std::string> {
               return std::string(params[slot_index(token)]);
           }).value_or(std::string());
}

}  // namespace inlinesql
