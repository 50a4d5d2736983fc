// The DPS-API's bytes between the driver daemon that owns the TP-UART and its
// client programs: one text line per message, fields separated by a blank,
// numbers in decimal, value bytes as upper-case hexadecimal.
//
//   client -> driver   "WRITE <cid> <group> <eis> <length> <hex>"
//                      "READ <cid> <group> <eis>"
//                      "LISTEN <cid> <group> <eis>"
//                      "DISCONNECT"
//   driver -> client   "RESULT <code>[ <hex>]"   answers the oldest request
//                      "TELEGRAM <retval> <cid> <eis> <hex>"   a telegram of
//                      a group the client registered, whenever it comes
//
// The protocol is ours: the kit leaves its wire to whoever stands in for it,
// and lines keep it readable in a packet capture. Pure: no I/O, no logging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dpsapi {

// A value never has more bytes than the kit's 14-byte value buffer.
inline constexpr size_t kMaxValueBytes = 14;
// No message of the protocol comes near it; a longer line is no message.
inline constexpr size_t kMaxLineBytes = 128;

enum class Op { Write, Read, Listen, Disconnect };

struct Request {
    Op op = Op::Disconnect;
    uint32_t cid = 0;
    uint16_t group = 0;
    uint8_t eis_type = 0;
    uint8_t length = 0;  // the length a write announces
    std::vector<uint8_t> value;
};

struct Reply {
    int code = 0;  // the kit's return code, 0 to 255
    std::vector<uint8_t> value;
};

struct Telegram {
    uint16_t retval = 0;
    uint32_t cid = 0;
    uint8_t eis_type = 0;
    std::vector<uint8_t> value;
};

enum class Fault {
    TooLong,      // no line feed within kMaxLineBytes
    UnknownWord,  // the line's first word names no message
    BadField,     // a field missing, left over, not a number or out of its range
    BadValue,     // value bytes that are not hexadecimal pairs, or too many
};

using DriverMessage = std::variant<Reply, Telegram, Fault>;

// ---- Texts -------------------------------------------------------------------------------

std::string request_line(const Request& request);
std::string reply_line(int code, std::span<const uint8_t> value = {});
std::string telegram_line(const Telegram& telegram);

// One line without its line feed: a request (the driver's side).
std::optional<Request> parse_request(std::string_view line);
// One line without its line feed: what a driver sends.
DriverMessage parse_driver_line(std::string_view line);

// ---- Reading a stream ------------------------------------------------------------------------

// Cuts a byte stream into lines of at most kMaxLineBytes. A line that grows
// past the bound is reported once (TooLong) and its bytes are dropped up to
// its line feed.
class LineReader {
public:
    void append(std::string_view bytes) { pending_.append(bytes); }
    // The next complete line, without its line feed; none when no line is
    // complete yet. `too_long` is set for a line dropped as too long.
    std::optional<std::string> next(bool& too_long);

private:
    std::string pending_;
    bool skipping_ = false;
};

}  // namespace dpsapi
