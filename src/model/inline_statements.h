// The object-model writes that the core answers itself, as data: one row per
// request in inline_rows.def (the request, its parameters, the lines it logs,
// the statement(s) it posts), and the one composer that turns a request's
// values into the statements to post, or refuses them. Composing has no side
// effect: no log line, no I/O. The core's handlers (inline_updates.h) log,
// post and reply; any other writer of the same rows composes through here too,
// so that one template serves every sender of one change.
//
// Statement templates, expanded per request:
//   {tN}  parameter N as an SQL string literal (quotes doubled)
//   {mN}  parameter N as a literal, keeping quotes that arrive already
//         doubled (log messages come escaped from most senders, not all)
//   {nN}  parameter N as a number by the leading-digits rule ("12ab" is 12,
//         "NO-VALUE" is 0: the blocking requests send that for "no object")
//   {iN}  parameter N as the Id that names the row: a whole number, else the
//         request is refused instead of writing to row 0
//   {swapper_table}  the swapper's settings table (a setting, not a value),
//         as a quoted identifier
// Progress lines: {N} is parameter N as received.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace inlinesql {

struct InlineRow {
    std::string_view request;  // as the protocol names it
    std::string_view handler;  // the handler's name, as its log lines give it
    int count = 0;             // parameters, exactly
    std::string_view needed;   // the tail of the wrong-count line
    std::string_view progress;  // the console line before the work
    std::string_view statement;
    // Posted after `statement`, and only when that was posted.
    std::string_view second_statement = {};
    // When parameter `word_slot` is exactly `word`, `word_statement` is posted
    // in place of `statement`.
    int word_slot = -1;
    std::string_view word = {};
    std::string_view word_statement = {};
    // The progress line in place of `progress` for that word; empty keeps `progress`.
    std::string_view word_progress = {};
    std::string_view syslog_line = {};  // system log only
    std::string_view opening = {};      // console, before the progress line
    std::string_view closing = {};      // console, after the post
    // Joins the wrong-count line to `needed` (some handlers write ": ").
    std::string_view needed_separator = ", ";
    bool progress_at_info = false;  // the progress line at info level, not verbose

    // Row modifiers, so that a row reads as "count, parameters, line,
    // statement" followed by what sets this request apart. They change the
    // row being built (a temporary of the row expression) and give it back.
    constexpr InlineRow named(std::string_view request_name, std::string_view handler_name) && {
        request = request_name;
        handler = handler_name;
        return *this;
    }
    constexpr InlineRow then_posts(std::string_view second) && {
        second_statement = second;
        return *this;
    }
    constexpr InlineRow instead_when(int slot, std::string_view exact_word, std::string_view statement_for_it) && {
        word_slot = slot;
        word = exact_word;
        word_statement = statement_for_it;
        return *this;
    }
    constexpr InlineRow instead_when(int slot, std::string_view exact_word, std::string_view statement_for_it,
                                     std::string_view progress_for_it) && {
        word_slot = slot;
        word = exact_word;
        word_statement = statement_for_it;
        word_progress = progress_for_it;
        return *this;
    }
    constexpr InlineRow syslog(std::string_view line) && {
        syslog_line = line;
        return *this;
    }
    constexpr InlineRow console_around(std::string_view before, std::string_view after) && {
        opening = before;
        closing = after;
        return *this;
    }
    constexpr InlineRow needed_after_colon() && {
        needed_separator = ": ";
        return *this;
    }
    constexpr InlineRow progress_info() && {
        progress_at_info = true;
        return *this;
    }
};

// The start of every row of inline_rows.def.
constexpr InlineRow row(int count, std::string_view needed, std::string_view progress, std::string_view statement) {
    InlineRow r;
    r.count = count;
    r.needed = needed;
    r.progress = progress;
    r.statement = statement;
    return r;
}

// The statement of every plain value update.
inline constexpr std::string_view kSetValue = "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = {t1} WHERE ID = {i0};";

// The rows in the order of inline_rows.def.
std::span<const InlineRow> rows();
// The row of `request` (exact spelling), none for a name without one.
const InlineRow* find_row(std::string_view request);

enum class Refusal {
    UnknownRequest,  // no row
    WrongCount,      // not the row's number of parameters
    InvalidId,       // an Id slot that is not a whole number
    TooLong,         // a statement beyond the non-query FIFO's one write
};

// What a request composes to: the statements to post in order (each ending
// with its line feed), or the refusal and nothing to post.
struct Composed {
    std::vector<std::string> statements;
    std::optional<Refusal> refusal;
    int slot = -1;    // InvalidId: the refused parameter (from 0)
    size_t size = 0;  // TooLong: the statement's length as written on the FIFO
};

// Composes the statements of `request` from its parameter values. Every
// statement of the row is composed and measured before any is returned, so
// that a refusal never leaves half of a change to post; a statement is never
// cut to fit the FIFO.
Composed compose(std::string_view request, std::span<const std::string_view> params);

// The row's progress line, {N} replaced by parameter N as received (the
// parameters are the row's count).
std::string progress_line(const InlineRow& row, std::span<const std::string_view> params);

}  // namespace inlinesql
