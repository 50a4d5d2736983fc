// The PESS panel's wire format as the gateway and its link children speak it:
// the frame (FF 02, message id, payload, 16-bit additive checksum high byte
// first, FF 03), the doubling of 0xFF on the link, the hex text in which a
// payload travels between the gateway and its children, the reassembly of
// frames from the link's byte stream, the payloads the gateway builds, the
// decoders of what the panel sends, and the one mask that keeps the panel PIN
// out of every log line. Pure: bytes and texts in, records or a fault out;
// PESSutil and PESSModules turn each fault into its log line.
//
// Where this differs from the panel link as first described:
// - A status decoder reads only the payload it gets: an object whose bytes lie
//   beyond a short payload is left as the caller had it (Decoded::Short).
// - A frame shorter than an empty one (7 bytes) is refused like a bad
//   checksum, and a payload that does not fit the 40-byte frame buffer, or
//   whose hex text is not twice its length, is not built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One configured area, 24-hour alarm, input, output or function, and one
// decoded item of a status message (its number and value byte).
struct t_pessobject {
    int Id = 0;
    int Number = 0;
    int CommunicationSectionId = 0;
    uint8_t Value = 0;
    int StatusId = -1;
};

// One configured panel flag (number 0: the gateway's communication fault;
// number 7: the panel's surveillance), and one decoded flag.
struct t_pesspanelflag {
    int Id = 0;
    int FlagNumber = 0;
    int CommunicationSectionId = 0;
    uint8_t Value = 0;
};

// One record of the panel's event log (message 0x9C).
struct t_pesslogrecord {
    int IsValid = 0;
    int64_t Timestamp = 0;  // local time, daylight saving not in effect; 64 bits on every target
    int EventId = 0;
    int TargetId = 0;
    int CauseId = 0;
};

namespace pess {

inline constexpr size_t kFrameOverhead = 7;     // markers, id and checksum around the payload
inline constexpr size_t kFrameBufferBytes = 40;  // the speaker's frame buffer
inline constexpr size_t kMaxPayload = kFrameBufferBytes - kFrameOverhead;
inline constexpr size_t kReassemblyBytes = 1024;  // the listener's buffer

// Object kinds and command kinds of the builders (and of the gateway's STATUS_ID step).
enum ObjectKind : int { kArea = 1, kH24Alarm = 2, kFunction = 3, kOutput = 4, kInput = 5, kPanelFlag = 6 };
enum CommandKind : int { kStatus = 1, kLock = 2, kEnable = 5 };

// Message ids.
inline constexpr uint8_t kConnectionStart = 0x01;
inline constexpr uint8_t kSetStatus = 0x11;
inline constexpr uint8_t kEnableInputs = 0x13;
inline constexpr uint8_t kSetOutputs = 0x14;
inline constexpr uint8_t kEnableH24Alarms = 0x1E;
inline constexpr uint8_t kLockAreas = 0x4B;
inline constexpr uint8_t kPassword = 0x50;
inline constexpr uint8_t kConnectionStartResponse = 0x81;
inline constexpr uint8_t kGlobalStatus = 0x90;
inline constexpr uint8_t kInputStatus = 0x92;
inline constexpr uint8_t kOutputStatus = 0x95;
inline constexpr uint8_t kLogRecord = 0x9C;
inline constexpr uint8_t kH24AlarmEnableStatus = 0x9D;
inline constexpr uint8_t kPasswordCheckResponse = 0xD0;

// Decoded arrays hold this many items (number n at index n - 1).
inline constexpr size_t kAreas = 16;
inline constexpr size_t kFunctions = 16;
inline constexpr size_t kH24Alarms = 16;
inline constexpr size_t kPanelFlags = 16;
inline constexpr size_t kInputs = 256;
inline constexpr size_t kOutputs = 100;

// ---- Hex text form ---------------------------------------------------------------------------

std::string to_hex(std::span<const uint8_t> bytes);  // two uppercase digits a byte
// Each pair one byte, either case; none for an odd length or a non-hex character.
std::optional<std::vector<uint8_t>> from_hex(std::string_view text);

// ---- Frames ------------------------------------------------------------------------------------

// The sum, modulo 65536, of the id byte and every payload byte.
uint16_t checksum(uint8_t id, std::span<const uint8_t> payload);
// The frame of one message, not yet doubled.
std::vector<uint8_t> frame(uint8_t id, std::span<const uint8_t> payload);
// Every 0xFF from the payload to the checksum's low byte sent twice; the
// markers and the id never.
std::vector<uint8_t> escape(std::span<const uint8_t> frame);
// Every pair FF FF taken as one FF.
std::vector<uint8_t> unescape(std::span<const uint8_t> bytes);

enum class FrameFault { None, Empty, Short, Checksum };
struct FrameRead {
    FrameFault fault = FrameFault::None;
    uint8_t id = 0;
    std::vector<uint8_t> payload;
    uint16_t carried = 0;  // on Checksum: the two values for the line
    uint16_t computed = 0;
};
// Reads an unstuffed frame; the markers are not checked.
FrameRead read_frame(std::span<const uint8_t> frame);

// The listener's reassembly: bytes from the link in, whole frames (still
// doubled) out. A start is FF 02 whose FF begins the buffer or follows a byte
// other than FF, and the latest start wins; an end is FF 03 whose FF begins
// the buffer, or follows a byte other than FF, or follows two FF (FF FF 03 is
// a doubled FF and then 03, FF FF FF 03 a doubled FF and the end).
class Reassembly {
public:
    // False, changing nothing, when the bytes do not fit beside those held.
    bool fits(size_t count) const { return count <= kReassemblyBytes - held_.size(); }
    bool append(std::span<const uint8_t> bytes);
    // The next whole frame from its start marker to its end marker, removed
    // with every byte before it; none while no frame is complete.
    std::optional<std::vector<uint8_t>> next_frame();
    size_t held() const { return held_.size(); }
    void clear() { held_.clear(); }

private:
    std::vector<uint8_t> held_;
};

// ---- Payloads built by the gateway ---------------------------------------------------------------

struct Tables {
    std::span<const t_pessobject> areas;
    std::span<const t_pessobject> outputs;
    std::span<const t_pessobject> inputs;
    std::span<const t_pessobject> functions;
    std::span<const t_pessobject> h24alarms;
    std::span<const t_pesspanelflag> flags;
};

struct PollingPeriods {  // seconds
    double global = 1.0;
    double input = 1.0;
    double output = 1.0;
};

struct Command {
    uint8_t id = 0;
    int object_kind = 0;
    int command_kind = 0;
    int object_id = 0;
    int command_value = 0;  // its bit 0 is the command bit
    std::string_view pin;
    PollingPeriods polling;
};

// The payload of `command`: each message carries its whole family as the
// tables hold it, with only the target's bit replaced. None for an id the
// gateway never sends.
std::optional<std::vector<uint8_t>> build_payload(const Command& command, const Tables& tables);

// ---- Decoders of the panel's messages --------------------------------------------------------

enum class Decoded {
    Whole,  // every item read
    Short,  // the payload ended early: the items beyond it were left as they were
    Empty,  // no payload
    NotHex,
};
// The payload's bytes: the hex text read up to `payloadlen` bytes (a shorter
// text reads as a shorter payload); none for an empty payload or a text that
// is not hex.
struct PayloadBytes {
    Decoded fault = Decoded::Whole;
    std::vector<uint8_t> bytes;
};
PayloadBytes payload_bytes(int payloadlen, std::string_view hex);

// Each fills the items whose bytes the payload holds.
struct ConnectionStart {
    bool serial_password = false;
    bool ethernet_password = false;
};
ConnectionStart connection_start(std::span<const uint8_t> payload);  // at least one byte
bool password_accepted(std::span<const uint8_t> payload);            // at least one byte

inline constexpr size_t kGlobalStatusBytes = 18;
inline constexpr size_t kInputStatusBytes = 160;
inline constexpr size_t kOutputStatusBytes = 13;
inline constexpr size_t kH24AlarmEnableBytes = 2;
inline constexpr size_t kLogRecordBytes = 12;

// Arrays of at least kAreas, kFunctions, kH24Alarms and kPanelFlags items.
Decoded global_status(std::span<const uint8_t> payload, std::span<t_pessobject> areas,
                      std::span<t_pessobject> functions, std::span<t_pessobject> h24alarms,
                      std::span<t_pesspanelflag> flags);
Decoded input_status(std::span<const uint8_t> payload, std::span<t_pessobject> inputs);
Decoded output_status(std::span<const uint8_t> payload, std::span<t_pessobject> outputs);
Decoded h24alarm_enable_status(std::span<const uint8_t> payload, std::span<t_pessobject> h24alarms);

// A log record's fields and its local date and time; Short leaves the record as it was.
struct LogDate {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};
Decoded log_record(std::span<const uint8_t> payload, t_pesslogrecord& record, LogDate& date);

// ---- Lines between the gateway and its children ---------------------------------------------

// "<tag>|<id, uppercase hex>|<length>|<payload>\n"; the link lines carry id -1 (FFFFFFFF).
std::string pipe_line(std::string_view tag, int32_t id, int length, std::string_view payload);

// ---- The panel PIN in log lines ---------------------------------------------------------------

// The one mask of the PIN: the payload of message 0x50, wherever a log line
// shows it, is replaced by stars of its length (its checksum too, which would
// give the digits' sum away). Other messages pass unchanged.
enum class Shown {
    Payload,  // a hex payload of message `id`
    Line,     // a pipe line "<tag>|<id>|<length>|<payload>"
    Frame,    // a frame in hex form, doubled or not
};
std::string masked(Shown shown, std::string_view text, uint8_t id = 0);

}  // namespace pess
