// The EDP protocol's bytes and texts (see edp_codec.h).
#include "edp_codec.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "hex_text.h"

namespace edpcodec {

namespace {

// Frame offsets, from the frame length field on.
constexpr size_t kAtProtocol = 2;
constexpr size_t kAtVersion = 3;
constexpr size_t kAtFlags = 4;
constexpr size_t kAtSequence = 5;
constexpr size_t kAtSource = 9;
constexpr size_t kAtDestination = 13;
constexpr size_t kAtMajor = 17;
constexpr size_t kAtMinor = 18;
constexpr size_t kAtChecksum = 19;
constexpr size_t kAtPayloadLength = 21;

// A pair read as hexadecimal digits up to the first other character ("1G" is 1).
uint8_t leading_pair(char high, char low) {
    const int h = hextext::digit(high);
    if (h < 0) return 0;
    const int l = hextext::digit(low);
    return static_cast<uint8_t>(l < 0 ? h : h * 16 + l);
}

void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}
uint32_t get16(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8;
}
uint32_t get32(std::span<const uint8_t> in, size_t at) { return get16(in, at) | get16(in, at + 2) << 16; }

void step(uint16_t& r, uint8_t b) {
    const bool top = (r & 0x8000) != 0;
    r = static_cast<uint16_t>(r << 1);
    // The byte is added to the low byte alone: no carry reaches the high byte.
    r = static_cast<uint16_t>((r & 0xFF00) | ((r + b) & 0x00FF));
    if (top) r ^= 0xA097;
}

std::optional<long> whole_decimal(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    return text[0] == '-' ? -value : value;
}

// The text of `length` pairs up to its first zero byte; none when a pair does
// not convert and `strict` is set.
std::optional<std::string> text_of(size_t length, std::string_view hex, bool strict) {
    std::string out;
    for (size_t i = 0; i < length && 2 * i + 1 < hex.size(); ++i) {
        const char high = hex[2 * i];
        const char low = hex[2 * i + 1];
        if (strict && (hextext::digit(high) < 0 || hextext::digit(low) < 0)) return std::nullopt;
        const uint8_t b = leading_pair(high, low);
        if (b == 0) break;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t end = text.find(at);
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

template <class ReadLine>
StatusText read_status(std::string_view text, size_t room, ReadLine read_line) {
    StatusText out;
    for (const std::string_view line : split(text, '\n')) {
        if (out.entries.size() == room) break;
        const std::vector<std::string_view> fields = split(line, '\t');
        if (fields.size() < 3) continue;  // no entry: nothing past its end is read
        StatusEntry entry;
        entry.number_text = std::string(fields[0]);
        const auto number = whole_decimal(fields[0]);
        entry.number_bad = !number;
        if (number) {
            entry.number = static_cast<int>(*number);
            entry.mode_text = std::string(fields[2]);
            read_line(entry, fields[2]);
        }
        out.entries.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

uint16_t checksum(std::span<const uint8_t> bytes) {
    uint16_t r = 0xFFFF;
    for (const uint8_t b : bytes) step(r, b);
    return r;
}

uint16_t datagram_checksum(std::span<const uint8_t> from_protocol_id) {
    uint16_t r = 0xFFFF;
    for (size_t i = 0; i < from_protocol_id.size(); ++i)
        if (i != kAtChecksum - kAtProtocol && i != kAtChecksum + 1 - kAtProtocol) step(r, from_protocol_id[i]);
    return r;
}

std::optional<std::vector<uint8_t>> build_datagram(t_edpcommand& command) {
    const size_t n = command.PayloadLen;
    if (command.Payload.size() < 2 * n || kHeaderBytes + n > kBuildBytes) return std::nullopt;
    command.Flags = kSentFlags;
    std::vector<uint8_t> out(kHeaderBytes + n, 0);
    put16(out, 0, static_cast<uint32_t>(n + kFrameLengthOverhead));
    out[kAtProtocol] = kProtocolId;
    out[kAtVersion] = kFrameVersion;
    out[kAtFlags] = kSentFlags;
    put32(out, kAtSequence, command.SequenceNumber);
    put32(out, kAtSource, command.SourceID);
    put32(out, kAtDestination, command.DestinationID);
    out[kAtMajor] = command.MajorFunction;
    out[kAtMinor] = command.MinorFunction;
    put16(out, kAtPayloadLength, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i)
        out[kHeaderBytes + i] = leading_pair(command.Payload[2 * i], command.Payload[2 * i + 1]);
    put16(out, kAtChecksum, datagram_checksum(std::span(out).subspan(kAtProtocol)));
    return out;
}

Decoded decode_datagram(std::span<const uint8_t> in, t_edpcommand& out) {
    Decoded d;
    constexpr size_t header = kHeaderBytes - kAtProtocol;  // 21 bytes before the payload
    if (in.empty()) {
        d.fault = DecodeFault::Empty;
        return d;
    }
    if (in[0] != kProtocolId) {
        d.fault = DecodeFault::ProtocolId;
        d.found = in[0];
        return d;
    }
    if (in.size() < 2 || in[1] != kFrameVersion) {
        d.fault = in.size() < 2 ? DecodeFault::Short : DecodeFault::FrameVersion;
        d.found = in.size() < 2 ? 0 : in[1];
        return d;
    }
    if (in.size() < header) {
        d.fault = DecodeFault::Short;
        return d;
    }
    const size_t n = get16(in, kAtPayloadLength - kAtProtocol);
    if (header + n > in.size()) {
        d.fault = DecodeFault::PayloadBeyond;
        d.found = static_cast<unsigned>(n);
        d.payload_bytes = in.size() - header;
        return d;
    }
    const std::span<const uint8_t> covered = in.first(header + n);
    const unsigned found = get16(in, kAtChecksum - kAtProtocol);
    const unsigned computed = datagram_checksum(covered);
    if (found != computed) {
        d.fault = DecodeFault::Checksum;
        d.found = found;
        d.computed = computed;
        return d;
    }
    out.ProtocolID = in[0];
    out.FrameVersion = in[1];
    out.Flags = in[kAtFlags - kAtProtocol];
    out.SequenceNumber = get32(in, kAtSequence - kAtProtocol);
    out.SourceID = get32(in, kAtSource - kAtProtocol);
    out.DestinationID = get32(in, kAtDestination - kAtProtocol);
    out.MajorFunction = in[kAtMajor - kAtProtocol];
    out.MinorFunction = in[kAtMinor - kAtProtocol];
    out.PayloadLen = static_cast<uint16_t>(n);
    out.Payload = hextext::text(in.subspan(header, n));
    return d;
}

Payload build_payload(int major, int minor, int command, int first, int last) {
    Payload p;
    const auto number = [&p](int value) {
        p.bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        p.bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    if (major == 4) {
        if (minor != 0) {
            p.fault = PayloadFault::Minor;
            return p;
        }
        switch (command) {
            case 1: case 2: case 3: case 4: case 9: case 10: case 13: case 14: case 15: case 16:
            case 19: case 20: case 21: case 22: case 24: case 25: case 26: case 27:
                p.bytes.push_back(static_cast<uint8_t>(command));
                number(first);
                return p;
            case 5: case 12: case 18: case 23:
                p.bytes.push_back(static_cast<uint8_t>(command));
                number(first);
                number(last);
                return p;
            case 11: case 28:
                p.bytes.push_back(static_cast<uint8_t>(command));
                return p;
            default:
                p.fault = PayloadFault::Command;
                return p;
        }
    }
    if (major == 5) {
        if (minor == 0 && command == 1) {
            p.bytes.push_back(1);
            return p;
        }
        p.fault = PayloadFault::Silent;
        return p;
    }
    p.fault = PayloadFault::Major;
    return p;
}

int is_request(uint8_t major, uint8_t minor) {
    if (major == 1) return minor == 0 || minor == 2 ? 1 : 0;
    if (major == 2 || (major >= 4 && major <= 10)) return minor == 0 ? 1 : 0;
    return 0;
}

uint8_t zone_state_code(std::string_view name) {
    struct Row {
        std::string_view name;
        uint8_t code;
    };
    static constexpr Row kStates[] = {{"ISOLATE", 1}, {"INHIBIT", 1}, {"SOAK", 2},   {"OFFLINE", 3},
                                      {"DISCON", 3},  {"DCSUB", 4},   {"ALARM", 5},  {"MASKED", 6},
                                      {"CLOSED", 7},  {"OPEN", 8},    {"SHORT", 9}};
    for (const Row& row : kStates) {
        if (row.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(name[i])) == row.name[i];
        if (same) return row.code;
    }
    return 0;
}

StatusText read_zone_text(size_t length, std::string_view hex, size_t room) {
    const std::string text = *text_of(length, hex, false);
    return read_status(text, room, [](StatusEntry& e, std::string_view state) { e.state = zone_state_code(state); });
}

StatusText read_area_text(size_t length, std::string_view hex, size_t room) {
    const auto text = text_of(length, hex, true);
    if (!text) {
        StatusText bad;
        bad.bad_pair = true;
        return bad;
    }
    return read_status(*text, room, [](StatusEntry& e, std::string_view mode) {
        const auto value = hextext::whole_value(mode);
        e.mode_bad = !value;
        e.state = value ? static_cast<uint8_t>(*value & 0xFF) : 0;
    });
}

FlagValue read_panel_flag(size_t length, std::string_view hex, std::string_view tag) {
    FlagValue v;
    const auto text = text_of(length, hex, true);
    if (!text) {
        v.fault = FlagFault::NotConverted;
        return v;
    }
    const size_t at = text->find(tag);
    if (at == std::string::npos) {
        v.fault = FlagFault::NotFound;
        return v;
    }
    // The value follows the tag and one separator.
    const size_t value_at = at + tag.size() + 1;
    const char c = value_at < text->size() ? (*text)[value_at] : '\0';
    if (!std::isdigit(static_cast<unsigned char>(c))) {
        v.fault = FlagFault::NotDigit;
        if (c != '\0') v.found = std::string(1, c);
        return v;
    }
    v.value = c - '0';
    return v;
}

std::string pipe_line(const t_edpcommand& c) {
    char head[128];
    std::snprintf(head, sizeof head, "RECDGRAM|%u|%u|%u|%u|%u|%u|%u|", static_cast<unsigned>(c.Flags),
                  static_cast<unsigned>(c.SequenceNumber), static_cast<unsigned>(c.SourceID),
                  static_cast<unsigned>(c.DestinationID), static_cast<unsigned>(c.MajorFunction),
                  static_cast<unsigned>(c.MinorFunction), static_cast<unsigned>(c.PayloadLen));
    return head + c.Payload + "\n";
}

// ---- Framer -------------------------------------------------------------------------------------

bool Framer::append(std::span<const uint8_t> bytes) {
    if (bytes.size() > room()) return false;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
}

void Framer::drop(size_t count) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes_.size())));
    start_.reset();
    length_ = 0;
}

Framer::Step Framer::next() {
    for (;;) {
        if (bytes_.size() < kAtProtocol + 1) return Step::Wait;
        if (!start_) {
            length_ = get16(bytes_, 0);
            const auto e = std::find(bytes_.begin() + kAtProtocol, bytes_.end(), kProtocolId);
            if (e == bytes_.end()) {
                // A full buffer without a frame start would never take another byte.
                if (room() == 0) {
                    drop(1);
                    continue;
                }
                return Step::Wait;
            }
            start_ = static_cast<size_t>(e - bytes_.begin());
        }
        if (*start_ + length_ > kAssemblyBytes) {
            // This length can never be satisfied: the first byte was no length field.
            drop(1);
            continue;
        }
        if (bytes_.size() - *start_ < length_) return Step::NotEnough;
        frame_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(*start_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(*start_ + length_));
        drop(*start_ + length_);
        return Step::Frame;
    }
}

}  // namespace edpcodec
