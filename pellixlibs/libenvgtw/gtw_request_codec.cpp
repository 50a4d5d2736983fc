/*
 * Decides how far a request is to be read and turns its bytes into a parsed request or an error
 * text. The reading rules rest on framing_of, which looks at the first line afresh on each call,
 * so no framing state has to be kept between segments. RequestAssembly applies read_limit and
 * request_whole while bytes arrive; the collected text then goes through parse_core_request, and
 * fill_slots moves the values into the fixed slots. A refusal comes back as text at each of these
 * stages, and the next stage is meant for requests that passed the one before.
 */
#include "gtw_request_codec.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include "line_protocol.h"
#include "logging.h"

namespace gtwcodec {

namespace {

using fsmcodec::RequestFault;

// The length stays empty when its text is not a number; the text is kept beside it for the error
// message.
struct Framing {
    bool first_line_whole = false;
    bool framed = false;
    size_t header_bytes = 0;  // the first line with its line feed
    std::optional<int> length;
    std::string length_text;
};

Framing framing_of(std::string_view text) {
    Framing f;
    bool newline = false;
    const std::string_view first = lineproto::first_line(lineproto::until_zero(text), &newline);
    f.first_line_whole = newline;
    const auto tag = lineproto::tag_value(first, fsmcodec::kTagLengthRequest);
    if (!tag) return f;
    f.framed = true;
    // The line feed is counted even when it has not arrived yet, so this can be one more than the
    // text holds. Users check first_line_whole or clamp it.
    f.header_bytes = first.size() + 1;
    f.length_text = std::string(*tag);
    const NumberRead n = whole_number(*tag, fsmcodec::kNumberRule);
    if (n) f.length = static_cast<int>(n.value);
    return f;
}

// One set of rules serves both request_whole and parse_core_request; if they differed, the reader
// could stop at a text that the parse sees otherwise. Only the wait time rule depends on the
// edition.
fsmcodec::ReaderRules rules_of(const pellix::Edition& edition) {
    fsmcodec::ReaderRules rules;
    rules.short_length_reads_zero = true;
    rules.empty_value_tag_optional = true;
    rules.waittime_any_text = edition.waittime_any_text;
    return rules;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    va_list ap;
    va_start(ap, pattern);
    va_list again;
    // The first vsnprintf only measures and uses up its argument list, so the second one needs a
    // copy taken before it.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, pattern, ap);
    va_end(ap);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The size includes the terminating zero, which lands on the string's own terminator.
    if (n > 0) vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

// Shared by the parse's refusal and by fill_slots, so both give the same wording.
std::string too_many_text(const std::string& head, const std::string& count, const std::string& name) {
    return format("%s number of parameters after 'Parameter Count: ' request statement exceeds %d slots '%s' for "
                  "request '%s', continuing for the next request",
                  head.c_str(), fsmcodec::kSlotCount, count.c_str(), name.c_str());
}

std::string too_long_text(const std::string& head, int index, const std::string& name) {
    return format("%s parameter value of 'Param%03d: ' is longer than %d characters for request '%s', continuing for "
                  "the next request",
                  head.c_str(), index, static_cast<int>(fsmcodec::kSlotValueMax), name.c_str());
}

// A line that is not there is quoted as the C library prints a null text.
std::string quoted(const fsmcodec::RequestParse& parse) { return parse.ran_out ? "(null)" : parse.text; }

// Turns the parser's fault into the last-error text. The strings are held in locals because the
// pointers taken from them must stay valid until format has run.
std::string fault_error(const fsmcodec::RequestParse& parse, const pellix::Edition& edition) {
    const std::string head(edition.parse_head);
    const std::string word(edition.tag_word);
    const char* h = head.c_str();
    const char* w = word.c_str();
    const std::string line = quoted(parse);
    const char* l = line.c_str();
    const char* name = parse.request.name.c_str();
    const int i = parse.param_index;
    switch (parse.fault) {
        case RequestFault::None: break;
        case RequestFault::RequestTag:
            return format("%s %s parsing '%s' request tag failed, not a well formed request tag 'Request: ' continuing "
                          "for the next request",
                          h, w, l);
        case RequestFault::CountTag:
            return format("%s %s parsing '%s' request tag failed, not a well formed request tag 'Parameter Count: ' for "
                          "request '%s' continuing for the next request",
                          h, w, l, name);
        case RequestFault::CountNumber:
            return format("%s number of parameters after 'Parameter Count: ' request statement is not a valid number "
                          "'%s' for request '%s', continuing for the next request",
                          h, l, name);
        // Here the quoted line serves as the count, as the request gave it.
        case RequestFault::TooManyParams: return too_many_text(head, line, parse.request.name);
        case RequestFault::LengthTag:
            return format("%s %s parsing '%s' request tag failed, not a well formed request tag 'Param%03d Length: ' "
                          "for request '%s' continuing for the next request",
                          h, w, l, i, name);
        case RequestFault::LengthNumber:
            return format("%s parameter length after 'Param%03d Length: ' request statement is not a valid number '%s' "
                          "for request '%s', continuing for the next request",
                          h, i, l, name);
        // Apart from the second space before "request tag", this text equals that of ValueTag, so
        // the space is all that tells the two faults apart in a message.
        case RequestFault::HeaderTag:
            return format("%s %s parsing '%s' request tag failed, not a well formed  request tag 'Param%03d: ' for "
                          "request '%s' continuing for the next request",
                          h, w, l, i, name);
        case RequestFault::ValueTag:
            return format("%s %s parsing '%s' request tag failed, not a well formed request tag 'Param%03d: ' for "
                          "request '%s' continuing for the next request",
                          h, w, l, i, name);
        case RequestFault::ValueTooLong: return too_long_text(head, i, parse.request.name);
        case RequestFault::WaittimeTag:
            return format("%s %s parsing '%s' request tag failed, not a well formed request tag 'Waittime: ' for "
                          "request '%s' continuing for the next request",
                          h, w, l, name);
        case RequestFault::WaittimeNumber:
            return format("%s waittime parameter after 'Waittime: ' request statement is not a valid number '%s' for "
                          "request '%s', continuing for the next request",
                          h, l, name);
        // The doubled backslash prints the two characters \n, which keeps the message on one line.
        case RequestFault::TrailingLine:
            return format("%s %s parsing '%s' request tag failed, not a well formed request tag '\\n' for request '%s' "
                          "continuing for the next request",
                          h, w, l, name);
    }
    // Reached for RequestFault::None; the switch has no default.
    return {};
}

}  // namespace

// Can be true before the first line is complete, when the digits of the length may still be
// arriving.
bool is_framed(std::string_view text) { return framing_of(text).framed; }

size_t read_limit(std::string_view text) {
    const Framing f = framing_of(text);
    // Until a usable length is known the text may grow only to the plain block. The test for a
    // negative length has to come before the cast to size_t, which would make it a huge number.
    if (!f.framed || !f.first_line_whole || !f.length || *f.length < 0) return kPlainBlock;
    // "LengthRequestIs: 300" and its line feed are 21 bytes, so the limit becomes 321.
    return f.header_bytes + std::min<size_t>(static_cast<size_t>(*f.length), kFramedBodyMax);
}

bool request_whole(std::string_view text, const pellix::Edition& edition) {
    const Framing f = framing_of(text);
    if (f.framed && f.first_line_whole) {
        // No body can be waited for without a usable length, so reading ends and the parse takes
        // over.
        if (!f.length || *f.length < 0) return true;
        return text.size() >= read_limit(text);
    }
    // A cheap test that spares the parse for segments that cannot end a plain request.
    if (!text.ends_with("\n\n")) return false;
    const fsmcodec::RequestParse parse = fsmcodec::parse_request(text, fsmcodec::RequestForm::Plain, rules_of(edition));
    // ran_out means that the parser wanted a line beyond the text, so the empty line was not the
    // end and reading goes on.
    return parse.ok() || !parse.ran_out;
}

CoreRequest parse_core_request(std::string_view text, const pellix::Edition& edition) {
    CoreRequest out;
    const Framing f = framing_of(text);
    std::string_view body = text;
    if (f.framed) {
        out.framed = true;
        // Refused before the body is looked at, with the length text quoted as it came.
        if (!f.length) {
            out.error = format("%s length of request after 'LengthRequestIs: ' request statement is not a valid number "
                               "'%s', continuing for the next request",
                               std::string(edition.parse_head).c_str(), f.length_text.c_str());
            return out;
        }
        // Without the clamp, a stream that ended after "LengthRequestIs: 5" would give 18 bytes
        // but a header of 19, and substr throws when it starts beyond the end.
        body = text.substr(std::min(f.header_bytes, text.size()));
    }
    const fsmcodec::RequestParse parse = fsmcodec::parse_request(
        body, f.framed ? fsmcodec::RequestForm::LengthManaged : fsmcodec::RequestForm::Plain, rules_of(edition));
    if (!parse.ok()) {
        out.error = fault_error(parse, edition);
        return out;
    }
    out.ok = true;
    out.function = parse.request.name;
    out.count = parse.request.param_count;
    out.params = parse.request.params;
    return out;
}

size_t RequestAssembly::room() const {
    if (done_) return 0;
    const size_t limit = read_limit(text_);
    // The limit can change between calls: it is the plain block until the first line is whole,
    // then follows the announced length.
    return limit > text_.size() ? limit - text_.size() : 0;
}

void RequestAssembly::take(std::string_view segment) {
    if (done_) return;
    // Anything beyond the room is cut off here, so the text never outgrows its limit even if a
    // caller passes more.
    text_.append(segment.substr(0, room()));
    // Comes before the test for wholeness, because read_limit caps the length: an oversized
    // request would otherwise count as whole once the capped part had arrived.
    check_framed_length();
    // A plain text that fills its block without being whole also ends here; the parse then decides
    // on what there is.
    if (!done_ && (request_whole(text_, edition_) || room() == 0)) done_ = true;
}

void RequestAssembly::check_framed_length() {
    const Framing f = framing_of(text_);
    // A length of 65535 is accepted, 65536 is refused as soon as the first line is whole.
    if (!f.framed || !f.first_line_whole || !f.length || *f.length <= static_cast<int>(kFramedBodyMax)) return;
    refusal_ = format("%s length of request after 'LengthRequestIs: ' request statement exceeds %d bytes '%s', "
                      "continuing for the next request",
                      std::string(edition_.parse_head).c_str(), static_cast<int>(kFramedBodyMax),
                      f.length_text.c_str());
    done_ = true;
}

void RequestAssembly::end_of_stream() {
    if (done_) return;
    done_ = true;
    const Framing f = framing_of(text_);
    // "LengthRequestIs: 10" with its line feed is 20 bytes, so the limit is 30 and a stream that
    // ends at 25 is refused.
    if (f.framed && f.first_line_whole && f.length && text_.size() < read_limit(text_))
        refusal_ = read_failed_error(true, "stream ended before the announced length", edition_);
}

// Needs room for kSlotCount slots. After a refusal the slots before the offending one are already
// filled, so the array must not be used as a request.
std::string fill_slots(const CoreRequest& request, hvrad_fsmparam* slots, const pellix::Edition& edition) {
    if (request.params.size() > static_cast<size_t>(fsmcodec::kSlotCount))
        return too_many_for_slots_error(request, edition);
    // Slots beyond the last value are left untouched; the caller clears them beforehand. The index
    // in the error starts at 0, so the first value is named Param000.
    for (size_t i = 0; i < request.params.size(); ++i)
        if (!slots[i].assign(request.params[i])) return value_too_long_error(request, static_cast<int>(i), edition);
    return {};
}

std::string read_failed_error(bool framed, std::string_view reason, const pellix::Edition& edition) {
    // The reason is a view and need not end with a zero, so its length is passed as the precision.
    return format("%s recv reading request [%d] failed with error '%.*s', continuing for the next request",
                  std::string(edition.parse_head).c_str(), framed ? 2 : 1, static_cast<int>(reason.size()),
                  reason.data());
}

std::string too_many_for_slots_error(const CoreRequest& request, const pellix::Edition& edition) {
    // Quotes the announced count, not the number of values that were parsed.
    return too_many_text(std::string(edition.parse_head), std::to_string(request.count), request.function);
}

std::string value_too_long_error(const CoreRequest& request, int index, const pellix::Edition& edition) {
    return too_long_text(std::string(edition.parse_head), index, request.function);
}

}  // namespace gtwcodec
