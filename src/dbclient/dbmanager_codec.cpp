#include "dbmanager_codec.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

std::string format(const char* fmt, long value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

std::string_view first_line(std::string_view text, bool* had_newline = nullptr) {
    const size_t nl = text.find('\n');
    if (had_newline) *had_newline = nl != std::string_view::npos;
    return nl == std::string_view::npos ? text : text.substr(0, nl);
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

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<long> whole_number(std::string_view text) {
    size_t i = 0;
    if (!text.empty() && text[0] == '-') i = 1;
    if (i == text.size()) return std::nullopt;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    const std::string copy(text);
    errno = 0;
    const long value = strtol(copy.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

// ---- Requests -----------------------------------------------------------------------------

std::string statement_request(std::string_view name, std::string_view type, std::string_view length_text,
                              std::string_view statement) {
    std::string out;
    out.reserve(kTagRequest.size() + name.size() + type.size() + statement.size() + 64);
    out.append(kTagRequest).append(name).append("\n");
    out.append(kTagType).append(type).append("\n");
    out.append(kTagStatementLength).append(length_text).append("\n");
    out.append(kTagStatement).append(statement).append("\n\n");
    return out;
}

std::string swap_request(std::string_view name, std::string_view previous_file, std::string_view next_file,
                         std::string_view attach_to_file, std::string_view remount) {
    std::string out;
    out.append(kTagRequest).append(name).append("\n");
    out.append(kTagPreviousFile).append(previous_file).append("\n");
    out.append(kTagNextFile).append(next_file).append("\n");
    out.append(kTagAttachToFile).append(attach_to_file).append("\n");
    out.append(kTagRemount).append(remount).append("\n\n");
    return out;
}

std::string flush_request(std::string_view name, std::string_view remount) {
    std::string out;
    out.append(kTagRequest).append(name).append("\n");
    out.append(kTagRemount).append(remount).append("\n\n");
    return out;
}

std::string upload_request(std::string_view name, std::string_view path) {
    std::string out;
    out.append(kTagRequest).append(name).append("\n");
    out.append(kTagHvralFile).append(path).append("\n\n");
    return out;
}

std::optional<std::string_view> RequestLines::next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const size_t nl = text_.find('\n', pos_);
    std::string_view line;
    if (nl == std::string_view::npos) {
        line = text_.substr(pos_);
        pos_ = text_.size();
        last_newline_ = false;
    } else {
        line = text_.substr(pos_, nl - pos_);
        pos_ = nl + 1;
        last_newline_ = true;
    }
    last_ = line;
    return line;
}

TagValue tagged_value(RequestLines& lines, std::string_view tag, std::string_view expectation) {
    TagValue out;
    const auto line = lines.next();
    if (!line || !starts_with_nocase(*line, tag)) {
        out.error = {line ? std::string(*line) : std::string(), expectation, false};
        return out;
    }
    out.value = std::string(line->substr(tag.size()));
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
    const auto number = whole_number(*length.value);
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

std::string status_text(int code) { return format("DBMG-%03ld", code); }

std::string status_line(int code) { return std::string(kTagResponse) + status_text(code) + "\n"; }

std::string payload_header(size_t reply_length) {
    return std::string(kTagPayloadLength) + format("%ld", static_cast<long>(reply_length)) + "\n";
}

std::string nonquery_reply(int code) { return status_line(code) + std::string(kTagNextRows) + "0\n\n"; }

std::string insert_reply(int code, long last_inserted_id) {
    return status_line(code) + std::string(kTagNextRows) + "1\n" + std::string(kTagLastInsertedId) +
           format("%ld", last_inserted_id) + "\n\n";
}

std::string rows_reply(int code, int rows, int columns, const char* const* cells) {
    const int lines = rows > 0 ? rows + 1 : 0;
    std::string out = status_line(code);
    out.append(kTagNextRows).append(format("%ld", lines)).append("\n");
    for (int r = 0; r < lines; ++r) {
        out.append(format("Row%06ld: ", r + 1));
        for (int c = 0; c < columns; ++c) {
            const char* value = cells[r * columns + c];
            out.append("'").append(encode_cell(value ? value : "")).append("'");
            out.append(c + 1 < columns ? "," : "\n");
        }
        if (columns == 0) out.append("\n");
    }
    out.append("\n");
    return out;
}

std::string encode_cell(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        bool escaped = false;
        for (const auto& e : kCellEscapes) {
            if (ch == e.value) {
                out.push_back(kCellEscape);
                out.push_back(e.letter);
                escaped = true;
                break;
            }
        }
        if (!escaped) out.push_back(ch);
    }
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
    const auto n = whole_number(line.substr(kTagPayloadLength.size()));
    if (!n || *n < 0) return HeaderError::Number;
    header.length = *n;
    header.line_bytes = line.size() + 1;
    return HeaderError::None;
}

StatusError parse_status_reply(std::string_view reply, int& code) {
    bool had_newline = false;
    const std::string_view line = first_line(reply, &had_newline);
    if (!starts_with_nocase(line, kTagResponse)) return StatusError::Tag;
    const std::string_view status = line.substr(kTagResponse.size());
    if (status.substr(0, kStatusPrefix.size()) != kStatusPrefix) return StatusError::Prefix;
    const auto n = whole_number(status.substr(kStatusPrefix.size()));
    if (!n || *n < INT_MIN || *n > INT_MAX) return StatusError::Number;
    if (had_newline && reply.size() > line.size() + 1) return StatusError::ExtraLine;
    code = static_cast<int>(*n);
    return StatusError::None;
}

InsertError parse_insert_reply(std::string_view reply, InsertReply& out) {
    RequestLines lines(reply);
    const auto status = lines.next();
    if (!status || !starts_with_nocase(*status, kTagResponse)) return InsertError::ResponseTag;
    const std::string_view code_text = status->substr(kTagResponse.size());
    if (code_text.substr(0, kStatusPrefix.size()) != kStatusPrefix) return InsertError::Prefix;
    out.status_text = std::string(code_text);
    const auto code = whole_number(code_text.substr(kStatusPrefix.size()));
    if (!code || *code < INT_MIN || *code > INT_MAX) return InsertError::Number;
    out.code = static_cast<int>(*code);
    const auto next_rows = lines.next();
    if (!next_rows || !starts_with_nocase(*next_rows, kTagNextRows)) return InsertError::NextRowsTag;
    const auto last_id = lines.next();
    if (!last_id || !starts_with_nocase(*last_id, kTagLastInsertedId)) return InsertError::LastIdTag;
    out.id_text = std::string(last_id->substr(kTagLastInsertedId.size()));
    const auto id = whole_number(out.id_text);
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
    const auto total = whole_number(next_rows->substr(std::min<size_t>(next_rows->size(), kTagNextRows.size())));
    if (!total || *total < INT_MIN || *total > INT_MAX) return QueryReplyError::BadNextRows;
    out.TotalRows = static_cast<int>(*total);
    out.Rows.clear();
    if (out.TotalRows <= 0) return QueryReplyError::None;
    // Every row a manager sends takes a line, so a count beyond the bytes that
    // follow comes from no manager; sizing by it let a dozen bytes ask for
    // gigabytes of separators.
    if (static_cast<size_t>(out.TotalRows) > lines.rest().size()) return QueryReplyError::BadNextRows;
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

std::string fifo_safe_statement(std::string_view statement) {
    std::string out;
    out.reserve(statement.size());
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
                out.append("'||char(10)||'");
            else
                out.push_back(statement[k]);
        }
        i = j + 1;
    }
    return out;
}

}  // namespace dbmcodec
