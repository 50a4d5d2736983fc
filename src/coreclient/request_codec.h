// The core's request text: what every client writes to the core (plain and
// length-managed), what every servant writes back, and the two readers (the
// core's request reader and the clients' reply reader). Bytes in, records out:
// no I/O and no logging here, so the tests and fuzzers reach it directly; the
// callers turn a fault into their own log line.
//
// Line rules shared by every text (the line protocol kit, with the core's
// choices): lines end with one line feed, the reader splits at line feeds and
// skips empty lines, a text ends at its first zero byte, tags are compared
// without regard to case over exactly their length, numbers are read like
// strtol and must fill the rest of their line (NumberRule::Strtol32).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_protocol.h"

// One parameter slot of a plain request: 511 characters and a terminating zero.
struct hvrad_fsmparam {
    std::array<char, 512> text{};

    const char* c_str() const { return text.data(); }
    std::string_view view() const;
    std::string str() const { return std::string(view()); }
    // Copies `value` in; a value longer than 511 characters is not cut to fit:
    // the slot is left empty and false comes back.
    bool assign(std::string_view value);
};

namespace fsmcodec {

// Sizes that are behaviour of the protocol.
inline constexpr size_t kPlainBlock = 1024;        // a plain text fits with its terminating zero
inline constexpr size_t kAssemblyBuffer = 65536;   // a length-managed text is assembled in this
inline constexpr int kSlotCount = 64;              // parameter slots of a plain request
inline constexpr size_t kSlotValueMax = 511;

using Slots = std::array<hvrad_fsmparam, kSlotCount>;

// Tags, declared once for every writer and reader.
inline constexpr std::string_view kTagRequest = lineproto::kTagRequest;
inline constexpr std::string_view kTagParameterCount = "Parameter Count: ";
inline constexpr std::string_view kTagWaittime = "Waittime: ";
inline constexpr std::string_view kTagResponseStatus = lineproto::kTagResponseStatus;
inline constexpr std::string_view kTagLengthRequest = "LengthRequestIs: ";
inline constexpr std::string_view kTagLengthResponse = "LengthResponseIs: ";
inline constexpr std::string_view kStatusPrefix = "FSMC-";  // compared exactly
// Width of "Param%03d Length: ": readers skip this many characters of a length
// line unread, whatever its three digits say.
inline constexpr size_t kLengthTagWidth = 17;

// Whether a plain text can travel: it must fit the 1024-byte block with its zero.
inline bool fits_plain_block(std::string_view text) { return text.size() < kPlainBlock; }

// ---- Writers ----------------------------------------------------------------

// "Request: ", "Parameter Count: %d", per parameter "Param%03d Length: %d",
// "Param%03d:" and the value, "Waittime: ", an empty line.
std::string plain_request(std::string_view name, const std::vector<std::string_view>& params,
                          std::string_view waittime);
// The plain form a box sends to a neighbour: the same lines without the
// "Waittime: " line (the neighbour's reader does not ask for one).
std::string neighbour_plain_request(std::string_view name, const std::vector<std::string_view>& params);
// "LengthRequestIs: %09d" and the plain body with "Parameter Count: %03d" and
// "Param%03d Length: %06d"; the number counts the body's bytes.
std::string lengthmgm_request(std::string_view name, const std::vector<std::string_view>& params,
                              std::string_view waittime);
// "Response Status: FSMC-%03d", "Parameter Count: %d", the parameters, an empty line.
std::string plain_reply(int code, const std::vector<std::string_view>& params);

// The same reply built in place, in one block's room: a servant answers from
// its stack, where the heap would cost it pages copied from the core's.
class PlainReplyText {
public:
    void append(std::string_view part);
    void append(const char* part, size_t size) { append(std::string_view(part, size)); }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    std::string_view view() const { return {text_.data(), size_}; }
    // false when the reply did not fit the block (the protocol cannot carry it).
    bool fits() const { return !cut_ && fits_plain_block(view()); }

private:
    std::array<char, kPlainBlock> text_;
    size_t size_ = 0;
    bool cut_ = false;
};
void plain_reply(PlainReplyText& out, int code, const std::vector<std::string_view>& params);
// "LengthResponseIs: %09d" and a body with "Parameter Count: %3d" and
// "Param%03d Length: %6d" (blank-padded) and no closing empty line.
std::string lengthmgm_reply(int code, const std::vector<std::string_view>& params);

// ---- Shared reading rules ---------------------------------------------------

// The lines of `text` up to its first zero byte, empty lines skipped.
std::vector<std::string_view> split_lines(std::string_view text);
using lineproto::equals_nocase;
using lineproto::starts_with_nocase;
// Every number of the core's texts: counts, lengths, wait times and status
// codes (leading blanks and a sign allowed, "" reads 0, 32 bits).
inline constexpr NumberRule kNumberRule = NumberRule::Strtol32;

// ---- The core's request reader ----------------------------------------------

enum class RequestForm { Plain, LengthManaged };

struct Request {
    RequestForm form = RequestForm::Plain;
    std::string name;
    int param_count = 0;              // as announced; may be 0 or negative
    std::vector<std::string> params;  // max(param_count, 0) values
    int waittime = 0;
};

// Why a request was refused; each maps to one log line of the core.
enum class RequestFault {
    None,
    RequestTag,      // first line missing or not "Request: "
    CountTag,        // "Parameter Count: " line missing or wrong
    CountNumber,     // count not a number
    TooManyParams,   // plain form: more than 64 slots
    LengthTag,       // a parameter's length line missing
    LengthNumber,    // a length that is not a number
    HeaderTag,       // a parameter's header line missing
    ValueTag,        // value line missing or of another length than announced
    ValueTooLong,    // plain form: a value beyond 511 characters
    WaittimeTag,     // "Waittime: " line missing or wrong
    WaittimeNumber,  // wait time not a number
    TrailingLine,    // a further line after the wait time
};

struct RequestParse {
    Request request;
    RequestFault fault = RequestFault::None;
    int param_index = -1;  // the parameter a fault names
    std::string text;      // the offending line or number text
    // The fault is a line that the text ended before: more bytes of the same
    // request could still make it whole.
    bool ran_out = false;
    bool ok() const { return fault == RequestFault::None; }
};

// Parses a whole request body (plain text, or a length-managed body from its
// "Request: " on). The plain form keeps the slot limits; the length-managed
// form takes values of any length. `require_waittime` is false only for the
// neighbours' plain form, which has no "Waittime: " line.
RequestParse parse_request(std::string_view text, RequestForm form, bool require_waittime = true);

// What a reader takes beyond the core's own rules. The defaults are the
// core's reader; the gateway framework's reader (a script-runner daemon's
// command port) takes a length line shorter than its tag as length 0, reads
// the "Param%03d:" line of a zero-length value when it is there (the core's
// writer sends it, the framework's own reader does not expect it), and in its
// older edition any text as wait time.
struct ReaderRules {
    bool require_waittime = true;
    bool short_length_reads_zero = false;
    bool empty_value_tag_optional = false;
    bool waittime_any_text = false;
};
RequestParse parse_request(std::string_view text, RequestForm form, const ReaderRules& rules);

// The same reading into a parse kept from one request to the next, for a
// process that forks after each (the core): the name's and the values'
// strings keep their room, so a request no longer than the ones before it
// allocates and frees nothing, and each allocation or free is a write to a
// heap page that the servant forked before shares. `out` reads afterwards
// exactly as a fresh parse of `text` would.
void parse_request(RequestParse& out, std::string_view text, RequestForm form, bool require_waittime = true);
void parse_request(RequestParse& out, std::string_view text, RequestForm form, const ReaderRules& rules);

// First block of a length-framed text (a request, or a reply): is it
// length-managed, and what length does it declare?
struct LengthHeader {
    bool present = false;       // first line begins with "LengthRequestIs: " / "LengthResponseIs: "
    std::optional<int> length;  // the declared body length, when it is a number
    std::string text;           // what stood after the tag
    // First "Request: " / "Response Status: " (exact case) in the block.
    size_t body_offset = std::string_view::npos;
};
LengthHeader read_length_header(std::string_view first_block);

// Fills the 64 slots from a request's values; none when a value or the count
// does not fit the slot form. On the heap: 32 KiB are too much for a frame
// that every request passes through.
std::unique_ptr<Slots> to_slots(const std::vector<std::string>& params);

// The same slots kept from one request to the next, for a process that
// forks after each (the core). Slots made anew are 32 KiB zeroed: eight
// pages written per request, and every page the core writes after a fork
// is copied first, since the servant forked before shares it. Kept, a
// request writes only the slots it fills and those the one before it
// filled, a page for a handful of values; the slots read exactly as
// fresh ones would (every other slot empty).
class SlotStore {
public:
    // The request's values in place; none when a value or the count does
    // not fit. Valid until the next fill.
    const Slots* fill(const std::vector<std::string>& params);

private:
    // On a page boundary, so that the first eight slots share one page: a
    // request of a handful of values, and the clearing of the one before
    // it, write that page alone where an unaligned store straddled two.
    struct alignas(4096) PageSlots {
        Slots slots{};
    };
    std::unique_ptr<PageSlots> store_ = std::make_unique<PageSlots>();
    size_t written_ = 0;  // slots that may hold a value of an earlier fill
};

// ---- The clients' reply reader ----------------------------------------------

enum class ReplyFault {
    None,
    StatusTag,     // "Response Status: " missing
    StatusPrefix,  // not "FSMC-"
    StatusNumber,  // code not a whole number
    CountTag,
    CountNumber,
    LengthTag,     // a parameter's length line missing
    LengthNumber,
    ValueTag,      // header or value line missing, or value of another length
    TrailingLine,
};

struct ReplyParse {
    int status = -1;
    std::vector<std::string> params;  // a parameter announced with length < 1 stays empty
    ReplyFault fault = ReplyFault::None;
    std::string errno_text;  // the conversion's errno text for StatusNumber
    bool ok() const { return fault == ReplyFault::None; }
};

ReplyParse parse_reply(std::string_view text);

// First chunk of a length-framed reply.
using ReplyLengthHeader = LengthHeader;
ReplyLengthHeader read_reply_length_header(std::string_view first_chunk);

}  // namespace fsmcodec
