// The TECHNOLIFEdom datagrams and pipe texts (see technolifedom_codec.h).
#include "technolifedom_codec.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hex_text.h"
#include "whole_number.h"

namespace tldom {

// Translates between text arguments, five-byte datagrams, decoded records and pipe text. On the
// way out, build picks a row of the build table by command type, device type and address, checks
// the arguments that row uses and fills the bytes. On the way in, decode matches a datagram to a
// row of the decode table and fills one, eight or sixteen records; text_of then turns a record
// into pipe fields, and part_of splits a text that holds two. The payload conversions at the end
// stand apart from the tables. Faults come back as values and nothing is logged here; the tables
// are constant, so no call depends on an earlier one.
bool is_start_byte(uint8_t byte) {
    for (const uint8_t s : kStartBytes)
        if (s == byte) return true;
    return false;
}

std::string hex_of(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

// ---- Numbers in text -------------------------------------------------------------------------

std::optional<double> leading_number(std::string_view text) {
    // strtod needs a NUL-terminated string, which a string_view does not promise, hence the copy.
    // Its decimal separator follows the process's C locale.
    const std::string copy(text);
    char* end = nullptr;
    // Whatever follows the number is ignored: "21.5C" gives 21.5. With no number at the front,
    // `end` stays at the start of the copy, the loop has nothing to scan and the result is empty.
    const double v = std::strtod(copy.c_str(), &end);
    // strtod also reads "nan" and "inf", which carry no digit.
    for (const char* p = copy.c_str(); p < end; ++p)
        if (*p >= '0' && *p <= '9') return v;
    return std::nullopt;
}

// The strict counterpart of leading_number: the number must reach the end of the text, so "21.5C"
// is refused while "21.5" passes. Fractions are allowed, despite the name.
std::optional<double> whole_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    // The three tests refuse text without a number, text with a tail, and "nan", "inf" or a value
    // too large for a double, which strtod returns as infinity.
    if (end == copy.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {

// Both limits are inclusive. Text that does not read as a number and a number out of range give
// the same empty result, so callers report one fault for both.
std::optional<int64_t> whole(std::string_view text, int64_t low, int64_t high) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < low || n.value > high) return std::nullopt;
    return n.value;
}

// Nearest whole number, halves to even, whatever rounding mode the process runs in.
int rounded(float v) {
    // The rounding mode is state shared with other floating-point code in the thread, so it is
    // saved here and put back before returning. Under FE_TONEAREST 2.5 becomes 2 and 3.5 becomes
    // 4.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const float r = std::nearbyint(v);
    std::fesetround(saved);
    return static_cast<int>(r);
}

}  // namespace

// ---- The build table -------------------------------------------------------------------------

namespace {

// Which device-type argument a row takes.
enum class Kind : uint8_t { Digital, Analogic, Any, ModeAddress };
// Where a byte comes from.
enum class Src : uint8_t {
    Fixed,         // the row's constant
    Device,        // the device number, 0 to 255
    // Yields the same byte as Device. It is a source of its own so that build can tell a zone row
    // and report a bad number as a zone number.
    Zone,          // the device-number argument as a zone, 0 to 255
    Channel,       // the channel, 0 to 255
    ChannelPlus16, // the channel plus 16, kept to 8 bits
    Mask,          // bit (channel - 1) of a digital card, 0 beyond channel 8
    MaskValue,     // the mask times the value, truncated
    AddressHigh,   // the property address div 256
    AddressLow,    // the property address mod 256
    ModeAddress,   // the device-type argument as a number 0 to 255
    Value,         // the value, rounded
    ValueToOne,    // the value, rounded, above 1 taken as 1
    ColourHigh,    // the colour div 256
    ColourLow,     // the colour mod 256
};
// One byte of a build row: `fixed` has a meaning only together with Src::Fixed and is 0 for the
// other sources.
struct Byte {
    Src src;
    uint8_t fixed = 0;
};
constexpr Byte k(uint8_t v) { return {Src::Fixed, v}; }
constexpr Byte s(Src src) { return {src, 0}; }

// Which property addresses a row takes.
enum class Address : uint8_t { NotRead, Below256, From256, Below256Checked, From256To65535 };
// What the value (payload) must be.
enum class ValueRule : uint8_t { NotRead, ZeroToOne, Byte, Colour };

// One datagram form. b0 is a constant in each row, while b1 to b4 name their sources. A source
// used here also decides which arguments get checked, so adding Channel to a row makes its channel
// argument mandatory.
struct BuildRow {
    std::string_view command;
    Kind kind;
    Address address;
    uint8_t b0;
    Byte b1, b2, b3, b4;
    ValueRule value;
    BuildInfo info = BuildInfo::None;
};

// clang-format off
constexpr BuildRow kBuildRows[] = {
    //  command type                         device type       address                    b0    b1                    b2               b3                    b4                   value
    {"TECHNOLIFEdom_NCMD",                Kind::Digital,     Address::NotRead,         0x55, k(0x10),              s(Src::Device),  s(Src::Mask),         s(Src::MaskValue),   ValueRule::ZeroToOne},
    {"TECHNOLIFEdom_NCMD",                Kind::Analogic,    Address::NotRead,         0xB7, s(Src::Channel),      s(Src::Device),  k(0x00),              s(Src::Value),       ValueRule::Byte},
    {"TECHNOLIFEdom_FORCE",               Kind::Digital,     Address::NotRead,         0x55, k(0x22),              s(Src::Device),  s(Src::Mask),         s(Src::MaskValue),   ValueRule::ZeroToOne},
    {"TECHNOLIFEdom_FORCE",               Kind::Analogic,    Address::NotRead,         0xB7, s(Src::Channel),      s(Src::Device),  k(0x00),              s(Src::Value),       ValueRule::Byte},
    {"TECHNOLIFEdom_POLLING",             Kind::Digital,     Address::NotRead,         0x55, k(0x21),              s(Src::Device),  k(0x00),              k(0x00),             ValueRule::NotRead},
    {"TECHNOLIFEdom_POLLING",             Kind::Analogic,    Address::NotRead,         0xB5, s(Src::Channel),      s(Src::Device),  k(0x00),              k(0x00),             ValueRule::NotRead},
    {"TECHNOLIFEdom_PROPERTY_GETVALUE",   Kind::Any,         Address::Below256,        0x77, k(0x00),              s(Src::Device),  s(Src::AddressLow),   k(0x00),             ValueRule::NotRead},
    {"TECHNOLIFEdom_PROPERTY_GETVALUE",   Kind::Any,         Address::From256,         0x78, s(Src::AddressHigh),  s(Src::Device),  s(Src::AddressLow),   k(0x00),             ValueRule::NotRead},
    {"TECHNOLIFEdom_PROPERTY_SETVALUE",   Kind::Any,         Address::Below256Checked, 0xAA, k(0x00),              s(Src::Device),  s(Src::AddressLow),   s(Src::Value),       ValueRule::Byte},
    {"TECHNOLIFEdom_PROPERTY_SETVALUE",   Kind::Any,         Address::From256To65535,  0xAB, s(Src::AddressHigh),  s(Src::Device),  s(Src::AddressLow),   s(Src::Value),       ValueRule::Byte},
    {"TECHNOLIFEdom_ZONE_NCMD",           Kind::Any,         Address::NotRead,         0x55, k(0x11),              s(Src::Zone),    k(0x00),              s(Src::Value),       ValueRule::ZeroToOne},
    {"TECHNOLIFEdom_ZONE_FORCE",          Kind::Any,         Address::NotRead,         0x55, k(0x11),              s(Src::Zone),    k(0xFF),              s(Src::Value),       ValueRule::ZeroToOne},
    {"TECHNOLIFEdom_CR_RESPONSE",         Kind::Any,         Address::NotRead,         0x55, k(0x46),              s(Src::Device),  k(0x00),              k(0x00),             ValueRule::NotRead},
    {"TECHNOLIFEdom_SETPOINT_SETVALUE",   Kind::Any,         Address::NotRead,         0xAA, k(0x01),              s(Src::Device),  k(0x00),              s(Src::Value),       ValueRule::Byte},
    {"TECHNOLIFEdom_THERMOMODE_SETVALUE", Kind::ModeAddress, Address::NotRead,         0xAA, k(0x00),              s(Src::Device),  s(Src::ModeAddress),  s(Src::Value),       ValueRule::Byte},
    {"TECHNOLIFEdom_THERMOMODE_GETVALUE", Kind::ModeAddress, Address::NotRead,         0x77, k(0x00),              s(Src::Device),  s(Src::ModeAddress),  k(0x00),             ValueRule::NotRead},
    {"TECHNOLIFEdom_DIMMERONOFF",         Kind::Any,         Address::NotRead,         0xB8, s(Src::ChannelPlus16),s(Src::Device),  k(0x00),              s(Src::ValueToOne),  ValueRule::Byte},
    {"TECHNOLIFEdom_RGB_SETVALUE",        Kind::Any,         Address::NotRead,         0xAC, s(Src::Channel),      s(Src::Device),  s(Src::ColourHigh),   s(Src::ColourLow),   ValueRule::Colour, BuildInfo::RgbCommand},
    {"TECHNOLIFEdom_ZONE_RGB",            Kind::Any,         Address::NotRead,         0xAE, k(0x00),              s(Src::Zone),    s(Src::ColourHigh),   s(Src::ColourLow),   ValueRule::Colour, BuildInfo::RgbZone},
    {"TECHNOLIFEdom_RGB_GETVALUE",        Kind::Any,         Address::NotRead,         0xAD, s(Src::Channel),      s(Src::Device),  k(0x00),              k(0x00),             ValueRule::NotRead},
};
// clang-format on

bool uses(const BuildRow& row, Src src) {
    // b0 is left out because it is a plain constant and has no source.
    return row.b1.src == src || row.b2.src == src || row.b3.src == src || row.b4.src == src;
}
// MaskValue is not listed: the rows that use it also use Mask. A row with MaskValue alone would
// skip the channel check and build with channel 0, that is with an empty mask.
bool uses_channel(const BuildRow& row) {
    return uses(row, Src::Channel) || uses(row, Src::ChannelPlus16) || uses(row, Src::Mask);
}

// The row of a command type and device type, or the fault that refuses them.
const BuildRow* find_row(const BuildArgs& args, int64_t address, bool address_read, Built& out) {
    // Separates the two refusals: a command type found in no row, and one whose rows all turned
    // down the device type.
    bool command_known = false;
    for (const BuildRow& row : kBuildRows) {
        if (row.command != args.command_type) continue;
        command_known = true;
        // The comparison is exact, case included. Rows of kind Any and ModeAddress pass both tests
        // whatever the device type says.
        if (row.kind == Kind::Digital && args.device_type != "DIGITAL") continue;
        if (row.kind == Kind::Analogic && args.device_type != "ANALOGIC") continue;
        // Chooses between the one-byte and the paged row: address 44 takes the row below 256,
        // address 300 the row from 256. With an unreadable address the test is skipped and the
        // first row of the command is returned; build then refuses the address itself.
        if (row.address != Address::NotRead && address_read) {
            const bool below = address < 256;
            if ((row.address == Address::Below256 || row.address == Address::Below256Checked) != below) continue;
        }
        return &row;
    }
    // Reports the argument that was to blame, so the log line quotes the device type only if the
    // command type was recognised.
    out.fault = command_known ? BuildFault::UnknownDevice : BuildFault::UnknownCommand;
    out.refused = command_known ? args.device_type : args.command_type;
    return nullptr;
}

}  // namespace

// The two faults that find_row raises get an empty label; the caller words those itself.
std::string_view argument_label(BuildFault fault) {
    switch (fault) {
        case BuildFault::DeviceNumber: return "Device Number";
        case BuildFault::ChannelNumber: return "Channel Number";
        case BuildFault::Value: return "Value";
        case BuildFault::Payload: return "Payload";
        case BuildFault::ZoneNumber: return "Zone Number";
        case BuildFault::PropertyAddress: return "Property Address";
        case BuildFault::DeviceType: return "Device Type";
        default: return "";
    }
}

// Checks run in a fixed order (row, device, mode address, channel, property address, value) and
// the first failure is the one reported. The bytes are filled only after all have passed. Example:
// TECHNOLIFEdom_NCMD, DIGITAL, device 5, channel 3, payload "1" gives 55 10 05 04 04.
Built build(const BuildArgs& args) {
    Built out;
    // The address decides between the one-byte and the paged form, so it is
    // read before the row is chosen; only the rows that take it check it.
    const NumberRead address_read = whole_number(args.property_address, NumberRule::Strtol32NotEmpty);
    const BuildRow* row = find_row(args, address_read.value, address_read.ok(), out);
    if (row == nullptr) return out;
    // Captures `out` by reference and returns a copy of it, so each check can end build in a
    // single statement.
    auto refuse = [&](BuildFault fault, std::string_view text) {
        out.fault = fault;
        out.refused = text;
        return out;
    };

    int device = 0;
    // Affects only which fault is reported; a zone and a device number are read from the same
    // argument and have the same range.
    const bool zone = uses(*row, Src::Zone);
    if (const auto n = whole(args.device_number, 0, 255))
        device = static_cast<int>(*n);
    else
        return refuse(zone ? BuildFault::ZoneNumber : BuildFault::DeviceNumber, args.device_number);

    int mode_address = 0;
    // For the two thermostat mode commands the device-type argument is no type at all but a
    // register number. Device type "8", device 12 and payload "3" with
    // TECHNOLIFEdom_THERMOMODE_SETVALUE give AA 00 0C 08 03.
    if (row->kind == Kind::ModeAddress) {
        const auto n = whole(args.device_type, 0, 255);
        if (!n) return refuse(BuildFault::DeviceType, args.device_type);
        mode_address = static_cast<int>(*n);
    }

    int channel = 0;
    // A row without a channel byte never looks at the argument, so a digital polling command is
    // built even if its channel text is empty or unreadable.
    if (uses_channel(*row)) {
        const auto n = whole(args.channel_number, 0, 255);
        if (!n) return refuse(BuildFault::ChannelNumber, args.channel_number);
        channel = static_cast<int>(*n);
    }

    int64_t address = 0;
    if (row->address != Address::NotRead) {
        // The address was read before the row was chosen, but its failure counts only now, since
        // rows that do not take an address must not be refused for it.
        if (!address_read) return refuse(BuildFault::PropertyAddress, args.property_address);
        address = address_read.value;
        // Only the lower limit is tested: find_row has already sent addresses from 256 up to the
        // paged row.
        if (row->address == Address::Below256Checked && address < 0)
            return refuse(BuildFault::PropertyAddress, args.property_address);
        // The paged form has two bytes for the address, so 65535 is the highest it can carry. The
        // lower limit of 256 comes from find_row.
        if (row->address == Address::From256To65535 && address > 65535)
            return refuse(BuildFault::PropertyAddress, args.property_address);
    }

    float value = 0.0f;
    unsigned colour = 0;
    switch (row->value) {
        case ValueRule::NotRead: break;
        case ValueRule::ZeroToOne:
        case ValueRule::Byte: {
            // Fractions pass here and are dealt with when the byte is made; "127.5" is a valid
            // value for a Byte row.
            const auto v = whole_decimal(args.payload);
            const double high = row->value == ValueRule::ZeroToOne ? 1.0 : 255.0;
            if (!v || !(*v >= 0.0 && *v <= high)) return refuse(BuildFault::Value, args.payload);
            value = static_cast<float>(*v);
            break;
        }
        case ValueRule::Colour: {
            // The colour must already be in its 16-bit form, as it is split over two bytes below.
            const auto c = whole(args.payload, 0, 65535);
            if (!c) return refuse(BuildFault::Payload, args.payload);
            colour = static_cast<unsigned>(*c);
            break;
        }
    }

    // Channel 1 is bit 0 and channel 8 is bit 7, so channel 3 gives 4. Channel 0 and those from 9
    // to 255 pass the range check but select no bit.
    const uint8_t mask = channel >= 1 && channel <= 8 ? static_cast<uint8_t>(1u << (channel - 1)) : 0;
    // Turns a row's source into its byte. It relies on the range checks above, which have already
    // limited the device, channel, mode address, value and colour to what the casts can hold.
    auto byte_of = [&](const Byte& b) -> uint8_t {
        switch (b.src) {
            case Src::Fixed: return b.fixed;
            case Src::Device:
            case Src::Zone: return static_cast<uint8_t>(device);
            case Src::Channel: return static_cast<uint8_t>(channel);
            // Channel 1 becomes 17. The mask wraps high channels: 250 plus 16 is 266, which is
            // sent as 10.
            case Src::ChannelPlus16: return static_cast<uint8_t>((channel + 16) & 0xFF);
            case Src::Mask: return mask;
            // With value 1 this repeats the mask, with value 0 it is 0. The mask byte beside it
            // says which output is meant, this one the state it should take: channel 3 on is 04
            // 04, channel 3 off is 04 00.
            case Src::MaskValue: return static_cast<uint8_t>(static_cast<int>(static_cast<float>(mask) * value));
            // Address 300 gives 1 here and 44 in AddressLow; decode joins them again as 1 * 256 +
            // 44.
            case Src::AddressHigh: return static_cast<uint8_t>((static_cast<uint64_t>(address) >> 8) & 0xFF);
            case Src::AddressLow: return static_cast<uint8_t>(static_cast<uint64_t>(address) & 0xFF);
            case Src::ModeAddress: return static_cast<uint8_t>(mode_address);
            // Halves go to the even neighbour, so 127.5 is sent as 128 and 126.5 as 126.
            case Src::Value: return static_cast<uint8_t>(rounded(value));
            // Turns a level into on or off: 80 becomes 1, while 0.5 rounds to 0 and stays off.
            case Src::ValueToOne: return static_cast<uint8_t>(rounded(value) > 1 ? 1 : rounded(value));
            case Src::ColourHigh: return static_cast<uint8_t>(colour >> 8);
            case Src::ColourLow: return static_cast<uint8_t>(colour & 0xFF);
        }
        return 0;
    };
    // The position in the list is the position on the bus; decode reads the same order, with the
    // device or zone number in the third byte.
    out.bytes = {row->b0, byte_of(row->b1), byte_of(row->b2), byte_of(row->b3), byte_of(row->b4)};
    out.info = row->info;
    out.colour = colour;
    return out;
}

// ---- The decode table ------------------------------------------------------------------------

namespace {

// Decides how many records decode fills and from which bytes; the other columns of a row matter
// mainly for One and Zone.
enum class Shape : uint8_t {
    One,          // one record
    Bits8,        // eight bit records from b4
    Bits16,       // sixteen bit records, 1 to 8 from b3, 9 to 16 from b4
    Bits16Remote, // as Bits16, the first record carrying the remote-control code
    Zone,         // one zone record
    Empty,        // one record with every field 0, no line
};
// An extra condition on the fourth byte, for datagrams whose first two bytes are not enough to
// tell their meaning.
enum class B3 : uint8_t { Any, ModeAddress, NotModeAddress, Is00, IsFF };
// Where the channel number comes from: the row's constant, a byte taken as it is, or one of two
// channels chosen by comparing the fourth byte.
enum class Chan : uint8_t { Fixed, B1, B3, ModeByB3, MemoryByB3 };
enum class Addr : uint8_t { None, B3, Paged };
enum class Val : uint8_t { None, B3, B4 };

// One kind of incoming datagram: b0, the inclusive b1 range and b3 select the row, the rest say
// how to fill the record. `fixed_channel` is read only with Chan::Fixed, and `code` is the command
// type that text_of later looks up.
struct DecodeRow {
    uint8_t b0;
    uint8_t b1_low, b1_high;
    B3 b3;
    std::string_view description;
    Shape shape;
    int device_type;
    int code;
    Chan channel;
    int fixed_channel;
    Addr address;
    Val fb, sb;
    bool flag_b1 = false;
};

constexpr int kAnalogic = 0, kDigital = 1, kEither = 2;

// clang-format off
constexpr DecodeRow kDecodeRows[] = {
    // b0   b1 from..to   b3                  description                                                                     shape                device     code chan            fixed address     FB       SB
    {0x33, 0x00, 0x00, B3::ModeAddress,    "Analogic Module Thermostat Mode Setting/Status Response 51-0",                 Shape::One,          kAnalogic, 58, Chan::ModeByB3,   0, Addr::B3,    Val::B4,  Val::None},
    {0x33, 0x00, 0x00, B3::NotModeAddress, "Memory read/write response 51-0",                                              Shape::One,          kAnalogic, 62, Chan::MemoryByB3, 0, Addr::B3,    Val::B4,  Val::None},
    {0x33, 0x01, 0x01, B3::Any,            "Analogic Module Thermostat SetPoint Setting Response 51-1",                    Shape::One,          kAnalogic, 54, Chan::Fixed,      1, Addr::B3,    Val::B4,  Val::None},
    {0x33, 0x02, 0xFF, B3::Any,            "Read Write Memory Address Response 51",                                        Shape::One,          kAnalogic, 62, Chan::Fixed,      1, Addr::B3,    Val::B4,  Val::None},
    {0x34, 0x00, 0xFF, B3::Any,            "Read Write Memory Address Response 52  with memory page management",           Shape::One,          kAnalogic, 62, Chan::Fixed,      1, Addr::Paged, Val::B4,  Val::None},
    {0x3C, 0x00, 0xFF, B3::Any,            "RGB Command Response 60",                                                      Shape::One,          kAnalogic, 64, Chan::B1,         0, Addr::None,  Val::B3,  Val::B4},
    {0x55, 0x00, 0x00, B3::Any,            "Digital Module Normal Command/Temporized Out Status Response 85-0",            Shape::Bits8,        kDigital,  41, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x01, 0x01, B3::Any,            "Analogic/Digital Module presence Response 85-1",                               Shape::Bits16,       kDigital,  44, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x02, 0x02, B3::Any,            "Digital Module outs forcing Response 85-2",                                    Shape::Bits8,        kDigital,  45, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x09, 0x09, B3::Any,            "Digital Module outs command from alarm in  Response 85-9",                     Shape::Bits8,        kDigital,  45, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x0E, 0x0E, B3::Any,            "Digital module TTOUCH28 status Response 85-14",                                Shape::Bits16,       kDigital,  44, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x10, 0x10, B3::Any,            "Digital Module normal command Request 85-16",                                  Shape::One,          kDigital,  31, Chan::B3,         0, Addr::None,  Val::B4,  Val::None},
    {0x55, 0x11, 0x11, B3::Is00,           "Digital Module Zone datagram 85-17",                                           Shape::Zone,         kDigital,  32, Chan::Fixed,      0, Addr::None,  Val::B4,  Val::None},
    {0x55, 0x11, 0x11, B3::IsFF,           "Digital Module Zone datagram 85-17",                                           Shape::Zone,         kDigital,  33, Chan::Fixed,    255, Addr::None,  Val::B4,  Val::None},
    {0x55, 0x21, 0x21, B3::Any,            "Analogic/Digital Module presence Request 85-33",                               Shape::One,          kEither,   34, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x22, 0x22, B3::Any,            "Digital Module outs forcing Request 85-34",                                    Shape::One,          kDigital,  35, Chan::B3,         0, Addr::None,  Val::B4,  Val::None},
    {0x55, 0x46, 0x46, B3::Any,            "Digital Module CR Response 85-70",                                             Shape::One,          kDigital,  46, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0x80, 0x80, B3::Any,            "Digital Module CR Request 85-128",                                             Shape::Bits16Remote, kDigital,  44, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x55, 0xF0, 0xF0, B3::Any,            "Digital module TBD5IS status Response 85-240",                                 Shape::Bits16,       kDigital,  44, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0x77, 0x00, 0xFF, B3::Any,            "Analogic Module Thermostat Mode status Request 119",                           Shape::One,          kAnalogic, 55, Chan::ModeByB3,   0, Addr::None,  Val::B4,  Val::None},
    {0x78, 0x00, 0xFF, B3::Any,            "Memory Read Request 120 with memory page management",                          Shape::One,          kAnalogic, 61, Chan::Fixed,      1, Addr::Paged, Val::B4,  Val::None},
    {0xAA, 0x00, 0x00, B3::Any,            "Analogic Module Thermostat Mode set Request 170-0",                            Shape::One,          kAnalogic, 57, Chan::ModeByB3,   0, Addr::None,  Val::B4,  Val::None},
    {0xAA, 0x01, 0x01, B3::Any,            "Analogic Module set point set Request 170-1",                                  Shape::One,          kAnalogic, 53, Chan::Fixed,     -1, Addr::None,  Val::B3,  Val::B4},
    {0xAA, 0x02, 0xFF, B3::Any,            "Write memory set Request 170-0",                                               Shape::One,          kAnalogic, 63, Chan::Fixed,      1, Addr::B3,    Val::B4,  Val::None},
    {0xAB, 0x00, 0xFF, B3::Any,            "Write memory set Request 171 with memory page management",                     Shape::One,          kAnalogic, 63, Chan::Fixed,      1, Addr::Paged, Val::B4,  Val::None},
    {0xAC, 0x00, 0xFF, B3::Any,            "RGB Command 172",                                                              Shape::One,          kAnalogic, 65, Chan::B1,         0, Addr::None,  Val::B3,  Val::B4},
    {0xAD, 0x00, 0xFF, B3::Any,            "RGB Module GetValue Request 173",                                              Shape::One,          kAnalogic, 70, Chan::B1,         0, Addr::None,  Val::None, Val::None},
    {0xB4, 0x00, 0xFF, B3::Any,            "Analogic Module status Request 180",                                           Shape::One,          kAnalogic, 37, Chan::B3,         0, Addr::None,  Val::B4,  Val::None, true},
    {0xB5, 0x04, 0x04, B3::Any,            "Analogic Module TBTERM1 setpoint status Request 181-4",                        Shape::One,          kAnalogic, 51, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0xB5, 0x08, 0x08, B3::Any,            "Analogic Module TTOUCH28 setpoint status Request 181-8",                       Shape::One,          kAnalogic, 51, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0xB5, 0x00, 0xFF, B3::Any,            "Analogic Module status Request 181",                                           Shape::One,          kAnalogic, 38, Chan::B1,         0, Addr::None,  Val::None, Val::None},
    {0xB6, 0x00, 0xFF, B3::Any,            "Analogic Module status BINARY Response  || value setting Response 182",       Shape::One,          kAnalogic, 48, Chan::B1,         0, Addr::None,  Val::B3,  Val::B4},
    {0xB7, 0x00, 0xFF, B3::Any,            "Analogic Module set outputs Request 183",                                      Shape::One,          kAnalogic, 31, Chan::B1,         0, Addr::None,  Val::B4,  Val::None},
    {0xB8, 0x00, 0x0F, B3::Any,            "Analogic Module set/reset outputs Response 184",                               Shape::One,          kAnalogic, 60, Chan::B1,         0, Addr::None,  Val::B4,  Val::None},
    {0xB8, 0x10, 0xFF, B3::Any,            "",                                                                             Shape::Empty,        0,          0, Chan::Fixed,      0, Addr::None,  Val::None, Val::None},
    {0xBB, 0x04, 0x04, B3::Any,            "Analogic Module SetPoint status TBTERM1 Response 187-4",                       Shape::One,          kAnalogic, 52, Chan::B1,         0, Addr::None,  Val::B3,  Val::B4},
    {0xBB, 0x08, 0x08, B3::Any,            "Analogic Module SetPoint status TTOUCH28 Response 187-8",                      Shape::One,          kAnalogic, 52, Chan::B1,         0, Addr::None,  Val::B3,  Val::B4},
    {0xBB, 0x00, 0xFF, B3::Any,            "Analogic Module Status BCD Response 187",                                      Shape::One,          kAnalogic, 50, Chan::B1,         0, Addr::None,  Val::B3,  Val::B4},
};
// clang-format on

bool b3_matches(B3 rule, uint8_t b3) {
    switch (rule) {
        case B3::Any: return true;
        // This and the next rule are exact opposites, so a datagram starting 33 00 always finds
        // one of its two rows.
        case B3::ModeAddress: return b3 == 8 || b3 == 9;
        case B3::NotModeAddress: return b3 != 8 && b3 != 9;
        case B3::Is00: return b3 == 0x00;
        case B3::IsFF: return b3 == 0xFF;
    }
    return false;
}

// B5 04 therefore takes the TBTERM1 row and B5 05 the general one behind it; a wide row moved to
// the front would hide the narrow ones. A datagram can also match nothing: 55 11 needs 00 or FF as
// its fourth byte.
const DecodeRow* decode_row(const Datagram& d) {
    // The rows of one b0 are ordered from the narrowest b1 to the widest: the first match wins.
    for (const DecodeRow& row : kDecodeRows)
        if (row.b0 == d[0] && d[1] >= row.b1_low && d[1] <= row.b1_high && b3_matches(row.b3, d[3])) return &row;
    return nullptr;
}

// The bytes are unsigned, so a value is 0 to 255 and never negative.
int32_t value_of(Val v, const Datagram& d) {
    switch (v) {
        case Val::None: return 0;
        case Val::B3: return d[3];
        case Val::B4: return d[4];
    }
    return 0;
}

}  // namespace

// An unknown datagram returns at once with `known` not set by this function, so callers must test
// it before using the records. The count is set here only for the bit shapes; the other known
// shapes leave it at the value Decoded starts with.
Decoded decode(const Datagram& d) {
    Decoded out;
    const DecodeRow* row = decode_row(d);
    if (row == nullptr) return out;
    out.known = true;
    out.description = row->description;
    out.paged_memory_response = d[0] == 0x34;
    t_technolifedomdata& first = out.records[0];
    switch (row->shape) {
        // The datagram is recognised, so it is no error, but its record has command type 0, for
        // which text_of has no row.
        case Shape::Empty:
            first = t_technolifedomdata{};
            first.ZoneNumber = 0;
            return out;
        case Shape::Bits8:
        case Shape::Bits16:
        case Shape::Bits16Remote: {
            const int n = row->shape == Shape::Bits8 ? 8 : 16;
            for (int i = 0; i < n; ++i) {
                t_technolifedomdata& r = out.records[static_cast<size_t>(i)];
                r = t_technolifedomdata{};
                r.DeviceType = kDigital;
                r.DeviceNumber = d[2];
                r.CommandType = row->code;
                r.ChannelNumber = i + 1;
                // With sixteen bits the fourth byte serves channels 1 to 8 and the fifth channels
                // 9 to 16. For 55 01 05 03 81, device 5 has channels 1, 2, 9 and 16 on.
                const uint8_t bits = row->shape == Shape::Bits8 ? d[4] : (i < 8 ? d[3] : d[4]);
                // The lowest bit belongs to the lowest channel, the same order as the mask in
                // build. The remainder restarts the bit position at 0 for channel 9.
                r.FBValue = (bits >> (i % 8)) & 1;
            }
            // Has to follow the loop, which gives each record the row's code. Only channel 1 is
            // changed; text_of reports it as REMOTECONTROL and the other fifteen as PRESENCEREPLY.
            if (row->shape == Shape::Bits16Remote) first.CommandType = 36;
            out.count = n;
            out.bit_count = n;
            return out;
        }
        case Shape::Zone:
        case Shape::One: break;
    }
    first = t_technolifedomdata{};
    first.DeviceType = row->device_type;
    // In a zone datagram the third byte is the zone, so it goes to ZoneNumber and the device
    // number is set to -1.
    first.DeviceNumber = row->shape == Shape::Zone ? -1 : d[2];
    if (row->shape == Shape::Zone) first.ZoneNumber = d[2];
    first.CommandType = row->code;
    switch (row->channel) {
        case Chan::Fixed: first.ChannelNumber = row->fixed_channel; break;
        case Chan::B1: first.ChannelNumber = d[1]; break;
        case Chan::B3: first.ChannelNumber = d[3]; break;
        // Only 9 selects channel 2. The 0x77 and 0xAA rows accept other values in this byte too,
        // and those fall to channel 1.
        case Chan::ModeByB3: first.ChannelNumber = d[3] == 9 ? 2 : 1; break;
        // The border lies between 25, still channel 1, and 26, already channel 2.
        case Chan::MemoryByB3: first.ChannelNumber = d[3] < 26 ? 1 : 2; break;
    }
    switch (row->address) {
        case Addr::None: break;
        case Addr::B3: first.PropertyAddress = d[3]; break;
        // Undoes the split made by build: second byte 1 and fourth byte 44 give address 300.
        case Addr::Paged: first.PropertyAddress = d[1] * 256 + d[3]; break;
    }
    first.FBValue = value_of(row->fb, d);
    first.SBValue = value_of(row->sb, d);
    if (row->flag_b1) first.Flag = d[1];
    // A 0xB6 datagram has a single record, yet it also reports a bit count of 1, unlike the other
    // single-record datagrams.
    if (d[0] == 0xB6) out.bit_count = 1;
    return out;
}

// ---- Record to pipe text ---------------------------------------------------------------------

namespace {

// Which field of the record fills the number position of the pipe text.
enum class Number : uint8_t { Channel, Address, Zone };
// How the record's two values are printed: the first alone, both as digits around a point, both as
// one colour, or each in a text of its own.
enum class Shown : uint8_t { First, Bcd, Colour, InAndOut };

// Maps a command type to its pipe text. The codes in the table are unique, so the order of the
// rows has no effect; `parts` is handed to the caller as it stands, including the -1 of code 37.
struct TextRow {
    int code;
    std::string_view word;
    std::string_view reply;
    Number number;
    std::string_view channel_type;
    Shown shown;
    int parts = 1;
};

// Codes 36 and 44 (the bit records of an input card) are told apart below.
constexpr TextRow kTextRows[] = {
    {37, "DIGITAL", "INPUTSSTATUS", Number::Channel, "TECHNOLIFEdom_CHANNEL_IN", Shown::First, -1},
    {41, "DIGITAL", "CMDOUTPUTREPLY", Number::Channel, "TECHNOLIFEdom_CHANNEL_OUT", Shown::First},
    {42, "DIGITAL", "CMDZONEREPLY", Number::Zone, "TECHNOLIFEdom_CHANNEL_BOTH", Shown::First},
    {43, "DIGITAL", "FORCEZONEREPLY", Number::Zone, "TECHNOLIFEdom_CHANNEL_BOTH", Shown::First},
    {45, "DIGITAL", "FORCEOUTPUTREPLY", Number::Channel, "TECHNOLIFEdom_CHANNEL_OUT", Shown::First},
    {48, "ANALOGIC", "INPUTOUTPUTSTATUSREPLY", Number::Channel, "", Shown::InAndOut, 2},
    {50, "ANALOGIC", "ANALOGICINPUTOUTPUTSTATUSREPLY", Number::Channel, "TECHNOLIFEdom_CHANNEL_IN", Shown::Bcd},
    {58, "ANALOGIC", "ANALOGICTHEMOSTATMODEREPLY", Number::Address, "TECHNOLIFEdom_CHANNEL_OUT", Shown::First},
    {60, "ANALOGIC", "ANALOGICSETRESETREPLY", Number::Channel, "TECHNOLIFEdom_CHANNEL_OUT", Shown::First},
    {62, "ANALOGIC", "MEMORYREADWRITEREPLY", Number::Address, "TECHNOLIFEdom_CHANNEL_OUT", Shown::First},
    {64, "ANALOGIC", "CMDOUTPUTREPLY", Number::Channel, "TECHNOLIFEdom_CHANNEL_OUT", Shown::Colour},
};

// Joins six fields with '|' and adds no line end, for example
// DIGITAL|5|CMDOUTPUTREPLY|3|TECHNOLIFEdom_CHANNEL_OUT|1. The separators are not escaped, so no
// field may contain '|' or '~'.
std::string fields(std::string_view word, int card, std::string_view reply, int number, std::string_view type,
                   const std::string& value) {
    std::string out(word);
    out += '|';
    out += std::to_string(card);
    out += '|';
    out += reply;
    out += '|';
    out += std::to_string(number);
    out += '|';
    out += type;
    out += '|';
    out += value;
    return out;
}

}  // namespace

RecordText text_of(const t_technolifedomdata& r) {
    RecordText out;
    // These codes cannot be table rows because the channel type depends on the channel: 1 to 8 are
    // inputs, 9 to 16 are outputs counted from 1 again. Channel 12 is reported as output 4.
    if (r.CommandType == 36 || r.CommandType == 44) {
        const std::string_view reply = r.CommandType == 36 ? "REMOTECONTROL" : "PRESENCEREPLY";
        if (r.ChannelNumber >= 1 && r.ChannelNumber <= 8)
            out.text = fields("DIGITAL", r.DeviceNumber, reply, r.ChannelNumber, "TECHNOLIFEdom_CHANNEL_IN",
                              std::to_string(r.FBValue));
        else if (r.ChannelNumber >= 9 && r.ChannelNumber <= 16)
            out.text = fields("DIGITAL", r.DeviceNumber, reply, r.ChannelNumber - 8, "TECHNOLIFEdom_CHANNEL_OUT",
                              std::to_string(r.FBValue));
        // A channel outside 1 to 16 leaves the text empty, and `parts` then keeps its initial
        // value.
        if (out.text) out.parts = 1;
        return out;
    }
    for (const TextRow& row : kTextRows) {
        if (row.code != r.CommandType) continue;
        // A zone belongs to no single card, so its text carries card 0 and the zone number in the
        // number field.
        const int card = row.number == Number::Zone ? 0 : r.DeviceNumber;
        const int number = row.number == Number::Channel   ? r.ChannelNumber
                           : row.number == Number::Address ? r.PropertyAddress
                                                           : r.ZoneNumber;
        char value[32];
        switch (row.shown) {
            case Shown::First: snprintf(value, sizeof value, "%i", static_cast<int>(r.FBValue)); break;
            case Shown::Bcd:
                // The bytes hold decimal digits in hexadecimal form, so printing them with %x
                // gives the reading itself: 0x21 and 0x05 become "21.5".
                snprintf(value, sizeof value, "%x.%x", static_cast<unsigned>(r.FBValue),
                         static_cast<unsigned>(r.SBValue));
                break;
            case Shown::Colour:
                // Two digits per byte keep the leading zeros: 0xFC and 0x08 become "FC08", a form
                // decode_rgb can read.
                snprintf(value, sizeof value, "%02X%02X", static_cast<unsigned>(r.FBValue),
                         static_cast<unsigned>(r.SBValue));
                break;
            case Shown::InAndOut:
                // One record gives two complete texts, the first value as input and the second as
                // output, joined by '~' for part_of to separate. It returns from here because the
                // common path below builds only one text.
                out.text = fields(row.word, card, row.reply, number, "TECHNOLIFEdom_CHANNEL_IN",
                                  std::to_string(r.FBValue)) +
                           "~" +
                           fields(row.word, card, row.reply, number, "TECHNOLIFEdom_CHANNEL_OUT",
                                  std::to_string(r.SBValue));
                out.parts = 2;
                return out;
        }
        out.text = fields(row.word, card, row.reply, number, row.channel_type, value);
        out.parts = row.parts;
        return out;
    }
    // Reached by command types without a row, such as 31 or 34, which decode gives to requests
    // heard on the bus; they have no pipe text.
    return out;
}

std::optional<std::string> part_of(std::string_view text, int index) {
    // Without a '~' the text is a single part and is returned whole, whatever the index. With one,
    // only 0 and 1 are valid.
    const size_t tilde = text.find('~');
    if (tilde == std::string_view::npos) return std::string(text);
    if (index == 0) return std::string(text.substr(0, tilde));
    if (index == 1) return std::string(text.substr(tilde + 1));
    return std::nullopt;
}

// ---- Payload conversions ---------------------------------------------------------------------

std::optional<float> encode_linear(float start, float end, float min, float max, std::string_view payload) {
    // Maps start..end onto min..max: with 0 to 100 onto 0 to 255, "50" gives 127.5. `start` and
    // `end` must differ, as their difference is the divisor. The result is not limited: "120"
    // gives 306.
    const auto v = whole_decimal(payload);
    if (!v) return std::nullopt;
    const float f = static_cast<float>(*v);
    return (f - start) * (max - min) / (end - start) + min;
}

std::optional<float> decode_linear(float start, float end, float min, float max, std::string_view payload) {
    // The inverse of encode_linear, mapping min..max back onto start..end: with the same ranges
    // "127.5" gives 50. Here `min` and `max` must differ.
    const auto v = leading_number(payload);
    if (!v) return std::nullopt;
    const float f = static_cast<float>(*v);
    float result = (f - min) * (end - start) / (max - min) + start;
    // The limits assume that `start` is not above `end`; with the two reversed, every result would
    // end up at `end`.
    if (result < start) result = start;
    if (result > end) result = end;
    return result;
}

std::optional<float> encode_bcd(std::string_view payload) {
    // Reading the digits in base 16 is the whole conversion: "25" becomes 0x25, that is 37.
    const NumberRead n = whole_number(payload, NumberRule::StrtolLong, 16);
    if (!n) return std::nullopt;
    return static_cast<float>(n.value);
}

// Gives each digit a decimal weight whatever its value: "25" gives 25 and "1A" gives 1 * 10 + 10 =
// 20. Empty text gives 0, and a text too long for 64 bits wraps around without a fault.
std::optional<uint64_t> hex_digits_as_decimal(std::string_view text) {
    uint64_t sum = 0;
    for (const char c : text) {
        const int d = hextext::digit(c);
        if (d < 0) return std::nullopt;
        sum = sum * 10u + static_cast<unsigned>(d);
    }
    return sum;
}

// Undoes encode_bcd by way of text: "37" is printed in hexadecimal as "25", whose digits are then
// read as decimal 25.
std::optional<float> decode_bcd(std::string_view payload) {
    const NumberRead n = whole_number(payload, NumberRule::StrtolLong);
    if (!n) return std::nullopt;
    // A 64-bit number takes at most 16 hexadecimal digits, so these 24 characters also have room
    // for the NUL. As the text holds nothing but such digits, the result below can be dereferenced
    // without a test.
    char hex[24];
    snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(n.value));
    return static_cast<float>(*hex_digits_as_decimal(hex));
}

namespace {

// Shared by both colour conversions. Negative numbers and those above 32 bits are refused before
// the cast, which would otherwise cut them down to some other colour.
std::optional<uint32_t> hex_whole(std::string_view payload) {
    const NumberRead n = whole_number(payload, NumberRule::StrtolLong, 16);
    if (!n || n.value < 0 || n.value > 0xFFFFFFFF) return std::nullopt;
    return static_cast<uint32_t>(n.value);
}

}  // namespace

std::optional<Rgb> encode_rgb(std::string_view payload) {
    const auto v = hex_whole(payload);
    if (!v) return std::nullopt;
    // Bits above the lowest 24 are dropped, so an eight-digit payload is accepted and its first
    // two digits have no effect.
    Rgb c{(*v >> 16) & 0xFF, (*v >> 8) & 0xFF, *v & 0xFF, 0};
    // Keeps 5 bits of red, 6 of green and 5 of blue. FF8040 gives 31, 32 and 8, packed as FC08.
    // The discarded low bits cannot be recovered by decode_rgb.
    c.value = ((c.r / 8) << 11) | ((c.g / 4) << 5) | (c.b >> 3);
    return c;
}

std::optional<Rgb> decode_rgb(std::string_view payload) {
    const auto v = hex_whole(payload);
    if (!v) return std::nullopt;
    // Shifting back leaves the low bits at 0, so full red returns as 248 and not 255: FC08 gives
    // F8, 80 and 40.
    Rgb c{((*v >> 11) & 0x1F) << 3, ((*v >> 5) & 0x3F) << 2, (*v & 0x1F) << 3, 0};
    c.value = (c.r << 16) | (c.g << 8) | c.b;
    return c;
}

// Converts a raw probe number by use type. For type 2, "157" gives (157 - 79) / 3.9 = 20; "56"
// with type 3 and "102" with type 4 also give 20. Other types return the number as read.
std::optional<float> decode_probe(int use_type, std::string_view payload) {
    const auto v = leading_number(payload);
    if (!v) return std::nullopt;
    switch (use_type) {
        case 2: return static_cast<float>((*v - 79) / 3.9);
        case 3: return static_cast<float>(*v / 2.8);
        case 4: return static_cast<float>(*v / 5.1);
        default: return static_cast<float>(*v);
    }
}

// The inverse of decode_probe: "20" with type 2 gives 157. The factors appear in both functions
// and must be changed together, or a value sent and read back would differ.
std::optional<float> encode_probe(int use_type, std::string_view payload) {
    const auto v = leading_number(payload);
    if (!v) return std::nullopt;
    switch (use_type) {
        case 2: return static_cast<float>(*v * 3.9 + 79);
        case 3: return static_cast<float>(*v * 2.8);
        case 4: return static_cast<float>(*v * 5.1);
        default: return static_cast<float>(*v);
    }
}

// A fixed scale with no inverse in this file: "100" gives 100 * 0.2 * 220 / 1000 = 4.4. Text after
// the number is ignored, as leading_number does the reading.
std::optional<float> decode_load(std::string_view payload) {
    const auto v = leading_number(payload);
    if (!v) return std::nullopt;
    return static_cast<float>(*v * 0.2 * 220 / 1000);
}

}  // namespace tldom
