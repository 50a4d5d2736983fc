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
//   {xN}  parameter N read as a hexadecimal number by the leading-digits rule
//         ("14" is 20, no hexadecimal digit is 0), written in decimal
//   {rN}  parameter N read as a decimal real by its leading characters
//         (strtod's rule, no number is 0), written with two decimals ("21.50")
//   {swapper_table}  the swapper's settings table (a setting, not a value),
//         as a quoted identifier
//   {track_limit}  the main track table's row limit (a setting), a number
//   {set}  the row's column assignments ("COLUMN = value" joined by ", "),
//         leaving out every slot whose value starts with the row's skip word
//         (a column marked `always` is written whatever its slot holds)
// Progress lines: {N} is parameter N as received, {iN} the number its
// leading decimal digits give (0 when none), {xN} and {rN} as in a statement.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inlinesql {

// One column of a {set} list: the parameter slot and how it is written ('t'
// a text literal, 'n' a number, as the template slots of the same letters).
struct Assignment {
    int slot = 0;
    std::string_view column;
    char kind = 't';
    bool always = false;  // written whatever the slot holds (never skipped)
};

struct InlineRow {
    std::string_view request;  // as the protocol names it
    std::string_view handler;  // the handler's name, as its log lines give it
    int count = 0;             // parameters, exactly
    std::string_view needed;   // the tail of the wrong-count line
    std::string_view progress;  // the console line before the work
    std::string_view statement;
    // Posted after `statement`, and only when that was posted.
    std::string_view second_statement = {};
    // The progress line before `second_statement`, when it has one of its own.
    std::string_view second_progress = {};
    // Posted after `second_statement`, and only when that was posted; with its own progress line.
    std::string_view third_statement = {};
    std::string_view third_progress = {};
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
    // The columns of {set}; a slot whose value starts with `skip_word` is left out.
    std::span<const Assignment> assignments = {};
    std::string_view skip_word = {};
    // Most characters of one statement (without its line feed); 0 for the
    // FIFO's one write only.
    size_t statement_max = 0;
    // The name the wrong-count line gives the handler, when not `handler`.
    std::string_view count_line_handler = {};
    std::string_view log_name = {};  // the name its lines give, when not the handler's
    // The source file its error lines name at their head, before "->".
    std::string_view source = "FSMCoreFunctions";
    // The statements go to the main manager's TCP port through the
    // synchronous insert client instead of the FIFO: the handler waits for
    // each new row's id (HVRA_INLINE_INSERT_ROW rows).
    bool through_insert_client = false;
    // When not empty the reply carries one parameter: the id of the row the
    // last insert made, or this text when there is none.
    std::string_view new_id_placeholder = {};

    constexpr std::string_view log() const { return log_name.empty() ? handler : log_name; }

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
    constexpr InlineRow then_posts(std::string_view second, std::string_view progress_before_it) && {
        second_progress = progress_before_it;
        return std::move(*this).then_posts(second);
    }
    constexpr InlineRow and_then_posts(std::string_view third, std::string_view progress_before_it) && {
        third_statement = third;
        third_progress = progress_before_it;
        return *this;
    }
    constexpr InlineRow inserted() && {
        through_insert_client = true;
        return *this;
    }
    constexpr InlineRow replies_new_id(std::string_view placeholder) && {
        new_id_placeholder = placeholder;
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
        word_progress = progress_for_it;
        return std::move(*this).instead_when(slot, exact_word, statement_for_it);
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
    constexpr InlineRow sets(std::span<const Assignment> columns, std::string_view skip) && {
        assignments = columns;
        skip_word = skip;
        return *this;
    }
    constexpr InlineRow within(size_t characters) && {
        statement_max = characters;
        return *this;
    }
    constexpr InlineRow logs_as(std::string_view name) && {
        log_name = name;
        return *this;
    }
    constexpr InlineRow needs(std::string_view names_needed) && {
        needed = names_needed;
        needed_separator = ", ";
        return *this;
    }
    constexpr InlineRow progress_info() && {
        progress_at_info = true;
        return *this;
    }
    // The senders add one parameter more, which the row does not read.
    constexpr InlineRow with_unused_parameter() && {
        ++count;
        return *this;
    }
    constexpr InlineRow count_line_names(std::string_view handler_name) && {
        count_line_handler = handler_name;
        return *this;
    }
    constexpr InlineRow written_in(std::string_view source_file) && {
        source = source_file;
        return *this;
    }
};

// A row's handler and source names fit this with a terminating zero (the
// table is checked at build time): the core copies them onto its stack.
inline constexpr size_t kNameRoom = 64;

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

// The neighbour list's statements are composed in 512 characters.
inline constexpr size_t kNeighbourStatementMax = 511;
// What an update of a neighbour row may change (never its UID, slot 6).
inline constexpr Assignment kNeighbourAssignmentRows[] = {
    {0, "PRODUCTOR_TAG_ID", 'n'}, {1, "SOFTWARE_VERSION", 't'}, {2, "HOST_IP_ADDRESS", 't'},
    {3, "HOST_PORT", 'n'},        {4, "HOST_STATUS", 't'},      {5, "LAST_ACCESS", 'n'},
    {7, "HOST_NAME", 't'},        {8, "HOST_OPTIONALS", 't'},
};
inline constexpr std::span<const Assignment> kNeighbourAssignments{kNeighbourAssignmentRows};

// The inserts of the remotable interfaces are composed in 512 characters,
// which also keeps each insert request within the manager client's block.
inline constexpr size_t kInterfaceInsertStatementMax = 511;
// What an update of a remotable interface changes: its status always, its
// peer interface and its neighbour row unless the slot says "NO-CHANGE".
inline constexpr Assignment kInterfaceAssignmentRows[] = {
    {1, "STATUS_ID", 'n', true},
    {2, "MSP", 't'},
    {3, "OPTIONALP", 'n'},
};
inline constexpr std::span<const Assignment> kInterfaceAssignments{kInterfaceAssignmentRows};

// The bus families' status handlers come in six shapes, each with its own
// statement text; a family row names its shape and gives its lines.
// Current value: Id, CurrentValue.
constexpr InlineRow current_value_row(std::string_view progress,
                                      std::string_view needed = "Id, CurrentValue are needed") {
    return row(2, needed, progress, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE={t1} WHERE ID={i0}");
}
// Status id set to a given value: Id, Status_Id.
constexpr InlineRow status_value_row(std::string_view progress,
                                     std::string_view needed = "Id, Status_Id are needed") {
    return row(2, needed, progress, "UPDATE HVRAD_OBJECT SET STATUS_ID={t1} WHERE ID={i0}");
}
// Status id set to 2, a command sent and awaited: Id.
constexpr InlineRow status_sent_row(std::string_view progress) {
    return row(1, "Id is needed", progress, "UPDATE HVRAD_OBJECT SET STATUS_ID='2' WHERE ID='{i0}'")
        .needed_after_colon();
}
// Status id of one object back to 1, idle: Id.
constexpr InlineRow status_reset_row(std::string_view progress) {
    return row(1, "Id is needed", progress, "UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE ID='{i0}'")
        .needed_after_colon();
}
// Status id of every object of a type back to 1: no parameters; the
// statement names the type ("UPDATE HVRAD_OBJECT SET STATUS_ID='1' WHERE TYPE='...'").
constexpr InlineRow type_reset_row(std::string_view progress, std::string_view statement) {
    return row(0, "No parameters are needed", progress, statement).needed_after_colon();
}

// Current value from a panel's status byte sent as hexadecimal text, stored
// as its decimal value: Id, and the byte under the row's parameter name.
constexpr InlineRow hex_value_row(std::string_view progress, std::string_view needed = "Id, Value is needed") {
    return row(2, needed, progress, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='{x1}' WHERE ID='{i0}'").needed_after_colon();
}

// The current value in the other forms the panels and buses send: the text
// as it is, a whole number read from its leading decimal digits, a real
// kept with two decimals. Id, and the value under the row's parameter name.
constexpr InlineRow text_value_row(std::string_view progress, std::string_view needed = "Id, Value is needed") {
    return row(2, needed, progress, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE={t1} WHERE ID='{i0}'").needed_after_colon();
}
constexpr InlineRow decimal_value_row(std::string_view progress, std::string_view needed = "Id, Value is needed") {
    return row(2, needed, progress, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='{n1}' WHERE ID='{i0}'").needed_after_colon();
}
constexpr InlineRow real_value_row(std::string_view progress, std::string_view needed = "Id, Value is needed") {
    return row(2, needed, progress, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE='{r1}' WHERE ID='{i0}'").needed_after_colon();
}

// A status request a family accepts and answers without writing anything.
constexpr InlineRow no_write_row(int count, std::string_view needed) {
    InlineRow r = row(count, needed, "[hvrad] Nothing to do, not yet implemented...", "");
    if (count == 0) r.needed_separator = ": ";
    return r;
}

// The rows in the order of inline_rows.def.
std::span<const InlineRow> rows();
// The row of `request` (exact spelling), none for a name without one.
const InlineRow* find_row(std::string_view request);

enum class Refusal {
    UnknownRequest,  // no row
    WrongCount,      // not the row's number of parameters
    InvalidId,       // an Id slot that is not a whole number
    TooLong,         // a statement beyond the non-query FIFO's one write, or the row's bound
};

// What a request composes to: the statements to post in order (each ending
// with its line feed), or the refusal and nothing to post.
struct Composed {
    std::vector<std::string> statements;
    std::optional<Refusal> refusal;
    int slot = -1;    // InvalidId: the refused parameter (from 0)
    size_t size = 0;  // TooLong: the statement's length as written on the FIFO
    size_t limit = 0;  // TooLong: the bound it passed
};

// Composes the statements of `request` from its parameter values. A {set}
// whose every slot is skipped composes nothing: there is no change to post. Every
// statement of the row is composed and measured before any is returned, so
// that a refusal never leaves half of a change to post; a statement is never
// cut to fit the FIFO.
Composed compose(std::string_view request, std::span<const std::string_view> params);

// Replaces every {token} of `text` by what `resolve` gives for it; none as
// soon as `resolve` refuses one. A text without a closing brace is kept.
std::optional<std::string> expand_template(std::string_view text,
                                           const std::function<std::optional<std::string>(std::string_view)>& resolve);

// The row's progress line, {N} replaced by parameter N as received (the
// parameters are the row's count).
std::string progress_line(const InlineRow& row, std::span<const std::string_view> params);
// The same for the line before the row's second statement (empty when it has none).
std::string second_progress_line(const InlineRow& row, std::span<const std::string_view> params);
// The same for the line before the row's third statement.
std::string third_progress_line(const InlineRow& row, std::span<const std::string_view> params);

}  // namespace inlinesql
