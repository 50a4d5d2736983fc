#include "request_codec.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "textconv.h"
#include "utility.h"

std::string_view hvrad_fsmparam::view() const { return {text.data(), strnlen(text.data(), text.size())}; }

bool hvrad_fsmparam::assign(std::string_view value) {
    text.fill('\0');
    if (value.size() > text.size() - 1) return false;
    std::memcpy(text.data(), value.data(), value.size());
    return true;
}

namespace fsmcodec {

namespace {

void appendf(std::string& out, const char* format, ...) HVRA_PRINTF(2, 3);
void appendf(std::string& out, const char* format, ...) {
    char line[64];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // Every format here is a tag with one number: it always fits.
    if (n > 0) out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

void append_line(std::string& out, std::string_view a, std::string_view b = {}) {
    out.append(a);
    out.append(b);
    out.push_back('\n');
}

// The parameter lines are the same in every form; only the width of the
// length differs ("%d", "%06d" zero-padded, "%6d" blank-padded).
void append_params(std::string& out, const std::vector<std::string_view>& params, const char* length_format) {
    int i = 0;
    for (const auto value : params) {
        appendf(out, length_format, i, static_cast<int>(value.size()));
        appendf(out, "Param%03d:\n", i);
        append_line(out, value);
        ++i;
    }
}

std::string plain_request_body(std::string_view name, const std::vector<std::string_view>& params,
                               std::string_view waittime, bool padded) {
    std::string body;
    append_line(body, kTagRequest, name);
    appendf(body, padded ? "Parameter Count: %03d\n" : "Parameter Count: %d\n", static_cast<int>(params.size()));
    append_params(body, params, padded ? "Param%03d Length: %06d\n" : "Param%03d Length: %d\n");
    append_line(body, kTagWaittime, waittime);
    body.push_back('\n');
    return body;
}

// Cursor over the lines of a text, as strtok would hand them out.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : lines_(split_lines(text)) {}
    std::optional<std::string_view> next() {
        if (pos_ >= lines_.size()) return std::nullopt;
        return lines_[pos_++];
    }

private:
    std::vector<std::string_view> lines_;
    size_t pos_ = 0;
};

// The number of a length line: the first 17 characters are skipped unread.
std::optional<int> length_of(std::string_view line) {
    if (line.size() < kLengthTagWidth) return std::nullopt;
    return whole_number(line.substr(kLengthTagWidth));
}

}  // namespace

std::string plain_request(std::string_view name, const std::vector<std::string_view>& params,
                          std::string_view waittime) {
    return plain_request_body(name, params, waittime, false);
}

std::string lengthmgm_request(std::string_view name, const std::vector<std::string_view>& params,
                              std::string_view waittime) {
    const std::string body = plain_request_body(name, params, waittime, true);
    std::string text;
    appendf(text, "LengthRequestIs: %09d\n", static_cast<int>(body.size()));
    return text + body;
}

std::string plain_reply(int code, const std::vector<std::string_view>& params) {
    std::string text;
    appendf(text, "Response Status: FSMC-%03d\n", code);
    appendf(text, "Parameter Count: %d\n", static_cast<int>(params.size()));
    append_params(text, params, "Param%03d Length: %d\n");
    text.push_back('\n');
    return text;
}

std::string lengthmgm_reply(int code, const std::vector<std::string_view>& params) {
    std::string body;
    appendf(body, "Response Status: FSMC-%03d\n", code);
    appendf(body, "Parameter Count: %3d\n", static_cast<int>(params.size()));
    append_params(body, params, "Param%03d Length: %6d\n");
    std::string text;
    appendf(text, "LengthResponseIs: %09d\n", static_cast<int>(body.size()));
    return text + body;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool starts_with_nocase(std::string_view line, std::string_view tag) {
    return line.size() >= tag.size() && strncasecmp(line.data(), tag.data(), tag.size()) == 0;
}

std::optional<int> whole_number(std::string_view text, std::string* err) {
    const std::string copy(text);
    long value = 0;
    int rc = strtol_whole(copy.c_str(), 10, value);
    if (rc == 0 && (value > INT_MAX || value < INT_MIN)) rc = ERANGE;
    if (err != nullptr) *err = strerror(rc);
    if (rc != 0) return std::nullopt;
    return static_cast<int>(value);
}

RequestParse parse_request(std::string_view text, RequestForm form, bool require_waittime) {
    RequestParse out;
    out.request.form = form;
    LineCursor lines(text);
    auto fail = [&out](RequestFault fault, std::string_view offending, int index = -1) {
        out.fault = fault;
        out.text = std::string(offending);
        out.param_index = index;
        return out;
    };

    const auto first = lines.next();
    if (!first || !starts_with_nocase(*first, kTagRequest)) return fail(RequestFault::RequestTag, first.value_or(""));
    out.request.name = std::string(first->substr(kTagRequest.size()));

    const auto count_line = lines.next();
    if (!count_line || !starts_with_nocase(*count_line, kTagParameterCount))
        return fail(RequestFault::CountTag, count_line.value_or(""));
    const std::string_view count_text = count_line->substr(kTagParameterCount.size());
    const auto count = whole_number(count_text);
    if (!count) return fail(RequestFault::CountNumber, count_text);
    out.request.param_count = *count;
    // Bounded before anything is sized: each parameter needs at least one line
    // of the text, so a larger count cannot be honest.
    if (form == RequestForm::Plain && *count > kSlotCount) return fail(RequestFault::TooManyParams, count_text);

    for (int i = 0; i < *count; ++i) {
        const auto length_line = lines.next();
        if (!length_line) return fail(RequestFault::LengthTag, "", i);
        const auto length = length_of(*length_line);
        if (!length) {
            const std::string_view rest =
                length_line->size() >= kLengthTagWidth ? length_line->substr(kLengthTagWidth) : *length_line;
            return fail(RequestFault::LengthNumber, rest, i);
        }
        if (*length < 1) {
            // No further line belongs to this parameter.
            out.request.params.emplace_back();
            continue;
        }
        if (!lines.next()) return fail(RequestFault::HeaderTag, "", i);
        const auto value = lines.next();
        if (!value || value->size() != static_cast<size_t>(*length)) return fail(RequestFault::ValueTag, value.value_or(""), i);
        if (form == RequestForm::Plain && value->size() > kSlotValueMax) return fail(RequestFault::ValueTooLong, *value, i);
        out.request.params.emplace_back(*value);
    }

    if (require_waittime) {
        const auto wait_line = lines.next();
        if (!wait_line || !starts_with_nocase(*wait_line, kTagWaittime))
            return fail(RequestFault::WaittimeTag, wait_line.value_or(""));
        const std::string_view wait_text = wait_line->substr(kTagWaittime.size());
        const auto wait = whole_number(wait_text);
        if (!wait) return fail(RequestFault::WaittimeNumber, wait_text);
        out.request.waittime = *wait;
    }
    if (const auto extra = lines.next()) return fail(RequestFault::TrailingLine, *extra);
    return out;
}

LengthHeader read_length_header(std::string_view first_block) {
    LengthHeader header;
    const auto lines = split_lines(first_block);
    if (lines.empty() || !starts_with_nocase(lines.front(), kTagLengthRequest)) return header;
    header.present = true;
    header.text = std::string(lines.front().substr(kTagLengthRequest.size()));
    header.length = whole_number(header.text);
    std::string_view block = first_block;
    if (const size_t zero = block.find('\0'); zero != std::string_view::npos) block = block.substr(0, zero);
    header.body_offset = block.find(kTagRequest);
    return header;
}

std::optional<Slots> to_slots(const std::vector<std::string>& params) {
    if (params.size() > static_cast<size_t>(kSlotCount)) return std::nullopt;
    Slots slots{};
    for (size_t i = 0; i < params.size(); ++i)
        if (!slots[i].assign(params[i])) return std::nullopt;
    return slots;
}

ReplyParse parse_reply(std::string_view text) {
    ReplyParse out;
    LineCursor lines(text);
    auto fail = [&out](ReplyFault fault) {
        out.fault = fault;
        out.params.clear();
        return out;
    };

    const auto status_line = lines.next();
    if (!status_line || !starts_with_nocase(*status_line, kTagResponseStatus)) return fail(ReplyFault::StatusTag);
    const std::string_view code_text = status_line->substr(kTagResponseStatus.size());
    if (code_text.substr(0, kStatusPrefix.size()) != kStatusPrefix) return fail(ReplyFault::StatusPrefix);
    const auto code = whole_number(code_text.substr(kStatusPrefix.size()), &out.errno_text);
    if (!code) return fail(ReplyFault::StatusNumber);
    out.status = *code;

    const auto count_line = lines.next();
    if (!count_line || !starts_with_nocase(*count_line, kTagParameterCount)) return fail(ReplyFault::CountTag);
    const auto count = whole_number(count_line->substr(kTagParameterCount.size()));
    if (!count) return fail(ReplyFault::CountNumber);

    // No array is sized from the announced count: a count larger than the
    // lines that follow runs out of lines and fails below.
    for (int i = 0; i < *count; ++i) {
        const auto length_line = lines.next();
        if (!length_line) return fail(ReplyFault::LengthTag);
        const auto length = length_of(*length_line);
        if (!length) return fail(ReplyFault::LengthNumber);
        if (*length < 1) {
            out.params.emplace_back();
            continue;
        }
        const auto header = lines.next();
        const auto value = header ? lines.next() : std::nullopt;
        if (!value || value->size() != static_cast<size_t>(*length)) return fail(ReplyFault::ValueTag);
        out.params.emplace_back(*value);
    }
    if (lines.next()) return fail(ReplyFault::TrailingLine);
    return out;
}

ReplyLengthHeader read_reply_length_header(std::string_view first_chunk) {
    ReplyLengthHeader header;
    const auto lines = split_lines(first_chunk);
    if (lines.empty() || !starts_with_nocase(lines.front(), kTagLengthResponse)) return header;
    header.present = true;
    header.text = std::string(lines.front().substr(kTagLengthResponse.size()));
    header.length = whole_number(header.text);
    std::string_view chunk = first_chunk;
    if (const size_t zero = chunk.find('\0'); zero != std::string_view::npos) chunk = chunk.substr(0, zero);
    header.body_offset = chunk.find(kTagResponseStatus);
    return header;
}

}  // namespace fsmcodec
