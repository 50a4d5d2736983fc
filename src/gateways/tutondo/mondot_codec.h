// The Tutondo MondoT central's frames in both of its forms: the serial ASCII
// form ("w0CC,0ZZ,0VV\r" out, "!S,CCC,NNN,LLL,VVV" and a CR/LF pair back) and
// the MondoT-Net form of three bytes out and a datagram with a "#" marker
// back. Pure: numbers and bytes in, frames and records out, no logging; the
// gateway and its children write their own lines from what comes back.
//
// The SET table, the status reads, the polls and the classification of the
// central's status frames are data below, so that they can be held against
// the central's command list row by row.
//
// Where this differs from the frames as first described:
// - A field that its frame cannot carry (a zone or value outside two decimal
//   digits on the serial line, outside one byte on the network) refuses the
//   request instead of writing a garbled field.
// - A network marker with fewer than three bytes before it is dropped with
//   those bytes (the frame would have started before the buffer).
// - A supersource text has "|" and line feeds made blanks as well and is cut
//   at 127 characters: it travels inside one "|"-separated pipe line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tutondo_codec.h"

namespace mondot {

// The link kind of the process (MondoTCommType).
enum class Link : int { Serial = 0, Network = 1 };

inline constexpr size_t kSerialFrameBytes = tutondo::kFrameBytes;
inline constexpr size_t kNetworkFrameBytes = 3;
inline constexpr size_t kSerialAssemblyBytes = 4096;
inline constexpr size_t kNetworkAssemblyBytes = 1024;
inline constexpr size_t kSourceTextChars = 127;
inline constexpr int kMaxZones = 48;
inline constexpr int kMaxSupersources = 4;

// A frame for the central: a whole ring slot on the serial line, its first
// three bytes on the network.
struct Frame {
    tutondo::Frame bytes{};
    size_t length = kSerialFrameBytes;
    std::span<const uint8_t> view() const { return {bytes.data(), length}; }
    bool operator==(const Frame&) const = default;
};
size_t frame_bytes(Link link);

// The status read of `command` (50 to 55) for `zone`; none when the zone does
// not fit the link's field.
std::optional<Frame> status_read(int command, int zone, Link link);
// The general-status poll of zone number `zone` (with its five extra values).
std::optional<Frame> zone_poll(int zone, Link link);
// The status poll of the supersource whose zero-based number is `source`.
std::optional<Frame> supersource_poll(int source, Link link);

// ---- SET requests ------------------------------------------------------------------------------

// How a row of the SET table treats the request's payload.
enum class PayloadUse {
    None,     // the value field is 0
    Divided,  // payload / divisor, truncated
    Program,  // 0 to 8 as it stands; nothing queued outside it
    SufTif,   // command 20: its own address rule
    AsIs,     // the value field is the payload (loud)
};
// Where a row takes its zone field from.
enum class ZoneUse { Zone, Zero, Fixed };

struct SetRow {
    int first;
    int last;
    PayloadUse payload;
    ZoneUse zone;
    double divisor;       // Divided only
    int low, high;        // the payload's checked range (low > high: not checked)
    std::string_view label;  // "volume": the range error's word
    int follow_up;        // the status read queued behind it on a serial link, 0 none
};
std::span<const SetRow> set_rows();
const SetRow* set_row(int command);

// The payload range a SET request broke: "Zone <label> parameter '<payload>'
// out of range [<low>..<high>]"; `video` for a program of 100 to 114.
struct RangeError {
    std::string_view label;
    int low = 0;
    int high = 0;
    int32_t payload = 0;
    bool video = false;
};

struct SetPlan {
    enum class Outcome {
        Queue,          // `frame` into the queue of the zones numbered `queue_zone`
        NotInTable,     // the command has no row
        NothingQueued,  // a program out of range: logged, nothing queued
        Unwritable,     // a field the frame cannot carry
    };
    Outcome outcome = Outcome::NotInTable;
    std::optional<RangeError> range;
    Frame frame;
    int queue_zone = 0;
    // Serial link only: the refresh flag (post_refresh_also) and the status
    // read behind the frame, if the row names one.
    bool refresh = false;
    std::optional<Frame> follow_up;
};
SetPlan plan_set(int command, int zone, int32_t payload, Link link);

// ---- Status frames from the central -------------------------------------------------------------

struct Status {
    int command = 0;
    int number = 0;
    int length = 0;
    int value = 0;
    std::optional<std::array<int, 5>> extras;  // command 50 with length 5: volume, program, balance, high, low
    std::optional<std::string> text;           // command 62 (network): the cleaned status text
};

// A serial frame from "!S" to its end pair; none when the commas (or the
// digits they frame) are not all there.
std::optional<Status> decode_serial(std::span<const uint8_t> frame);

// Gathers the serial line's bytes into frames ("!S" to its end pair, CR LF
// or LF CR), at most 4096 held.
class SerialReader : public tutondo::DelimitedReader {
public:
    SerialReader();
};

// Gathers the datagrams of the network link into frames by their marker.
class NetworkFramer {
public:
    struct Framed {
        bool error_report = false;  // "!": the central's error report, `frame` its bytes
        std::vector<uint8_t> frame;
    };
    struct Fed {
        bool overflow = false;  // the datagram did not fit: the child ends
        std::vector<Framed> frames;
        size_t dropped = 0;  // bytes of markers too near the start, dropped
    };
    Fed feed(std::span<const uint8_t> datagram);
    size_t held() const { return buffer_.size(); }

private:
    std::vector<uint8_t> buffer_;
};

// A network status frame (marker at byte 3). Bytes beyond the frame read as 0.
Status decode_network(std::span<const uint8_t> frame);

// Trailing blanks off, tabs, apostrophes, tildes, "|" and line feeds made
// blanks, at most 127 characters; an empty text is one blank.
std::string clean_source_text(std::string_view raw);

// ---- Classification ----------------------------------------------------------------------------

struct Class {
    std::string_view name;  // empty: no status name, not forwarded
    // Set when a range check refused the frame: what ("zone number",
    // "zone volume" ...), its range and the number looked at.
    std::string_view refused;
    int low = 0, high = 0, checked = 0;
};
Class classify(const Status& status, Link link);

// "RECDGRAM|<name>|<command>|<number>|<length>|<payload>\n".
std::string listener_line(std::string_view name, const Status& status);

// ---- Payloads of the listener lines ------------------------------------------------------------

// The single-value converters' ranges.
struct Range {
    int low, high;
};
inline constexpr Range kVolumeRange{0, 80};
inline constexpr Range kToneRange{0, 30};
inline constexpr Range kBalanceRange{0, 12};
inline constexpr Range kProgramRange{0, 8};

// Towards the core: volume x 1.25, high and low x 3.334, balance x 8.334, truncated.
int scaled_for_core(int value, double factor);

}  // namespace mondot
