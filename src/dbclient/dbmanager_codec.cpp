#include "dbmanager_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "logging.h"

namespace dbmcodec {

namespace {

// Value byte and the letter that follows the escape byte in its place.
struct CellEscape {
    char value;
    char letter;
};
constexpr CellEscape kCellEscapes[] = {
    {kCellEscape, 'e'},
    {',', 'c'},
    {'\n', 'n'},
    {kRecordSeparator, 'r'},
};


using lineproto::append_tag_line;
using lineproto::first_line;

// A number of the managers' texts, 64 bits on every target: lengths and ids.
std::optional<int64_t> digits_long(std::string_view text) {
    const NumberRead n = whole_number(text, NumberRule::DigitsLong);
    return n ? std::optional<int64_t>(n.value) : std::nullopt;
}

}  // namespace

const StatementType* find_statement_type(std::string_view type, std::string_view request) {
    for (const auto& t : kStatementTypes) {
        if (!equals_nocase(t.name, type)) continue;
        if (!request.empty() && !equals_nocase(t.request, request)) return nullptr;
        return &t;
    }
    return nullptr;
}

// ---- Requests -----------------------------------------------------------------------------

std::string statement_request(std::string_view name, std::string_view type, std::string_view length_text,
                              std::string_view statement) {
    return lineproto::request_block(
        name, {{kTagType, type}, {kTagStatementLength, length_text}, {kTagStatement, statement}});
}

std::string swap_request(std::string_view name, std::string_view previous_file, std::string_view next_file,
                         std::string_view attach_to_file, std::string_view remount) {
    return lineproto::request_block(name, {{kTagPreviousFile, previous_file},
                                           {kTagNextFile, next_file},
                                           {kTagAttachToFile, attach_to_file},
                                           {kTagRemount, remount}});
}

std::string request_socket_path(std::string_view query_socket) {
    constexpr std::string_view suffix = ".socket";
    if (query_socket.size() > suffix.size() && query_socket.ends_with(suffix))
        return std::string(query_socket.substr(0, query_socket.size() - suffix.size())) + "_requests.socket";
    return std::string(query_socket) + ".requests";
}

std::string flush_request(std::string_view name, std::string_view remount) {
    return lineproto::request_block(name, {{kTagRemount, remount}});
}

std::string upload_request(std::string_view name, std::string_view path) {
    return lineproto::request_block(name, {{kTagHvralFile, path}});
}

TagValue tagged_value(RequestLines& lines, std::string_view tag, std::string_view expectation) {
    TagValue out;
    const auto line = lines.next();
    const auto value = line ? lineproto::tag_value(*line, tag) : std::nullopt;
    if (!value) {
        out.error = {line ? std::string(*line) : std::string(), expectation, false};
        return out;
    }
    out.value = std::string(*value);
    return out;
}

bool request_closed(const RequestLines& lines, RequestError& error) {
    const std::string_view rest = lines.rest();
    if (lines.last_had_newline() && (rest.empty() || rest == "\n")) return true;
    // The offending line: the last one when it lacked its newline, else the
    // first line after the closing empty line.
    std::string_view offending = lines.last_line();
    if (lines.last_had_newline()) offending = first_line(rest.substr(rest.starts_with('\n') ? 1 : 0));
    error = {std::string(offending), kExpectClosing, false};
    return false;
}

std::optional<StatementHeader> statement_header(RequestLines& lines, RequestError& error) {
    StatementHeader header;
    TagValue type = tagged_value(lines, kTagType, kExpectType);
    if (!type.value) {
        error = type.error;
        return std::nullopt;
    }
    header.type = *type.value;
    TagValue length = tagged_value(lines, kTagStatementLength, kExpectLength);
    if (!length.value) {
        error = length.error;
        return std::nullopt;
    }
    const auto number = digits_long(*length.value);
    if (!number || *number < 0) {
        error = {std::string(kTagStatementLength) + *length.value, kExpectNumber, true};
        return std::nullopt;
    }
    header.length = *number;
    return header;
}

std::optional<SwapRequest> swap_lines(RequestLines& lines, RequestError& error) {
    SwapRequest swap;
    const struct {
        std::string_view tag;
        std::string_view expectation;
        std::string* value;
    } fields[] = {
        {kTagPreviousFile, kExpectPreviousFile, &swap.previous_file},
        {kTagNextFile, kExpectNextFile, &swap.next_file},
        {kTagAttachToFile, kExpectAttachToFile, &swap.attach_to_file},
        {kTagRemount, kExpectRemount, &swap.remount},
    };
    for (const auto& field : fields) {
        TagValue v = tagged_value(lines, field.tag, field.expectation);
        if (!v.value) {
            error = v.error;
            return std::nullopt;
        }
        *field.value = std::move(*v.value);
    }
    if (!request_closed(lines, error)) return std::nullopt;
    return swap;
}

// ---- Replies ------------------------------------------------------------------------------

std::string status_text(int code) { return lineproto::status_text(kStatusPrefix, code); }

std::string status_line(int code) { return lineproto::status_line(kTagResponse, kStatusPrefix, code); }

std::string payload_header(size_t reply_length) {
    std::string out;
    append_tag_line(out, kTagPayloadLength, std::to_string(reply_length));
    return out;
}

std::string nonquery_reply(int code) {
    std::string out = status_line(code);
    append_tag_line(out, kTagNextRows, "0");
    out.push_back('\n');
    return out;
}

std::string insert_reply(int code, int64_t last_inserted_id) {
    std::string out = status_line(code);
    append_tag_line(out, kTagNextRows, "1");
    append_tag_line(out, kTagLastInsertedId, std::to_string(last_inserted_id));
    out.push_back('\n');
    return out;
}

namespace {

// The bytes that a cell writes as the escape byte and a letter: none but
// these four, looked up by value.
constexpr std::array<char, 256> kEscapeLetter = [] {
    std::array<char, 256> letters{};
    for (const auto& e : kCellEscapes) letters[static_cast<unsigned char>(e.value)] = e.letter;
    return letters;
}();

// Writes `value` with the cell escapes at `at` (room for twice its size),
// the runs between escaped bytes in one piece each; the end of what it wrote.
char* write_encoded_cell(char* at, std::string_view value) {
    size_t run = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char letter = kEscapeLetter[static_cast<unsigned char>(value[i])];
        if (letter == 0) continue;
        at = std::copy(value.data() + run, value.data() + i, at);
        *at++ = kCellEscape;
        *at++ = letter;
        run = i + 1;
    }
    return std::copy(value.data() + run, value.data() + value.size(), at);
}

void append_encoded_cell(std::string& out, std::string_view value) {
    const size_t was = out.size();
    out.resize(was + 2 * value.size());
    out.resize(static_cast<size_t>(write_encoded_cell(out.data() + was, value) - out.data()));
}

}  // namespace

std::string rows_reply(int code, int rows, int columns, const char* const* cells) {
    const int lines = rows > 0 ? rows + 1 : 0;
    RowsReplyWriter reply;
    reply.start();
    for (int r = 0; r < lines; ++r) {
        reply.begin_row();
        for (int c = 0; c < columns; ++c) {
            const char* value = cells[r * columns + c];
            if (value != nullptr)
                reply.cell(value);
            else
                reply.null_cell();
        }
        reply.end_row();
    }
    reply.finish(code);
    return std::string(reply.text());
}

void RowsReplyWriter::grow(size_t bytes) {
    // The buffer's size is its room: what lies past end_ is not the reply's.
    buffer_.resize(std::max(buffer_.size() * 2, end_ + bytes));
}

void RowsReplyWriter::start() {
    if (buffer_.capacity() > kKeptRoom) std::string(kFront, '\0').swap(buffer_);
    // The room in front is written at finish.
    end_ = kFront;
    text_at_ = kFront;
    wire_at_ = kFront;
    lines_ = 0;
    row_has_cells_ = false;
}

void RowsReplyWriter::begin_row() {
    ++lines_;
    if (lines_ > 999999) {
        std::string tag = "Row";
        append_zero_padded(tag, lines_, 6);
        tag.append(": ");
        std::copy(tag.begin(), tag.end(), room(tag.size()));
        end_ += tag.size();
    } else {
        // "Row%06d: " in one piece.
        char tag[] = {'R', 'o', 'w', '0', '0', '0', '0', '0', '0', ':', ' '};
        for (int value = lines_, at = 8; value > 0; value /= 10, --at) tag[at] = static_cast<char>('0' + value % 10);
        std::copy(tag, tag + sizeof tag, room(sizeof tag));
        end_ += sizeof tag;
    }
    row_has_cells_ = false;
}

void RowsReplyWriter::cell(std::string_view value) {
    // Quotes and comma around the value, each byte of it at most two.
    char* at = room(2 * value.size() + 3);
    *at++ = '\'';
    at = write_encoded_cell(at, value);
    *at++ = '\'';
    *at++ = ',';
    end_ = static_cast<size_t>(at - buffer_.data());
    row_has_cells_ = true;
}

void RowsReplyWriter::null_cell() {
    std::copy_n("'',", 3, room(3));
    end_ += 3;
    row_has_cells_ = true;
}

void RowsReplyWriter::end_row() {
    // The comma after the last cell becomes the line's end.
    if (row_has_cells_) {
        buffer_[end_ - 1] = '\n';
    } else {
        *room(1) = '\n';
        ++end_;
    }
    row_has_cells_ = false;
}

void RowsReplyWriter::drop_rows() {
    end_ = kFront;
    lines_ = 0;
    row_has_cells_ = false;
}

namespace {

// The longest lines in front of the rows: a status line with any int, a
// NextRows line with any int, a header with any size_t.
constexpr size_t kLongestFront = kTagResponse.size() + kStatusPrefix.size() + 11 + 1 + kTagNextRows.size() + 10 + 1 +
                                 kTagPayloadLength.size() + 20 + 1;

}  // namespace

std::string_view RowsReplyWriter::finish(int code) {
    static_assert(kLongestFront <= kFront);
    *room(1) = '\n';
    ++end_;
    // The status and NextRows lines, then the header before them, made on
    // the stack and copied into the room in front of the rows.
    char front[kFront];
    size_t used = 0;
    const auto put = [&front, &used](std::string_view piece) {
        std::copy(piece.begin(), piece.end(), front + used);
        used += piece.size();
    };
    char digits[24];
    const auto number = [&digits](auto value) {
        return std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    };
    if (code >= 0 && code <= 999) {
        // status_line's text: the code in three digits.
        const char status[] = {static_cast<char>('0' + code / 100), static_cast<char>('0' + code / 10 % 10),
                               static_cast<char>('0' + code % 10), '\n'};
        put(kTagResponse);
        put(kStatusPrefix);
        put(std::string_view(status, sizeof status));
    } else {
        put(status_line(code));
    }
    put(kTagNextRows);
    put(number(lines_));
    put("\n");
    const size_t status_size = used;
    const std::string_view length = number(status_size + end_ - kFront);
    const size_t header_size = kTagPayloadLength.size() + length.size() + 1;
    text_at_ = kFront - status_size;
    wire_at_ = text_at_ - header_size;
    char* at = std::copy(kTagPayloadLength.begin(), kTagPayloadLength.end(), buffer_.data() + wire_at_);
    at = std::copy(length.begin(), length.end(), at);
    *at++ = '\n';
    std::copy(front, front + status_size, at);
    return wire();
}

std::string encode_cell(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    append_encoded_cell(out, value);
    return out;
}

std::string decode_cell(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == kCellEscape && i + 1 < cell.size()) {
            bool known = false;
            for (const auto& e : kCellEscapes) {
                if (cell[i + 1] == e.letter) {
                    out.push_back(e.value);
                    known = true;
                    break;
                }
            }
            if (known) {
                ++i;
                continue;
            }
        }
        out.push_back(cell[i]);
    }
    return out;
}

HeaderError parse_payload_header(std::string_view received, PayloadHeader& header) {
    const size_t compare = std::min(received.size(), kTagPayloadLength.size());
    if (!starts_with_nocase(kTagPayloadLength, received.substr(0, compare))) return HeaderError::Tag;
    bool complete = false;
    const std::string_view line = first_line(received, &complete);
    if (!complete) return HeaderError::Incomplete;
    if (line.size() < kTagPayloadLength.size()) return HeaderError::Tag;
    const auto n = digits_long(line.substr(kTagPayloadLength.size()));
    if (!n || *n < 0 || static_cast<uint64_t>(*n) > SIZE_MAX) return HeaderError::Number;
    header.length = static_cast<size_t>(*n);
    header.line_bytes = line.size() + 1;
    return HeaderError::None;
}

StatusError parse_status_reply(std::string_view reply, int& code) {
    const lineproto::StatusRead status =
        lineproto::read_status_reply(reply, kTagResponse, kStatusPrefix, lineproto::AfterStatus::Nothing);
    if (status.ok()) code = status.code;
    return status.fault;
}

InsertError parse_insert_reply(std::string_view reply, InsertReply& out) {
    RequestLines lines(reply);
    const auto status = lineproto::read_status_line(lines.next().value_or(""), kTagResponse, kStatusPrefix);
    switch (status.fault) {
        case lineproto::StatusFault::None: break;
        case lineproto::StatusFault::Prefix: return InsertError::Prefix;
        case lineproto::StatusFault::Number:
            out.status_text = std::string(status.text);
            return InsertError::Number;
        default: return InsertError::ResponseTag;
    }
    out.status_text = std::string(status.text);
    out.code = status.code;
    const auto next_rows = lines.next();
    if (!next_rows || !starts_with_nocase(*next_rows, kTagNextRows)) return InsertError::NextRowsTag;
    const auto last_id = lines.next();
    const auto id_text = last_id ? lineproto::tag_value(*last_id, kTagLastInsertedId) : std::nullopt;
    if (!id_text) return InsertError::LastIdTag;
    out.id_text = std::string(*id_text);
    const auto id = digits_long(out.id_text);
    if (!id) return InsertError::LastIdNumber;
    out.last_inserted_id = *id;
    return InsertError::None;
}

// ---- Query replies as records ------------------------------------------------------------

QueryReplyError parse_query_reply(std::string_view reply, queryresults& out) {
    if (reply.empty()) return QueryReplyError::Empty;
    RequestLines lines(reply);
    const auto status = lines.next();
    out.ResponseStatus = std::string(status->substr(std::min<size_t>(status->size(), kTagResponse.size())));
    const auto next_rows = lines.next();
    if (!next_rows) return QueryReplyError::NoNextRows;
    // The tag itself is not checked: its width is skipped unread.
    const NumberRead total =
        whole_number(next_rows->substr(std::min<size_t>(next_rows->size(), kTagNextRows.size())), NumberRule::Digits32);
    if (!total) return QueryReplyError::BadNextRows;
    out.TotalRows = static_cast<int>(total.value);
    out.Rows.clear();
    if (out.TotalRows <= 0) return QueryReplyError::None;
    // Every row a manager sends takes a line, so a count beyond the bytes that
    // follow comes from no manager; sizing by it let a dozen bytes ask for
    // gigabytes of separators.
    if (static_cast<size_t>(out.TotalRows) > lines.rest().size()) return QueryReplyError::BadNextRows;
    // The rows are no longer than the lines they come from (a row's separator
    // stands for its line feed): one allocation, where growing row by row
    // left a chunk behind at each step, and a servant that loads its object
    // before it answers pays each heap page it writes as a copy.
    out.Rows.reserve(lines.rest().size() + 1);
    for (int r = 0; r < out.TotalRows; ++r) {
        // A row the reply did not carry adds only its separator.
        if (const auto line = lines.next()) out.Rows.append(line->substr(std::min(line->size(), kRowTagLength)));
        out.Rows.push_back(kRecordSeparator);
    }
    out.Rows.pop_back();
    return QueryReplyError::None;
}

void split_query_rows(std::string_view rows, int nrows, int ncols, queryrows& out) {
    out.nrows = nrows > 0 ? nrows : 0;
    out.ncols = ncols > 0 ? ncols : 0;
    out.cells.assign(static_cast<size_t>(out.nrows) * out.ncols, std::nullopt);
    size_t row_pos = 0;
    for (int r = 0; r < out.nrows && row_pos <= rows.size(); ++r) {
        size_t row_end = rows.find(kRecordSeparator, row_pos);
        if (row_end == std::string_view::npos) row_end = rows.size();
        const std::string_view piece = rows.substr(row_pos, row_end - row_pos);
        row_pos = row_end + 1;
        size_t cell_pos = 0;
        for (int c = 0; c < out.ncols && cell_pos < piece.size(); ++c) {
            size_t cell_end = piece.find(',', cell_pos);
            if (cell_end == std::string_view::npos) cell_end = piece.size();
            const std::string_view part = piece.substr(cell_pos, cell_end - cell_pos);
            cell_pos = cell_end + 1;
            out.cells[static_cast<size_t>(r) * out.ncols + c] =
                part.size() < 2 ? std::string() : decode_cell(part.substr(1, part.size() - 2));
        }
    }
}

namespace {

// The one walk of a statement's literals, written to a text or only counted.
template <class Out>
void put_fifo_safe(std::string_view statement, Out& out) {
    size_t i = 0;
    while (i < statement.size()) {
        const char ch = statement[i];
        if (ch != '\'') {
            out.push_back(ch);
            ++i;
            continue;
        }
        // Find the end of this literal ('' is a quote inside it).
        size_t j = i + 1;
        bool closed = false;
        while (j < statement.size()) {
            if (statement[j] == '\'') {
                if (j + 1 < statement.size() && statement[j + 1] == '\'') {
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            ++j;
        }
        if (!closed) {
            // An unclosed quote: leave the rest as it is, so that its newline
            // still ends the statement (which then fails on its own).
            out.append(statement.substr(i));
            break;
        }
        for (size_t k = i; k <= j; ++k) {
            if (statement[k] == '\n')
                out.append(std::string_view("'||char(10)||'"));
            else
                out.push_back(statement[k]);
        }
        i = j + 1;
    }
}

struct CountOnly {
    size_t size = 0;
    void push_back(char) { ++size; }
    void append(std::string_view part) { size += part.size(); }
};

}  // namespace

std::string fifo_safe_statement(std::string_view statement) {
    std::string out;
    out.reserve(statement.size());
    put_fifo_safe(statement, out);
    return out;
}

size_t fifo_safe_size(std::string_view statement) {
    CountOnly count;
    put_fifo_safe(statement, count);
    return count.size;
}

}  // namespace dbmcodec
