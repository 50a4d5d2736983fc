#include "request_codec.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "logging.h"

std::string_view hvrad_fsmparam::view() const { return {text.data(), strnlen(text.data(), text.size())}; }

bool hvrad_fsmparam::assign(std::string_view value) {
    text.fill('\0');
    if (value.size() > text.size() - 1) return false;
    std::memcpy(text.data(), value.data(), value.size());
    return true;
}

namespace fsmcodec {

namespace {

// A tag, a number padded as printf's "%0*d" ('0') or "%*d" (' ') pads it,
// and what follows it: every header line of a request or a reply, written
// for every request without a printf call.
struct Padding {
    int width;
    char pad;
};
constexpr Padding kPlain{0, '0'};
constexpr Padding kZeros3{3, '0'};
constexpr Padding kZeros6{6, '0'};
constexpr Padding kZeros9{9, '0'};
constexpr Padding kBlanks3{3, ' '};
constexpr Padding kBlanks6{6, ' '};

template <class Out>
void append_numbered(Out& out, std::string_view tag, long value, Padding padding, std::string_view after) {
    out.append(tag);
    out.append(decimal_text(value, padding.width, padding.pad).view());
    out.append(after);
}

// The parameter lines are the same in every form; only the width of the
// length differs ("%d", "%06d" zero-padded, "%6d" blank-padded).
template <class Out>
void append_params(Out& out, const std::vector<std::string_view>& params, Padding length) {
    int i = 0;
    for (const auto value : params) {
        append_numbered(out, "Param", i, kZeros3, " Length: ");
        append_numbered(out, "", static_cast<int>(value.size()), length, "\n");
        append_numbered(out, "Param", i, kZeros3, ":\n");
        out.append(value);
        out.push_back('\n');
        ++i;
    }
}

template <class Out>
void put_plain_reply(Out& out, int code, const std::vector<std::string_view>& params) {
    out.append(kTagResponseStatus);
    out.append(lineproto::status_text(kStatusPrefix, code));
    out.push_back('\n');
    append_numbered(out, "Parameter Count: ", static_cast<int>(params.size()), kPlain, "\n");
    append_params(out, params, kPlain);
    out.push_back('\n');
}

std::string plain_request_body(std::string_view name, const std::vector<std::string_view>& params,
                               std::optional<std::string_view> waittime, bool padded) {
    std::string body;
    lineproto::append_tag_line(body, kTagRequest, name);
    append_numbered(body, "Parameter Count: ", static_cast<int>(params.size()), padded ? kZeros3 : kPlain, "\n");
    append_params(body, params, padded ? kZeros6 : kPlain);
    if (waittime) lineproto::append_tag_line(body, kTagWaittime, *waittime);
    body.push_back('\n');
    return body;
}

// Lines as strtok would hand them out: empty lines vanish, a zero byte ends the text.
class LineCursor : public lineproto::LineCursor {
public:
    explicit LineCursor(std::string_view text)
        : lineproto::LineCursor(text, lineproto::EmptyLines::Skip, lineproto::ZeroByte::EndsText) {}
};

std::optional<int> number_of(std::string_view text) {
    const NumberRead n = whole_number(text, kNumberRule);
    if (!n) return std::nullopt;
    return static_cast<int>(n.value);
}

// A "<tag><number>" line: the line (for the tag's fault), the text after the
// tag (for the number's) and the number.
struct TaggedNumber {
    std::optional<std::string_view> line;
    std::optional<std::string_view> text;
    std::optional<int> number;
};
TaggedNumber tagged_number(LineCursor& lines, std::string_view tag) {
    TaggedNumber t;
    t.line = lines.next();
    t.text = lineproto::tag_value(t.line.value_or(""), tag);
    if (t.text) t.number = number_of(*t.text);
    return t;
}

// The number of a length line: the first 17 characters are skipped unread.
std::optional<int> length_of(std::string_view line) {
    if (line.size() < kLengthTagWidth) return std::nullopt;
    return number_of(line.substr(kLengthTagWidth));
}

}  // namespace

std::string plain_request(std::string_view name, const std::vector<std::string_view>& params,
                          std::string_view waittime) {
    return plain_request_body(name, params, waittime, false);
}

std::string neighbour_plain_request(std::string_view name, const std::vector<std::string_view>& params) {
    return plain_request_body(name, params, std::nullopt, false);
}

std::string lengthmgm_request(std::string_view name, const std::vector<std::string_view>& params,
                              std::string_view waittime) {
    const std::string body = plain_request_body(name, params, waittime, true);
    std::string text;
    append_numbered(text, "LengthRequestIs: ", static_cast<int>(body.size()), kZeros9, "\n");
    return text + body;
}

std::string plain_reply(int code, const std::vector<std::string_view>& params) {
    size_t room = 64;
    for (const auto value : params) room += value.size() + 48;
    std::string text;
    text.reserve(room);
    put_plain_reply(text, code, params);
    return text;
}

void PlainReplyText::append(std::string_view part) {
    const size_t room = text_.size() - size_;
    if (part.size() > room) {
        cut_ = true;
        part = part.substr(0, room);
    }
    std::memcpy(text_.data() + size_, part.data(), part.size());
    size_ += part.size();
}

void plain_reply(PlainReplyText& out, int code, const std::vector<std::string_view>& params) {
    put_plain_reply(out, code, params);
}

std::string lengthmgm_reply(int code, const std::vector<std::string_view>& params) {
    std::string body = lineproto::status_line(kTagResponseStatus, kStatusPrefix, code);
    append_numbered(body, "Parameter Count: ", static_cast<int>(params.size()), kBlanks3, "\n");
    append_params(body, params, kBlanks6);
    std::string text;
    append_numbered(text, "LengthResponseIs: ", static_cast<int>(body.size()), kZeros9, "\n");
    return text + body;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    return lineproto::split_lines(text, lineproto::EmptyLines::Skip, lineproto::ZeroByte::EndsText);
}

RequestParse parse_request(std::string_view text, RequestForm form, bool require_waittime) {
    ReaderRules rules;
    rules.require_waittime = require_waittime;
    return parse_request(text, form, rules);
}

RequestParse parse_request(std::string_view text, RequestForm form, const ReaderRules& rules) {
    RequestParse out;
    parse_request(out, text, form, rules);
    return out;
}

void parse_request(RequestParse& out, std::string_view text, RequestForm form, bool require_waittime) {
    ReaderRules rules;
    rules.require_waittime = require_waittime;
    parse_request(out, text, form, rules);
}

void parse_request(RequestParse& out, std::string_view text, RequestForm form, const ReaderRules& rules) {
    // Every field as a fresh parse leaves it; the strings keep their room.
    out.request.form = form;
    out.request.name.clear();
    out.request.param_count = 0;
    out.request.waittime = 0;
    out.fault = RequestFault::None;
    out.param_index = -1;
    out.text.clear();
    out.ran_out = false;
    std::vector<std::string>& params = out.request.params;
    size_t used = 0;  // values of this request; the rest are the request before's
    const auto add_param = [&](std::string_view value) {
        if (used < params.size())
            params[used].assign(value);
        else
            params.emplace_back(value);
        ++used;
    };
    LineCursor lines(text);
    const auto fail = [&](RequestFault fault, std::optional<std::string_view> offending, int index = -1) {
        out.fault = fault;
        out.text.assign(offending.value_or(""));
        out.ran_out = !offending;
        out.param_index = index;
        params.resize(used);
    };

    const auto first = lines.next();
    const auto name = lineproto::tag_value(first.value_or(""), kTagRequest);
    if (!name) return fail(RequestFault::RequestTag, first);
    out.request.name.assign(*name);

    const TaggedNumber count = tagged_number(lines, kTagParameterCount);
    if (!count.text) return fail(RequestFault::CountTag, count.line);
    if (!count.number) return fail(RequestFault::CountNumber, *count.text);
    out.request.param_count = *count.number;
    // Bounded before anything is sized: each parameter needs at least one line
    // of the text, so a larger count cannot be honest.
    if (form == RequestForm::Plain && *count.number > kSlotCount)
        return fail(RequestFault::TooManyParams, *count.text);

    for (int i = 0; i < *count.number; ++i) {
        const auto length_line = lines.next();
        if (!length_line) return fail(RequestFault::LengthTag, std::nullopt, i);
        auto length = length_of(*length_line);
        if (!length && rules.short_length_reads_zero && length_line->size() < kLengthTagWidth) length = 0;
        if (!length) {
            const std::string_view rest =
                length_line->size() >= kLengthTagWidth ? length_line->substr(kLengthTagWidth) : *length_line;
            return fail(RequestFault::LengthNumber, rest, i);
        }
        if (*length < 1) {
            add_param({});
            if (rules.empty_value_tag_optional) {
                // Only this parameter's own tag line is taken: anything else
                // is the next parameter's length line.
                char tag[24];
                snprintf(tag, sizeof tag, "Param%03d:", i);
                LineCursor probe = lines;
                if (const auto line = probe.next(); line && equals_nocase(*line, tag)) lines = probe;
            }
            continue;
        }
        if (!lines.next()) return fail(RequestFault::HeaderTag, std::nullopt, i);
        const auto value = lines.next();
        if (!value || value->size() != static_cast<size_t>(*length)) return fail(RequestFault::ValueTag, value, i);
        if (form == RequestForm::Plain && value->size() > kSlotValueMax) return fail(RequestFault::ValueTooLong, *value, i);
        add_param(*value);
    }

    if (rules.require_waittime) {
        const TaggedNumber wait = tagged_number(lines, kTagWaittime);
        if (!wait.text) return fail(RequestFault::WaittimeTag, wait.line);
        if (!wait.number && !rules.waittime_any_text) return fail(RequestFault::WaittimeNumber, *wait.text);
        out.request.waittime = wait.number.value_or(0);
    }
    if (const auto extra = lines.next()) return fail(RequestFault::TrailingLine, *extra);
    params.resize(used);
}

namespace {

// The first line of a length-framed text is "<tag><length>"; the body begins
// at the first `body_tag`, searched with exact case.
LengthHeader length_header(std::string_view first_block, std::string_view tag, std::string_view body_tag) {
    LengthHeader header;
    LineCursor lines(first_block);
    const auto first = lines.next();
    const auto text = first ? lineproto::tag_value(*first, tag) : std::nullopt;
    if (!text) return header;
    header.present = true;
    header.text = std::string(*text);
    header.length = number_of(header.text);
    header.body_offset = lineproto::until_zero(first_block).find(body_tag);
    return header;
}

}  // namespace

LengthHeader read_length_header(std::string_view first_block) {
    return length_header(first_block, kTagLengthRequest, kTagRequest);
}

std::unique_ptr<Slots> to_slots(const std::vector<std::string>& params) {
    if (params.size() > static_cast<size_t>(kSlotCount)) return nullptr;
    auto slots = std::make_unique<Slots>();
    for (size_t i = 0; i < params.size(); ++i)
        if (!(*slots)[i].assign(params[i])) return nullptr;
    return slots;
}

const Slots* SlotStore::fill(const std::vector<std::string>& params) {
    const size_t count = params.size();
    if (count > static_cast<size_t>(kSlotCount)) return nullptr;
    // assign() empties the slots it fills; the rest of the last fill's go here.
    Slots& slots = store_->slots;
    for (size_t i = count; i < written_; ++i) slots[i].text.fill('\0');
    written_ = count;
    for (size_t i = 0; i < count; ++i)
        if (!slots[i].assign(params[i])) return nullptr;
    return &slots;
}

ReplyParse parse_reply(std::string_view text) {
    ReplyParse out;
    LineCursor lines(text);
    auto fail = [&out](ReplyFault fault) {
        out.fault = fault;
        out.params.clear();
        return out;
    };

    const auto status =
        lineproto::read_status_line(lines.next().value_or(""), kTagResponseStatus, kStatusPrefix, kNumberRule);
    switch (status.fault) {
        case lineproto::StatusFault::None: break;
        case lineproto::StatusFault::Prefix: return fail(ReplyFault::StatusPrefix);
        case lineproto::StatusFault::Number:
            out.errno_text = strerror(status.error);
            return fail(ReplyFault::StatusNumber);
        default: return fail(ReplyFault::StatusTag);
    }
    out.status = status.code;

    const TaggedNumber count = tagged_number(lines, kTagParameterCount);
    if (!count.text) return fail(ReplyFault::CountTag);
    if (!count.number) return fail(ReplyFault::CountNumber);

    // No array is sized from the announced count: a count larger than the
    // lines that follow runs out of lines and fails below.
    for (int i = 0; i < *count.number; ++i) {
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
    return length_header(first_chunk, kTagLengthResponse, kTagResponseStatus);
}

}  // namespace fsmcodec
