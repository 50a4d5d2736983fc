// The PESS panel's wire format (see pess_codec.h).
#include "pess_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "hex_text.h"

namespace pess {

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStart = 0x02;
constexpr uint8_t kEnd = 0x03;

// ---- 16-bit fields: number n at bit n - 1 ------------------------------------------------------

enum class Order { LowFirst, HighFirst };

// The byte of number n (1 to 16) in the field that begins at `first`.
size_t byte_of(size_t first, Order order, int n) {
    const size_t half = static_cast<size_t>(n - 1) / 8;
    return order == Order::LowFirst ? first + half : first + 1 - half;
}
uint8_t mask_of(int n) { return static_cast<uint8_t>(1u << ((n - 1) % 8)); }

// ---- What a command writes: the family as last seen, the target's bit replaced ---------------

struct Target {
    int object_kind;
    int command_kind;
    bool all_when_zero = false;  // object id 0 names every object of the family
};

bool targeted(const Command& c, const Target& t, int id) {
    if (c.object_kind != t.object_kind || c.command_kind != t.command_kind) return false;
    return id == c.object_id || (t.all_when_zero && c.object_id == 0);
}

bool command_bit(const Command& c) { return (c.command_value & 1) != 0; }

// Writes the family into a 16-bit field: bit `value_bit` of each object's
// value (inverted on request), or the command bit for the target.
void field16(std::vector<uint8_t>& out, size_t first, Order order, std::span<const t_pessobject> family,
             int value_bit, bool invert, const Command& c, std::optional<Target> target) {
    for (const t_pessobject& o : family) {
        if (o.Number < 1 || o.Number > 16) continue;
        bool bit = ((o.Value >> value_bit) & 1) != 0;
        if (invert) bit = !bit;
        if (target && targeted(c, *target, o.Id)) bit = command_bit(c);
        if (bit) out[byte_of(first, order, o.Number)] |= mask_of(o.Number);
    }
}

// A family of up to `count` numbers, number n at byte (n - 1) / 8.
void bitmap(std::vector<uint8_t>& out, std::span<const t_pessobject> family, int count, int value_bit,
            const Command& c, const Target& target) {
    for (const t_pessobject& o : family) {
        if (o.Number < 1 || o.Number > count) continue;
        bool bit = ((o.Value >> value_bit) & 1) != 0;
        if (targeted(c, target, o.Id)) bit = command_bit(c);
        if (bit) out[static_cast<size_t>(o.Number - 1) / 8] |= mask_of(o.Number);
    }
}

// Panel flags `from` to from + 7 into one byte; flag 7 takes the command bit
// of a panel-flag command that names it.
uint8_t flag_byte(std::span<const t_pesspanelflag> flags, int from, const Command& c) {
    uint8_t byte = 0;
    for (const t_pesspanelflag& f : flags) {
        if (f.FlagNumber < from || f.FlagNumber > from + 7) continue;
        bool bit = (f.Value & 1) != 0;
        if (f.FlagNumber == 7 && c.object_kind == kPanelFlag && f.Id == c.object_id) bit = command_bit(c);
        if (bit) byte |= static_cast<uint8_t>(1u << (f.FlagNumber - from));
    }
    return byte;
}

// Tenths of a second, the low 8 bits; a period beyond any sensible range is 0.
uint8_t tenths(double seconds) {
    const double t = std::floor(seconds * 10.0);
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(t) & 0xFF);
}

std::vector<uint8_t> pin_bytes(std::string_view pin) {
    std::vector<uint8_t> out(5, 0);
    for (size_t i = 0; i < pin.size() && i < 8; ++i) {
        const uint8_t digit = pin[i] >= '0' && pin[i] <= '9' ? static_cast<uint8_t>(pin[i] - '0') : 0;
        out[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    return out;
}

// ---- Decoding: an item is read only when every byte it is made of is there ---------------------

struct Field16 {
    size_t first;
    Order order;
    int value_bit;
    bool invert;
};

// The value of number n from `fields`; none when a byte lies beyond the payload.
std::optional<uint8_t> value_of(std::span<const uint8_t> payload, std::span<const Field16> fields, int n) {
    uint8_t value = 0;
    for (const Field16& f : fields) {
        const size_t at = byte_of(f.first, f.order, n);
        if (at >= payload.size()) return std::nullopt;
        bool bit = (payload[at] & mask_of(n)) != 0;
        if (f.invert) bit = !bit;
        if (bit) value |= static_cast<uint8_t>(1u << f.value_bit);
    }
    return value;
}

bool decode_family(std::span<const uint8_t> payload, std::span<const Field16> fields, std::span<t_pessobject> out) {
    bool whole = true;
    for (int n = 1; n <= 16; ++n) {
        const auto value = value_of(payload, fields, n);
        if (!value) {
            whole = false;
            continue;
        }
        out[static_cast<size_t>(n - 1)].Number = n;
        out[static_cast<size_t>(n - 1)].Value = *value;
    }
    return whole;
}

constexpr Field16 kAreaFields[] = {{1, Order::LowFirst, 0, false},
                                   {5, Order::LowFirst, 1, false},
                                   {7, Order::LowFirst, 2, true},  // the panel sends not-ready
                                   {14, Order::HighFirst, 3, false}};
constexpr Field16 kFunctionFields[] = {{3, Order::LowFirst, 0, false}, {16, Order::HighFirst, 1, false}};
constexpr Field16 kH24AlarmFields[] = {{9, Order::LowFirst, 0, false}, {12, Order::HighFirst, 1, false}};

int bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

}  // namespace

// ---- Hex ---------------------------------------------------------------------------------------

std::string to_hex(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

std::optional<std::vector<uint8_t>> from_hex(std::string_view text) { return hextext::bytes(text); }

// ---- Frames ------------------------------------------------------------------------------------

uint16_t checksum(uint8_t id, std::span<const uint8_t> payload) {
    uint32_t sum = id;
    for (const uint8_t b : payload) sum += b;
    return static_cast<uint16_t>(sum & 0xFFFF);
}

std::vector<uint8_t> frame(uint8_t id, std::span<const uint8_t> payload) {
    const uint16_t sum = checksum(id, payload);
    // Sized whole before it is filled: a vector made from the head's list
    // and then grown by the payload makes GCC's optimizer warn of a copy past
    // its end.
    std::vector<uint8_t> out;
    out.reserve(payload.size() + 7);
    out.push_back(kMarker);
    out.push_back(kStart);
    out.push_back(id);
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(static_cast<uint8_t>(sum >> 8));
    out.push_back(static_cast<uint8_t>(sum & 0xFF));
    out.push_back(kMarker);
    out.push_back(kEnd);
    return out;
}

std::vector<uint8_t> escape(std::span<const uint8_t> frame_bytes) {
    if (frame_bytes.size() < 5) return {frame_bytes.begin(), frame_bytes.end()};
    std::vector<uint8_t> out(frame_bytes.begin(), frame_bytes.begin() + 3);
    for (size_t i = 3; i < frame_bytes.size() - 2; ++i) {
        out.push_back(frame_bytes[i]);
        if (frame_bytes[i] == kMarker) out.push_back(kMarker);
    }
    out.insert(out.end(), frame_bytes.end() - 2, frame_bytes.end());
    return out;
}

std::vector<uint8_t> unescape(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kMarker && i + 1 < bytes.size() && bytes[i + 1] == kMarker) ++i;
    }
    return out;
}

FrameRead read_frame(std::span<const uint8_t> f) {
    FrameRead out;
    if (f.empty()) {
        out.fault = FrameFault::Empty;
        return out;
    }
    if (f.size() < kFrameOverhead) {
        out.fault = FrameFault::Short;
        return out;
    }
    out.id = f[2];
    out.payload.assign(f.begin() + 3, f.end() - 4);
    out.carried = static_cast<uint16_t>(f[f.size() - 4] << 8 | f[f.size() - 3]);
    out.computed = checksum(out.id, out.payload);
    if (out.carried != out.computed) out.fault = FrameFault::Checksum;
    return out;
}

bool Reassembly::append(std::span<const uint8_t> bytes) {
    if (!fits(bytes.size())) return false;
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return true;
}

std::optional<std::vector<uint8_t>> Reassembly::next_frame() {
    std::optional<size_t> start;
    for (size_t i = 1; i < held_.size(); ++i) {
        const size_t ff = i - 1;
        if (held_[ff] != kMarker) continue;
        const bool after_ff = ff >= 1 && held_[ff - 1] == kMarker;
        if (held_[i] == kStart && !after_ff) {
            start = ff;  // the latest start wins: what came before it was a broken frame
            continue;
        }
        if (held_[i] != kEnd || !start || ff < *start + 2) continue;
        const bool after_two_ff = ff >= 2 && after_ff && held_[ff - 2] == kMarker;
        if (after_ff && !after_two_ff) continue;  // a doubled FF, then a data byte 03
        std::vector<uint8_t> whole(held_.begin() + static_cast<std::ptrdiff_t>(*start),
                                   held_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return whole;
    }
    return std::nullopt;
}

// ---- Payloads ------------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> build_payload(const Command& c, const Tables& t) {
    std::vector<uint8_t> out;
    switch (c.id) {
        case kConnectionStart:
            out = {tenths(c.polling.global), tenths(c.polling.input), tenths(c.polling.output), 0};
            break;
        case kSetStatus:
            out.assign(12, 0);
            out[0] = flag_byte(t.flags, 1, c);
            field16(out, 1, Order::LowFirst, t.areas, 0, false, c, Target{kArea, kStatus, true});
            field16(out, 3, Order::LowFirst, t.functions, 0, false, c, Target{kFunction, kStatus});
            field16(out, 5, Order::LowFirst, t.areas, 1, false, c, std::nullopt);
            field16(out, 7, Order::LowFirst, t.areas, 2, true, c, std::nullopt);
            out[9] = flag_byte(t.flags, 9, c);
            field16(out, 10, Order::LowFirst, t.h24alarms, 0, false, c, Target{kH24Alarm, kStatus});
            break;
        case kEnableInputs:
            out.assign(32, 0);
            bitmap(out, t.inputs, 256, 3, c, Target{kInput, kEnable});
            break;
        case kSetOutputs:
            out.assign(13, 0);
            bitmap(out, t.outputs, 100, 0, c, Target{kOutput, kStatus});
            break;
        case kEnableH24Alarms:
            out.assign(2, 0);
            field16(out, 0, Order::HighFirst, t.h24alarms, 1, false, c, Target{kH24Alarm, kEnable});
            break;
        case kLockAreas:
            out.assign(4, 0);
            field16(out, 0, Order::HighFirst, t.areas, 3, false, c, Target{kArea, kLock});
            field16(out, 2, Order::HighFirst, t.functions, 1, false, c, Target{kFunction, kLock});
            break;
        case kPassword:
            out = pin_bytes(c.pin);
            break;
        default:
            return std::nullopt;
    }
    return out;
}

// ---- Decoders ------------------------------------------------------------------------------------

PayloadBytes payload_bytes(int payloadlen, std::string_view hex) {
    PayloadBytes out;
    if (payloadlen <= 0 || hex.empty()) {
        out.fault = Decoded::Empty;
        return out;
    }
    const size_t chars = std::min(hex.size(), static_cast<size_t>(payloadlen) * 2);
    auto bytes = from_hex(hex.substr(0, chars));
    if (!bytes) {
        out.fault = Decoded::NotHex;
        return out;
    }
    out.bytes = std::move(*bytes);
    return out;
}

ConnectionStart connection_start(std::span<const uint8_t> payload) {
    return {(payload[0] & 0x04) != 0, (payload[0] & 0x40) != 0};
}

bool password_accepted(std::span<const uint8_t> payload) { return payload[0] == 0; }

Decoded global_status(std::span<const uint8_t> payload, std::span<t_pessobject> areas,
                      std::span<t_pessobject> functions, std::span<t_pessobject> h24alarms,
                      std::span<t_pesspanelflag> flags) {
    bool whole = decode_family(payload, kAreaFields, areas);
    whole = decode_family(payload, kFunctionFields, functions) && whole;
    whole = decode_family(payload, kH24AlarmFields, h24alarms) && whole;
    for (int n = 1; n <= 16; ++n) {
        const size_t at = n <= 8 ? 0 : 11;
        if (at >= payload.size()) {
            whole = false;
            continue;
        }
        flags[static_cast<size_t>(n - 1)].FlagNumber = n;
        flags[static_cast<size_t>(n - 1)].Value = (payload[at] & mask_of(n)) != 0 ? 1 : 0;
    }
    return whole && payload.size() >= kGlobalStatusBytes ? Decoded::Whole : Decoded::Short;
}

Decoded input_status(std::span<const uint8_t> payload, std::span<t_pessobject> inputs) {
    bool whole = payload.size() >= kInputStatusBytes;
    for (int n = 1; n <= 256; ++n) {
        const size_t nibble_at = static_cast<size_t>(n - 1) / 2;
        const size_t bit4_at = 128 + static_cast<size_t>(n - 1) / 8;
        if (nibble_at >= payload.size() || bit4_at >= payload.size()) {
            whole = false;
            continue;
        }
        const uint8_t nibble = n % 2 == 1 ? payload[nibble_at] & 0x0F : payload[nibble_at] >> 4;
        const uint8_t bit4 = (payload[bit4_at] & mask_of(n)) != 0 ? 0x10 : 0;
        inputs[static_cast<size_t>(n - 1)].Number = n;
        inputs[static_cast<size_t>(n - 1)].Value = static_cast<uint8_t>(nibble | bit4);
    }
    return whole ? Decoded::Whole : Decoded::Short;
}

namespace {
// Number n (1 to count) at bit (n - 1) mod 8 of byte (n - 1) / 8, delivered at `value_bit`.
Decoded bit_per_item(std::span<const uint8_t> payload, std::span<t_pessobject> out, int count, size_t need,
                     int value_bit) {
    bool whole = payload.size() >= need;
    for (int n = 1; n <= count; ++n) {
        const size_t at = static_cast<size_t>(n - 1) / 8;
        if (at >= payload.size()) {
            whole = false;
            continue;
        }
        out[static_cast<size_t>(n - 1)].Number = n;
        out[static_cast<size_t>(n - 1)].Value =
            (payload[at] & mask_of(n)) != 0 ? static_cast<uint8_t>(1u << value_bit) : 0;
    }
    return whole ? Decoded::Whole : Decoded::Short;
}
}  // namespace

Decoded output_status(std::span<const uint8_t> payload, std::span<t_pessobject> outputs) {
    return bit_per_item(payload, outputs, 100, kOutputStatusBytes, 0);
}

Decoded h24alarm_enable_status(std::span<const uint8_t> payload, std::span<t_pessobject> h24alarms) {
    return bit_per_item(payload, h24alarms, 16, kH24AlarmEnableBytes, 1);
}

Decoded log_record(std::span<const uint8_t> payload, t_pesslogrecord& record, LogDate& date) {
    if (payload.size() < kLogRecordBytes) return Decoded::Short;
    record.IsValid = payload[0] & 1;
    date = {bcd(payload[1]), bcd(payload[2]), 2000 + bcd(payload[3]),
            bcd(payload[4]), bcd(payload[5]), bcd(payload[6])};
    std::tm local{};
    local.tm_mday = date.day;
    local.tm_mon = date.month - 1;
    local.tm_year = date.year - 1900;
    local.tm_hour = date.hour;
    local.tm_min = date.minute;
    local.tm_sec = date.second;
    local.tm_isdst = 0;  // the panel keeps standard time all year
    record.Timestamp = static_cast<int64_t>(std::mktime(&local));
    record.EventId = payload[7];
    record.TargetId = payload[8] << 8 | payload[9];
    record.CauseId = payload[10] << 8 | payload[11];
    return Decoded::Whole;
}

// ---- Lines ---------------------------------------------------------------------------------------

std::string pipe_line(std::string_view tag, int32_t id, int length, std::string_view payload) {
    char fields[48];
    std::snprintf(fields, sizeof fields, "|%X|%d|", static_cast<uint32_t>(id), length);
    std::string out(tag);
    out += fields;
    out += payload;
    out += '\n';
    return out;
}

std::string masked(Shown shown, std::string_view text, uint8_t id) {
    std::string out(text);
    switch (shown) {
        case Shown::Payload:
            if (id == kPassword) out.assign(text.size(), '*');
            return out;
        case Shown::Line: {
            const size_t first = text.find('|');
            const size_t second = first == std::string_view::npos ? first : text.find('|', first + 1);
            if (second == std::string_view::npos) return out;
            const std::string_view id_field = text.substr(first + 1, second - first - 1);
            // Masked unless the id reads cleanly as another message: a line
            // spoilt on its way still keeps its PIN out of the log.
            const std::optional<uint32_t> read_id = hextext::whole_value(id_field);
            if (read_id && *read_id != kPassword) return out;
            // Without its length field, what follows the id may be the payload.
            size_t from = text.find('|', second + 1);
            from = from == std::string_view::npos ? second + 1 : from + 1;
            size_t end = text.size();
            if (end > from && text[end - 1] == '\n') --end;
            for (size_t i = from; i < end; ++i) out[i] = '*';
            return out;
        }
        case Shown::Frame:
            if (text.size() < 6 || hextext::digit(text[4]) != 0x5 || hextext::digit(text[5]) != 0x0) return out;
            for (size_t i = 6; i + 4 < text.size(); ++i) out[i] = '*';
            return out;
    }
    return out;
}

}  // namespace pess
