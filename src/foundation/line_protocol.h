// The line protocol that the suite's request sockets share: a request is a
// "Request: <name>" line, tag lines "<Tag>: <value>" and an empty line; an
// answer begins with a status line "<tag>PREFIX-NNN" whose code is a result
// code. The core's, the database managers' and the swapper's codecs build
// their texts and readers from these pieces; what differs between them (which
// tags, what follows the status line, whether empty lines count) is said at
// each call. Pure: no I/O and no logging.
//
// Rules the three protocols agree on:
// - A tag is compared without regard to case over exactly its length; the
//   value is everything after it. A status line's prefix ("DBMG-") is
//   compared exactly.
// - A line ends at a line feed. A carriage return before it is part of the
//   line (no reader strips it, so "\r\n" leaves a tag's value or number with
//   a trailing "\r"); only a result-code text itself may end in one "\r\n".
// - Whether empty lines are skipped, and whether a zero byte ends the text,
//   differs per protocol and is chosen per cursor.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "whole_number.h"

namespace lineproto {

// The tags every protocol spells the same way.
inline constexpr std::string_view kTagRequest = "Request: ";
inline constexpr std::string_view kTagResponseStatus = "Response Status: ";

// ---- Tags -------------------------------------------------------------------------------
bool starts_with_nocase(std::string_view text, std::string_view tag);
bool equals_nocase(std::string_view a, std::string_view b);
// The value of a tag line; none when the line does not begin with the tag.
std::optional<std::string_view> tag_value(std::string_view line, std::string_view tag);

// "<tag><value>\n".
void append_tag_line(std::string& out, std::string_view tag, std::string_view value);

struct TagLine {
    std::string_view tag;
    std::string_view value;
};
// A whole request: "Request: <name>", the tag lines in order, an empty line.
std::string request_block(std::string_view name, std::span<const TagLine> lines);
inline std::string request_block(std::string_view name, std::initializer_list<TagLine> lines) {
    return request_block(name, std::span<const TagLine>(lines.begin(), lines.size()));
}

// ---- Lines ------------------------------------------------------------------------------
// The text up to its first zero byte, as a C reader of the block sees it.
std::string_view until_zero(std::string_view text);
// The text up to its first line feed (without it); `had_newline` says whether there was one.
std::string_view first_line(std::string_view text, bool* had_newline = nullptr);

enum class EmptyLines { Keep, Skip };
enum class ZeroByte { Data, EndsText };

// The lines of a text one at a time, with the byte count taken so far (each
// line and its line feed). A text that ends with a line feed has no empty
// line after it.
class LineCursor {
public:
    explicit LineCursor(std::string_view text, EmptyLines empty = EmptyLines::Keep, ZeroByte zero = ZeroByte::Data);
    // The next line without its line feed; none at the end of the text.
    std::optional<std::string_view> next();
    size_t consumed() const { return pos_; }
    std::string_view rest() const { return text_.substr(pos_); }
    // The last line taken ended with a line feed.
    bool last_had_newline() const { return last_newline_; }
    std::string_view last_line() const { return last_; }

private:
    std::string_view text_;
    std::string_view last_;
    size_t pos_ = 0;
    bool last_newline_ = false;
    bool skip_empty_;
};

std::vector<std::string_view> split_lines(std::string_view text, EmptyLines empty, ZeroByte zero);

// ---- Field values -------------------------------------------------------------------------
// Whether a client's value may travel as one field of a "|"-separated line
// (a gateway's speaker line, a parameter list): no "|" and no control
// character, either of which would add fields or lines of the client's choosing.
bool plain_field_value(std::string_view value);

// ---- Status lines -------------------------------------------------------------------------
// "PREFIX-%03d" through the result-code form (result_code_text), the prefix
// given with its hyphen: a protocol answers in its own block whatever the code.
std::string status_text(std::string_view prefix, int code);
// "<tag>PREFIX-%03d\n".
std::string status_line(std::string_view tag, std::string_view prefix, int code);

enum class StatusFault {
    None,
    Tag,        // the line does not begin with the tag
    Prefix,     // no prefix, or another one than expected
    Number,     // the code is not a number under the rule
    ExtraLine,  // a reply held more than its status line (read_status_reply)
};

struct StatusRead {
    StatusFault fault = StatusFault::None;
    std::string_view text;    // what follows the tag ("DBMG-318")
    std::string_view prefix;  // with its hyphen ("DBMG-")
    int code = 0;
    int error = 0;  // errno value of a Number fault, for the log lines that quote it
    bool ok() const { return fault == StatusFault::None; }
};

// "<tag>PREFIX-NNN" with `prefix` expected; the number is read with `rule`,
// by default the rule of decode_result_string.
StatusRead read_status_line(std::string_view line, std::string_view tag, std::string_view prefix,
                            NumberRule rule = NumberRule::ResultCode);

// What may follow the status line of a reply that is only a status line.
enum class AfterStatus {
    Nothing,     // the line's own line feed, if any, ends the reply
    EmptyLines,  // any number of empty lines
};
StatusRead read_status_reply(std::string_view text, std::string_view tag, std::string_view prefix, AfterStatus after);

}  // namespace lineproto
