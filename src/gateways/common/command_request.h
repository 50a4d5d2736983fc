// The command protocol of every gateway's command socket, as the gateway
// reads it: a "Request: <word>" line, the tag lines of that word in a fixed
// order, an empty line; the answer is one status line "Response Status:
// PREFIX-NNN" and an empty line. Pure: bytes in, a request record or the
// fault that names the offending line out; the gateway writes its own lines.
//
// Rules every gateway keeps:
// - The text ends at its first zero byte (the gateway reads into a buffer
//   that a C reader sees up to its terminator).
// - Tags are compared without regard to case and must begin the line; the
//   value is the rest of the line. Every tag line ends with a line feed.
// - The line after the last tag line must be empty (some buses also serve a
//   request that simply ends there); nothing after it is read.
// - A value holding "|" or a control character is refused as malformed: a
//   gateway hands the values on to its speaker as "|"-separated fields of one
//   line, and such a value would add fields or lines of the client's choosing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gwrequest {

// One tag line of a request word.
struct TagRow {
    std::string_view tag;    // "SectionName: "
    std::string_view label;  // its name in the request log line ("Section")
    bool secret = false;     // its value is never written to a log ("Not-Printed")
    // A device's own text on its way to the core (an incoming SMS), not a
    // client's value for a device: "|" and control characters are kept, as
    // the core's request frames every value by its length.
    bool device_text = false;
};

inline constexpr std::string_view kNotPrinted = "Not-Printed";

enum class Fault {
    None,
    RequestLine,  // the first line is missing or is not a "Request: " line
    TagLine,      // a tag line is missing, has another tag, or does not end
    BadValue,     // a value holds "|" or a control character
    NotClosed,    // the line after the last tag line is not empty (or is missing)
    UnknownWord,  // the word has no tag rows (gateways whose words have tags of their own)
};

struct Request {
    std::string name;                 // the word as sent
    std::vector<std::string> values;  // one per tag row, in order
};

struct Parse {
    Fault fault = Fault::None;
    Request request;
    // For a fault: the line as read ("" when it is missing) and the tag that
    // was expected there ("Request: ", "SectionName: ", or "\\n" for the
    // closing empty line).
    std::string offending;
    std::string expected;
    // The tag rows the request was read with (for the log lines).
    std::span<const TagRow> tags;
    bool ok() const { return fault == Fault::None; }
};

// The tag rows of a request word; none when the word is not served.
using TagsOf = std::optional<std::span<const TagRow>> (*)(std::string_view word, const void* context);

struct Grammar {
    // Tag rows of every word, or (when `tags_of` is set) of the word named.
    std::span<const TagRow> tags;
    TagsOf tags_of = nullptr;
    const void* context = nullptr;
    // The empty line after the last tag line may be missing.
    bool closing_line_optional = false;
    // Set: a word for which it is true is complete after its tag lines,
    // whatever follows them (a word a gateway refuses as it stands).
    bool (*open_ended)(std::string_view word, const void* context) = nullptr;
    // Set: once the rows above are read, every tag row of the request (those
    // read first, then the ones their values call for), from storage that
    // outlives the parse; a gateway whose lines depend on a value, not on the word.
    std::span<const TagRow> (*more_tags)(const Request& so_far, const void* context) = nullptr;
    // Lines after the last tag line are not read (no closing line needed).
    bool trailing_lines_ignored = false;
};

Parse parse_request(std::string_view bytes, const Grammar& grammar);

// "Response Status: PREFIX-NNN\n\n", the code zero-padded to `digits`.
std::string answer_text(std::string_view prefix, int digits, int code);

// The bytes as they may be logged: the value of every line that begins with
// a secret tag becomes "Not-Printed".
std::string printable(std::string_view bytes, std::span<const TagRow> tags);

// Whether `word` is one of `words`, but for case: a request's command checked
// against the commands a gateway serves.
bool listed_nocase(std::span<const std::string_view> words, std::string_view word);

}  // namespace gwrequest
