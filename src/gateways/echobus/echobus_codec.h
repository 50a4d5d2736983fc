// The ECHOBUS I/O modules' 5-byte datagrams and the texts that carry them
// through the gateway's pipes. Pure: texts and bytes in, records out, no
// logging; the log-named wrappers in ECHOBUSutil map the faults to lines.
//
// Every datagram is exactly five bytes without checksum or escaping: a start
// byte (0x55 digital modules and zones, 0xB4..0xB7 analog modules), a
// function or port byte, a card or zone number, then mask and value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_reader.h"

namespace echobus {

inline constexpr size_t kDatagramBytes = 5;
inline constexpr int kCards = 256;
inline constexpr int kZones = 256;
inline constexpr int kRecordSlots = 16;
inline constexpr int kNoZone = 10;  // ZoneNumber of a datagram that is not a zone datagram
inline constexpr int kEmptySlot = -1;
inline constexpr uint8_t kStartBytes[] = {0x55, 0xB4, 0xB5, 0xB6, 0xB7};

using Datagram = std::array<uint8_t, kDatagramBytes>;

// ---- Building -------------------------------------------------------------------------------

// Which argument refused the build; each has its own log line.
enum class BuildFault { None, CardNumber, PortNumber, Value, Payload, ZoneNumber, ZoneMode, DeviceType, CommandType };
struct Built {
    BuildFault fault = BuildFault::None;
    Datagram bytes{};
};
// The datagram of a command (buildechobusdatagram): the texts as the speaker
// takes them from its pipe line.
Built build_datagram(std::string_view devicetype, std::string_view cardnumber, std::string_view commandtype,
                     std::string_view portnumber, std::string_view value);
// The word a fault's log line names ("Card Number", "Zone command mode" ...).
std::string_view build_fault_word(BuildFault fault);

// ---- Decoding -------------------------------------------------------------------------------

// t_echobusdata.
struct Record {
    int DeviceType = 0;  // 0 analog, 1 digital, 2 module presence request
    int CardNumber = 0;
    int ZoneNumber = kNoZone;
    int CommandType = 0;  // the kind code
    int PortNumber = kEmptySlot;
    int FBValue = 0;
    int SBValue = 0;
    int Flag = 0;
};
struct Decoded {
    std::string_view name;  // "Digital Module button simulation Response 85-0"; empty: no record
    std::array<Record, kRecordSlots> records{};
    int count = 0;          // records filled (slots whose port is not -1)
    int slots_scanned = 0;  // leading slots the listener reports from; 0 for the masters' requests
};
// buildechobusdatafromechobusdatagram.
Decoded decode_datagram(const Datagram& datagram);

// The event line(s) of one record (convert_echobuspayloadtohexstring): fields
// joined by "|", two lines joined by "~" for an analog status; none for a kind
// without lines.
struct EventLines {
    std::string text;
    int lines = 0;
};
std::optional<EventLines> event_lines(const Record& record);

// The part of `text` before (index 0) or after (index 1) its "~"; the whole
// text when it holds none; nothing for another index.
std::optional<std::string> extract_payloadfrommultiple(std::string_view text, int index);

// Two upper-case hexadecimal digits a byte.
std::string hex_of(std::span<const uint8_t> bytes);

// ---- Analog payload scale -------------------------------------------------------------------

enum class ScaleFault { None, Start, End, Value, EqualLimits };
struct Scaled {
    ScaleFault fault = ScaleFault::None;
    std::string text;
};
// A value within [start, end] to the module's 0..255: |value - start| x 255 / (end - start),
// its integer part. Equal limits are refused.
Scaled echobus_encode_payload(std::string_view start, std::string_view end, std::string_view value);
// The module's 0..255 back to the range: (end - start) x value / 255 + start, "%.2f".
Scaled echobus_decode_payload(std::string_view start, std::string_view end, std::string_view value);

// ---- The listener's receive buffer ----------------------------------------------------------

// Gathers the serial bytes into datagrams. Bytes before a start byte are
// dropped at once: kept, as first described, a line that never sends a start
// byte would fill the buffer and end the listener for good. The start
// bytes and the fixed length are the rules of the shared reader (frame_reader.h).
class ListenerBuffer {
public:
    static constexpr size_t kCapacity = 1024;
    struct Fed {
        std::vector<Datagram> datagrams;
        bool overflow = false;  // the bytes did not fit: the listener ends
        int short_tail = 0;     // bytes held after a start byte, awaiting the rest (the warning's length)
    };
    Fed feed(std::span<const uint8_t> bytes);
    size_t held() const { return reader_.held(); }

private:
    gwframe::StartFrameReader<kCapacity> reader_;
};

// ---- Pipe lines -----------------------------------------------------------------------------

// Listener to parent: "RECDGRAM|<event line>\n".
std::string listener_line(std::string_view event_line);
// Parent to speaker: "SETVALUE|DeviceType|CardNumber|CommandType|PortNumber|Value\n".
std::string speaker_line(std::string_view devicetype, std::string_view cardnumber, std::string_view commandtype,
                         std::string_view portnumber, std::string_view value);

}  // namespace echobus
