// The ECHOBUS datagram tables: what a command builds and what a received
// datagram decodes to, each as rows that can be held against the module
// manual line by line.
#include "echobus_codec.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "hex_text.h"
#include "textconv.h"
#include "whole_number.h"

namespace echobus {

namespace {

// Turns command texts into five-byte datagrams, and received bytes into records and event lines.
// On the way out, build_datagram picks a row of kBuildRows and build_row checks the texts and
// fills the bytes. On the way in, ListenerBuffer::feed cuts the byte stream into datagrams,
// decode_datagram matches one against kDecodeRows and fills its records, and event_lines words a
// single record for the pipe. The two payload functions convert analog values between a module's
// range and 0..255. ListenerBuffer alone keeps state between calls; faults come back as values and
// are not logged here.
bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
// The sizes are compared first because a string_view need not end in a null: strncasecmp then
// stays within both texts.
bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A decimal whole number within [low, high], nothing after it.
std::optional<int> number_in(std::string_view text, int low, int high) {
    const NumberRead read = whole_number(text, NumberRule::Strtol32NotEmpty);
    // The range is checked on the value as read, before the cast to int, so a number that is too
    // large is refused and not cut down.
    if (!read || read.value < low || read.value > high) return std::nullopt;
    return static_cast<int>(read.value);
}

// In a row, Any accepts every device. As the device of a command it stands for a text that is
// neither DIGITAL nor ANALOGIC, and then matches only the rows marked Any.
enum class Device { Digital, Analogic, Any };
enum class Shape { DigitalOut, AnalogSet, DigitalPoll, AnalogPoll, Zone, CrResponse };
struct BuildRow {
    std::string_view command;  // compared on its leading characters
    Device device;
    Shape shape;
    uint8_t start;
    uint8_t function;
};
// The first row whose command and device both fit is used. The two analog set rows build the same
// datagram, so NCMD and FORCE make no difference there. The 0 in the analog rows is a placeholder:
// build_row puts the port in that byte.
constexpr BuildRow kBuildRows[] = {
    {"ECHOBUS_NCMD", Device::Digital, Shape::DigitalOut, 0x55, 0x10},
    {"ECHOBUS_FORCE", Device::Digital, Shape::DigitalOut, 0x55, 0x22},
    {"ECHOBUS_NCMD", Device::Analogic, Shape::AnalogSet, 0xB7, 0},
    {"ECHOBUS_FORCE", Device::Analogic, Shape::AnalogSet, 0xB7, 0},
    {"ECHOBUS_POLLING", Device::Digital, Shape::DigitalPoll, 0x55, 0x21},
    {"ECHOBUS_POLLING", Device::Analogic, Shape::AnalogPoll, 0xB5, 0},
    {"ECHOBUS_ZONE", Device::Any, Shape::Zone, 0x55, 0x11},
    {"ECHOBUSCR_RESPONSE", Device::Any, Shape::CrResponse, 0x55, 0x46},
};

Built refuse(BuildFault fault) { return Built{fault, {}}; }

// Fills a local copy and returns it only when the texts the shape uses have passed; a refusal
// returns fresh zero bytes instead of a half-built datagram. Bytes that a shape does not set stay
// zero.
Built build_row(const BuildRow& row, std::string_view card_text, std::string_view port_text,
                std::string_view value_text) {
    Built out;
    out.bytes[0] = row.start;
    out.bytes[1] = row.function;
    // Read only by the shapes that call it, because a zone command carries its mode in the card
    // text, which would fail as a number.
    const auto card = [&] { return number_in(card_text, 0, 255); };
    switch (row.shape) {
        case Shape::DigitalOut: {
            const auto c = card();
            if (!c) return refuse(BuildFault::CardNumber);
            const auto port = number_in(port_text, 1, 8);
            if (!port) return refuse(BuildFault::PortNumber);
            const auto value = number_in(value_text, 0, 1);
            if (!value) return refuse(BuildFault::Value);
            out.bytes[2] = static_cast<uint8_t>(*c);
            // Byte 3 selects the port as a bit and byte 4 holds the same bit when the value is 1.
            // Port 3 gives mask 0x04, then 0x04 for on or 0x00 for off, so no bit outside the mask
            // is ever set.
            out.bytes[3] = static_cast<uint8_t>(1u << (*port - 1));
            out.bytes[4] = static_cast<uint8_t>(out.bytes[3] * *value);
            return out;
        }
        case Shape::AnalogSet:
        case Shape::AnalogPoll: {
            const auto c = card();
            if (!c) return refuse(BuildFault::CardNumber);
            const auto port = number_in(port_text, 1, 2);
            if (!port) return refuse(BuildFault::PortNumber);
            // The port replaces the row's function byte. Port 2 of card 7 set to 200 gives B7 02
            // 07 00 C8; the poll of that port gives B5 02 07 00 00.
            out.bytes[1] = static_cast<uint8_t>(*port);
            out.bytes[2] = static_cast<uint8_t>(*c);
            if (row.shape == Shape::AnalogSet) {
                const auto value = number_in(value_text, 0, 255);
                if (!value) return refuse(BuildFault::Payload);
                out.bytes[4] = static_cast<uint8_t>(*value);
            }
            return out;
        }
        case Shape::DigitalPoll:
        case Shape::CrResponse: {
            const auto c = card();
            if (!c) return refuse(BuildFault::CardNumber);
            out.bytes[2] = static_cast<uint8_t>(*c);
            return out;
        }
        case Shape::Zone: {
            // The zone rides on the port text and the mode on the card text.
            const auto zone = number_in(port_text, 0, 254);
            if (!zone) return refuse(BuildFault::ZoneNumber);
            // The mode is compared without regard to case, while the command and device texts must
            // match exactly. A forced zone 5 with value 1 gives 55 11 05 FF 01.
            if (equal_nocase(card_text, "ECHOBUSZONE_NCMD")) out.bytes[3] = 0x00;
            else if (equal_nocase(card_text, "ECHOBUSZONE_FORCE")) out.bytes[3] = 0xFF;
            else return refuse(BuildFault::ZoneMode);
            const auto value = number_in(value_text, 0, 1);
            if (!value) return refuse(BuildFault::Payload);
            out.bytes[2] = static_cast<uint8_t>(*zone);
            out.bytes[4] = static_cast<uint8_t>(*value);
            return out;
        }
    }
    // Each shape returns inside the switch, so this is reached only by a Shape value outside the
    // enum.
    return refuse(BuildFault::CommandType);
}

}  // namespace

// The command is matched on its beginning, so text after a known command word is ignored. The
// device must fit too, except for the rows marked Any, which take even an unknown device text.
Built build_datagram(std::string_view devicetype, std::string_view cardnumber, std::string_view commandtype,
                     std::string_view portnumber, std::string_view value) {
    const Device device = devicetype == "DIGITAL"    ? Device::Digital
                          : devicetype == "ANALOGIC" ? Device::Analogic
                                                     : Device::Any;
    // Separates the two refusals: ECHOBUS_POLLING with an unknown device is a DeviceType fault,
    // while a command that no row begins with is a CommandType fault.
    bool command_known = false;
    for (const BuildRow& row : kBuildRows) {
        if (!starts_with(commandtype, row.command)) continue;
        command_known = true;
        if (row.device == Device::Any || row.device == device) return build_row(row, cardnumber, portnumber, value);
    }
    return refuse(command_known ? BuildFault::DeviceType : BuildFault::CommandType);
}

// With no default case, a compiler that checks enum switches can point out a fault added without
// its word. None gives an empty text.
std::string_view build_fault_word(BuildFault fault) {
    switch (fault) {
        case BuildFault::CardNumber: return "Card Number";
        case BuildFault::PortNumber: return "Port Number";
        case BuildFault::Value: return "Value";
        case BuildFault::Payload: return "Payload";
        case BuildFault::ZoneNumber: return "Zone Number";
        case BuildFault::ZoneMode: return "Zone command mode";
        case BuildFault::DeviceType: return "device type";
        case BuildFault::CommandType: return "command type";
        case BuildFault::None: break;
    }
    return "";
}

// ---- Decoding -------------------------------------------------------------------------------

namespace {

enum class Fill {
    Bits8,         // for each bit n set in byte 3: port n+1, value bit n of byte 4
    Presence16,    // ports 1-8 bits of byte 3, ports 9-16 bits of byte 4
    CrRequest16,   // ports 1-8 and 9-16 both with the bits of byte 4
    PortValue,     // port byte 3, value byte 4
    Zone,          // card 20, zone byte 2, value byte 4; kind by byte 3
    Presence,      // device type 2, port 0
    PortZero,      // port 0
    AnalogFlag,    // port byte 3, value byte 4, flag byte 1
    AnalogPort,    // port byte 1
    AnalogStatus,  // port byte 1, first value byte 3, second byte 4
    AnalogSet,     // port byte 1, second value byte 4
};
struct DecodeRow {
    uint8_t start;
    int function;  // byte 1; -1 any (the analog frames carry the port or flag there)
    std::string_view name;
    int kind;
    Fill fill;
    int slots;
};
// No two rows can match the same datagram: the 0x55 rows differ in function, and the other start
// bytes occur once. decode_datagram relies on this, as its search does not stop at the first match
// and a later overlapping row would win.
constexpr DecodeRow kDecodeRows[] = {
    {0x55, 0x00, "Digital Module button simulation Response 85-0", 41, Fill::Bits8, 8},
    {0x55, 0x01, "Analogic/Digital Module presence Response 85-1", 44, Fill::Presence16, 16},
    {0x55, 0x02, "Digital Module outs forcing Response 85-2", 45, Fill::Bits8, 8},
    {0x55, 0x10, "Digital Module button simulation Request 85-16", 31, Fill::PortValue, 0},
    {0x55, 0x11, "Digital Module Zone datagram 85-17", 32, Fill::Zone, 0},
    {0x55, 0x21, "Analogic/Digital Module presence Request 85-33", 34, Fill::Presence, 0},
    {0x55, 0x22, "Digital Module outs forcing Request 85-34", 35, Fill::PortValue, 0},
    {0x55, 0x46, "Digital Module CR Response 85-70", 46, Fill::PortZero, 0},
    {0x55, 0x80, "Digital Module CR Request 85-128", 36, Fill::CrRequest16, 16},
    {0xB4, -1, "Analogic Module status Request 180", 37, Fill::AnalogFlag, 0},
    {0xB5, -1, "Analogic Module status Request 181", 38, Fill::AnalogPort, 0},
    {0xB6, -1, "Analogic Module status Response 182", 48, Fill::AnalogStatus, 1},
    {0xB7, -1, "Analogic Module set outputs Request 183", 31, Fill::AnalogSet, 0},
};

int bit(uint8_t byte, int n) { return (byte >> n) & 1; }

}  // namespace

// A datagram that no row matches, or a zone datagram with an unknown mode byte, comes back with an
// empty name and a count of 0. Callers can test either.
Decoded decode_datagram(const Datagram& d) {
    Decoded out;
    const DecodeRow* row = nullptr;
    for (const DecodeRow& r : kDecodeRows)
        if (r.start == d[0] && (r.function < 0 || r.function == d[1])) row = &r;
    if (row == nullptr) return out;

    Record base;
    base.DeviceType = d[0] == 0x55 ? 1 : 0;
    base.CardNumber = d[2];
    base.CommandType = row->kind;
    // The sixteen slots all start with the card and kind of the datagram and with port -1, so a
    // slot left unfilled still shows as empty by its port.
    for (Record& r : out.records) r = base;
    out.slots_scanned = row->slots;
    Record& first = out.records[0];
    // Holds for the kinds that fill only the first record; the bit kinds set their own count.
    int filled = 1;
    switch (row->fill) {
        // A record sits in the slot of its port and is not packed to the front. Mask 0x05 with
        // value 0x04 fills slot 0 (port 1, value 0) and slot 2 (port 3, value 1): the count is 2,
        // yet slot 1 is empty. Walk slots_scanned slots and skip port -1; do not walk count.
        case Fill::Bits8:
            filled = 0;
            for (int n = 0; n < 8; ++n) {
                if (bit(d[3], n) == 0) continue;
                out.records[n].PortNumber = n + 1;
                out.records[n].FBValue = bit(d[4], n);
                ++filled;
            }
            break;
        case Fill::Presence16:
        case Fill::CrRequest16:
            // One pass fills a port and its partner eight higher, whether its bit is set or not.
            // For a CR request with byte 4 at 0x02, ports 2 and 10 read 1 and the other fourteen
            // read 0.
            for (int n = 0; n < 8; ++n) {
                out.records[n].PortNumber = n + 1;
                out.records[n].FBValue = bit(row->fill == Fill::Presence16 ? d[3] : d[4], n);
                out.records[n + 8].PortNumber = n + 9;
                out.records[n + 8].FBValue = bit(d[4], n);
            }
            filled = 16;
            break;
        case Fill::PortValue:
            first.PortNumber = d[3];
            first.FBValue = d[4];
            break;
        case Fill::Zone:
            if (d[3] != 0x00 && d[3] != 0xFF) return Decoded{};
            // The mode byte decides the kind and overrides the row's. Byte 2 is a zone here, so
            // the card number taken from it above is replaced. 55 11 05 FF 01 gives kind 33, card
            // 20, zone 5, value 1.
            first.CommandType = d[3] == 0x00 ? 32 : 33;
            first.PortNumber = d[3];
            first.CardNumber = 20;
            first.ZoneNumber = d[2];
            first.FBValue = d[4];
            break;
        case Fill::Presence:
            first.DeviceType = 2;
            first.PortNumber = 0;
            break;
        case Fill::PortZero: first.PortNumber = 0; break;
        case Fill::AnalogFlag:
            first.PortNumber = d[3];
            first.FBValue = d[4];
            first.Flag = d[1];
            break;
        case Fill::AnalogPort: first.PortNumber = d[1]; break;
        // One record carries both values; event_lines later splits them into an input and an
        // output line. B6 02 07 40 80 gives card 7, port 2, FBValue 64 and SBValue 128.
        case Fill::AnalogStatus:
            first.PortNumber = d[1];
            first.FBValue = d[3];
            first.SBValue = d[4];
            break;
        case Fill::AnalogSet:
            first.PortNumber = d[1];
            first.SBValue = d[4];
            break;
    }
    // Set last, so that the early returns above leave the name empty.
    out.name = row->name;
    out.count = filled;
    return out;
}

namespace {

// The bar goes in once the text so far is not empty, so an empty first field would lose its
// separator. The calls here begin with a fixed device word; later fields may be empty.
std::string join(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) {
        if (!out.empty()) out += '|';
        out += f;
    }
    return out;
}
std::string num(int n) { return std::to_string(n); }

// A port of the 16-slot kinds: 1-8 the inputs, 9-16 the outputs.
std::optional<std::pair<int, const char*>> in_or_out(int port) {
    if (port >= 1 && port <= 8) return std::pair{port, "ECHOBUS_CHANNEL_IN"};
    // Outputs are renumbered from 1: port 9 becomes output 1 and port 16 output 8.
    if (port >= 9 && port <= 16) return std::pair{port - 8, "ECHOBUS_CHANNEL_OUT"};
    return std::nullopt;
}

}  // namespace

// Words one record at a time. Kind 36 on card 7, port 12, value 1 gives
// DIGITAL|7|REMOTECONTROL|4|ECHOBUS_CHANNEL_OUT|1. The kinds of the masters' other requests fall
// to the default and give nothing.
std::optional<EventLines> event_lines(const Record& r) {
    const std::string card = num(r.CardNumber);
    switch (r.CommandType) {
        case 36:
        case 44: {
            const auto side = in_or_out(r.PortNumber);
            if (!side) return std::nullopt;
            return EventLines{join({"DIGITAL", card, r.CommandType == 36 ? "REMOTECONTROL" : "PRESENCEREPLY",
                                    num(side->first), side->second, num(r.FBValue)}),
                              1};
        }
        // Unlike kinds 36 and 44, the port is not checked here: an unfilled slot would be worded
        // with port -1, so skip such slots before the call.
        case 41:
            return EventLines{
                join({"DIGITAL", card, "CMDOUTPUTREPLY", num(r.PortNumber), "ECHOBUS_CHANNEL_OUT", num(r.FBValue)}), 1};
        // A zone has no card, so that field is a fixed 0 and the zone number takes the place of
        // the port.
        case 42:
        case 43:
            return EventLines{join({"DIGITAL", "0", r.CommandType == 42 ? "CMDZONEREPLY" : "FORCEZONEREPLY",
                                    num(r.ZoneNumber), "ECHOBUS_CHANNEL_BOTH", num(r.FBValue)}),
                              1};
        case 45:
            return EventLines{
                join({"DIGITAL", card, "FORCEOUTPUTREPLY", num(r.PortNumber), "ECHOBUS_CHANNEL_OUT", num(r.FBValue)}),
                1};
        case 48:
            return EventLines{join({"ANALOGIC", card, "INPUTOUTPUTSTATUSREPLY", num(r.PortNumber),
                                    "ECHOBUS_CHANNEL_IN", num(r.FBValue)}) +
                                  "~" +
                                  join({"ANALOGIC", card, "INPUTOUTPUTSTATUSREPLY", num(r.PortNumber),
                                        "ECHOBUS_CHANNEL_OUT", num(r.SBValue)}),
                              2};
        default: return std::nullopt;
    }
}

// Without a tilde, index 1 returns the same text as index 0. Use the line count in EventLines to
// tell whether there is a second line, or the one line is handled twice.
std::optional<std::string> extract_payloadfrommultiple(std::string_view text, int index) {
    if (index != 0 && index != 1) return std::nullopt;
    const size_t tilde = text.find('~');
    if (tilde == std::string_view::npos) return std::string(text);
    return std::string(index == 0 ? text.substr(0, tilde) : text.substr(tilde + 1));
}

std::string hex_of(std::span<const uint8_t> bytes) { return hextext::text(bytes); }

// ---- Scale ----------------------------------------------------------------------------------

namespace {

// The view is copied into a string because the C conversion needs a terminated text. Infinity and
// NaN are refused, so the scale arithmetic starts from finite numbers.
std::optional<double> real(std::string_view text) {
    double value = 0;
    if (text.empty() || strtod_whole(std::string(text).c_str(), value) != 0 || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Limits {
    ScaleFault fault = ScaleFault::None;
    double start = 0, end = 0, value = 0;
};
// When several texts are unreadable, the first in the order start, end, value is the one reported.
// The numbers are filled in only when all three read.
Limits read_limits(std::string_view start, std::string_view end, std::string_view value) {
    Limits l;
    const auto s = real(start), e = real(end), v = real(value);
    if (!s) l.fault = ScaleFault::Start;
    else if (!e) l.fault = ScaleFault::End;
    else if (!v) l.fault = ScaleFault::Value;
    else l = Limits{ScaleFault::None, *s, *e, *v};
    return l;
}

}  // namespace

Scaled echobus_encode_payload(std::string_view start, std::string_view end, std::string_view value) {
    const Limits l = read_limits(start, end, value);
    if (l.fault != ScaleFault::None) return {l.fault, {}};
    const float span = static_cast<float>(l.end) - static_cast<float>(l.start);
    // Compared after the conversion to float, because the division below uses floats: limits such
    // as 16777216 and 16777217 become equal there and are refused too.
    if (span == 0.0f) return {ScaleFault::EqualLimits, {}};
    // With limits 10 and 30, a value of 15 gives 5 x 255 / 20 = 63.75, sent as 63. Reversed limits
    // work as well, since both signs turn.
    const float scaled = std::fabs((static_cast<float>(l.value) - static_cast<float>(l.start)) * 255.0f / span);
    // A value far outside the range gives a number no int holds; the module
    // takes 0..255 anyway, so clamp instead of overflowing the conversion.
    const float bounded = std::min(scaled, 2147483520.0f);
    // 2147483520 is the largest float below 2 to the 31st, so the bounded number fits the cast.
    // The result may still exceed 255; build_datagram refuses such a payload.
    return {ScaleFault::None, std::to_string(static_cast<int32_t>(bounded))};
}

// Equal limits are no fault here, as nothing is divided by the span: the result is the start. With
// limits 10 and 30, a value of 63 gives 14.94, so the 15 that encoded to 63 does not return
// exactly.
Scaled echobus_decode_payload(std::string_view start, std::string_view end, std::string_view value) {
    const Limits l = read_limits(start, end, value);
    if (l.fault != ScaleFault::None) return {l.fault, {}};
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", (l.end - l.start) * l.value / 255.0 + l.start);
    return {ScaleFault::None, text};
}

// ---- Listener buffer ------------------------------------------------------------------------

ListenerBuffer::Fed ListenerBuffer::feed(std::span<const uint8_t> bytes) {
    // Bytes held from one call count in the next. Three bytes of a datagram give no datagram and a
    // short_tail of 3; the last two then complete it and leave 0.
    Fed out;
    const auto starts = [](std::span<const uint8_t> from) {
        const bool start = std::find(std::begin(kStartBytes), std::end(kStartBytes), from[0]) != std::end(kStartBytes);
        return start ? gwframe::Cut::frame(kDatagramBytes) : gwframe::Cut::none();
    };
    const auto fed = reader_.feed(bytes, starts, [&](std::span<const uint8_t> frame) {
        Datagram d;
        // Fits because the frame length asked for above is the size of d; change the two together.
        std::copy(frame.begin(), frame.end(), d.begin());
        out.datagrams.push_back(d);
        return frame.size();
    });
    out.overflow = fed.overflow;
    // Only what may still begin a datagram stays: a start byte and what follows it.
    if (!fed.overflow) out.short_tail = static_cast<int>(reader_.held());
    return out;
}

// ---- Pipe lines -----------------------------------------------------------------------------

std::string listener_line(std::string_view event_line) { return "RECDGRAM|" + std::string(event_line) + "\n"; }

std::string speaker_line(std::string_view devicetype, std::string_view cardnumber, std::string_view commandtype,
                         std::string_view portnumber, std::string_view value) {
    std::string out = "SETVALUE";
    // The fields follow the parameter order of build_datagram. Each gets its bar even when empty,
    // so the later fields keep their places.
    for (std::string_view f : {devicetype, cardnumber, commandtype, portnumber, value}) {
        out += '|';
        out += f;
    }
    return out + "\n";
}

}  // namespace echobus
