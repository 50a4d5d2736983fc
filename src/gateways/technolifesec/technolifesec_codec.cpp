// The Technolife security panel protocol (see technolifesec_codec.h).
#include "technolifesec_codec.h"

namespace tlscodec {

namespace {

bool listed(std::string_view letters, char c) { return c != 0 && letters.find(c) != std::string_view::npos; }

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Memory-alarm payload bytes by central type: radio, wired.
constexpr std::array<std::array<int, 2>, 6> kMemoryAlarmPayload = {{
    {33, 33},
    {17, 25},
    {49, 41},
    {73, 17},
    {9, 81},
    {65, 137},
}};

// Payload bytes of a panel frame by its header (the panel frames' table); 0: no such frame.
int payload_bytes(uint8_t indicator, char type, char command, int central) {
    if (indicator == kShort) {
        if (type == '?') return listed("RrFfAD", command) ? 1 : 0;
        if (type == '!') return listed("RFA", command) ? 1 : 0;
        return 0;
    }
    if (indicator != kLong) return 0;
    if (type == '!') return listed("RFA", command) ? 1 : 0;
    if (type != '?') return 0;
    switch (command) {
        case 'R': return 11;
        case 'F': return 18;
        case 'A':
        case 'D': return 9;
        case 'r':
        case 'f': return memory_alarm_payload(command, central);
        default: return 0;
    }
}

}  // namespace

uint8_t hex_byte(size_t n, std::string_view text) { return static_cast<uint8_t>(sfcodec::hex_value(n, text) & 0xFF); }

Built build_request(char type, char command, std::string_view payload) {
    Built out;
    uint8_t letter = 0;
    uint8_t byte = 0;
    if (type == '?') {
        if (!listed("RrFfAD", command)) {
            out.fault = BuildFault::UnsupportedCommand;
            return out;
        }
        letter = static_cast<uint8_t>(command);
        const bool zeroed = (command == 'R' || command == 'F') && payload.substr(0, 2) == "00";
        byte = zeroed || payload.empty() ? 0 : static_cast<uint8_t>(payload[0]);
    } else if (type == '!') {
        if (!listed("12T", command)) {
            out.fault = BuildFault::UnsupportedCommand;
            return out;
        }
        // The panel takes every arming as 'A'; the payload byte says which.
        letter = 'A';
        byte = hex_byte(payload.size(), payload);
    } else {
        out.fault = BuildFault::UnsupportedType;
        return out;
    }
    out.bytes = {kStart, kShort, static_cast<uint8_t>(type), letter, byte, 0, kEnd};
    out.bytes[5] = checksum(out.bytes);
    return out;
}

Management management_byte(int partition, std::string_view command, int value, int insertion, int forced) {
    Management out;
    if (partition < 1 || partition > 8) {
        out.fault = ManagementFault::BadNumber;
        return out;
    }
    uint8_t bit = 0;
    if (command == "1") bit = 0x08;
    else if (command == "2") bit = 0x10;
    else if (command == "T") bit = 0x20;
    else {
        out.fault = ManagementFault::BadCommand;
        return out;
    }
    out.byte = static_cast<uint8_t>((partition - 1) | ((insertion & 1) << 6) | ((forced & 1) << 7));
    if (value != 0) out.byte |= bit;
    return out;
}

int memory_alarm_payload(char command, int central) {
    if (central < 0 || central >= static_cast<int>(kMemoryAlarmPayload.size())) return 0;
    if (command == 'r') return kMemoryAlarmPayload[static_cast<size_t>(central)][0];
    if (command == 'f') return kMemoryAlarmPayload[static_cast<size_t>(central)][1];
    return 0;
}

size_t frame_length(uint8_t indicator, char type, char command, int central) {
    if (type != '?' && type != '!') return 0;
    if (indicator == kShort) return listed("ADFRfr", command) ? kRequestBytes : 0;
    if (indicator != kLong) return 0;
    int payload = 0;
    switch (command) {
        case 'A': payload = type == '?' ? 9 : 1; break;
        case 'D': payload = 9; break;
        case 'F': payload = type == '?' ? 18 : 1; break;
        case 'R': payload = type == '?' ? 11 : 1; break;
        case 'f':
        case 'r': payload = memory_alarm_payload(command, central); break;
        default: return 0;
    }
    return payload == 0 ? 0 : static_cast<size_t>(payload) + kFrameOverhead;
}

Frame unpack(int central, std::span<const uint8_t> frame) {
    Frame out;
    if (frame.empty() || frame[0] == 0) {
        out.fault = FrameFault::Empty;
        return out;
    }
    if (frame[0] != kStart) {
        out.fault = FrameFault::NoStart;
        return out;
    }
    if (frame.size() < 4) {
        out.fault = FrameFault::Length;
        return out;
    }
    out.indicator = frame[1];
    out.type = static_cast<char>(frame[2]);
    out.command = static_cast<char>(frame[3]);
    if (out.indicator != kShort && out.indicator != kLong) {
        out.fault = FrameFault::UnknownIndicator;
        return out;
    }
    if (out.type != '?' && out.type != '!') {
        out.fault = FrameFault::UnknownType;
        return out;
    }
    const int payload = payload_bytes(out.indicator, out.type, out.command, central);
    if (payload == 0) {
        out.fault = FrameFault::UnknownCommand;
        return out;
    }
    if (frame.size() != static_cast<size_t>(payload) + kFrameOverhead) {
        out.fault = FrameFault::Length;
        return out;
    }
    out.payload = to_hex(frame.subspan(4, static_cast<size_t>(payload)));
    out.received = frame[frame.size() - 2];
    out.computed = checksum(frame);
    if (out.received != out.computed) {
        out.fault = FrameFault::Checksum;
        return out;
    }
    if (frame.back() != kEnd) out.fault = FrameFault::NoEnd;
    return out;
}

Framer::Fed Framer::feed(std::span<const uint8_t> bytes) {
    Fed fed;
    // The start byte and a header of three bytes tell the length.
    const auto starts = [this](std::span<const uint8_t> from) {
        if (from[0] != kStart) return gwframe::Cut::none();
        if (from.size() < 4) return gwframe::Cut::undecided();
        return gwframe::Cut::frame(
            frame_length(from[1], static_cast<char>(from[2]), static_cast<char>(from[3]), central_));
    };
    const auto read = reader_.feed(bytes, starts, [&](std::span<const uint8_t> frame) {
        Event e;
        e.bytes.assign(frame.begin(), frame.end());
        e.frame = unpack(central_, e.bytes);
        const size_t used = e.frame.fault == FrameFault::None ? frame.size() : 1;
        fed.events.push_back(std::move(e));
        return used;
    });
    fed.overflow = read.overflow;
    fed.waiting = read.waiting;
    return fed;
}

namespace {

constexpr DecoderRow kDecoders[] = {
    {Decoder::ZoneStatusR, "technolifeseczonestatusR_decode_payload", 72},
    {Decoder::ZoneStatusF, "technolifeseczonestatusF_decode_payload", 136},
    {Decoder::ZoneMemAlarmR, "technolifeseczoneRmemalarm_decode_payload", 72},
    {Decoder::ZoneMemAlarmF, "technolifeseczoneFmemalarm_decode_payload", 136},
    {Decoder::Partition, "technolifesecpartition_decode_payload", 8},
    {Decoder::Warning, "technolifesecwarning_decode_payload", 64},
};

// The bit of the zone status byte of a status kind letter; 0: none.
uint8_t letter_bit(char letter, bool radio) {
    switch (letter) {
        case 'P': return 0x01;
        case 'I': return 0x02;
        case 'E': return 0x08;
        case 'A': return 0x10;
        case 'M': return 0x20;
        case 'S': return radio ? 0x40 : 0;
        case 'B': return 0x80;
        default: return 0;
    }
}

}  // namespace

const DecoderRow& decoder_row(Decoder decoder) { return paneldec::row_of(kDecoders, decoder); }

Decoded decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
               uint8_t status) {
    const auto read = [&](Decoded& out, std::string_view text) {
        const auto held = [&](size_t k) { return text.size() >= 2 * k + 2; };
        const auto byte_at = [&](size_t k) { return hex_byte(2, text.substr(2 * k, 2)); };
        const auto strict = [&](size_t k) {
            const std::string_view d = text.substr(2 * k, 2);
            if (hex_digit(d[0]) && hex_digit(d[1])) return true;
            out.fault = DecodeFault::BadDigits;
            out.digits = std::string(d);
            return false;
        };
        const size_t bit_byte = static_cast<size_t>(number - 1) / 8 + 1;
        const int bit = (number - 1) % 8;
        size_t needed = 0;
        switch (decoder) {
            case Decoder::ZoneStatusR:
            case Decoder::ZoneStatusF:
            case Decoder::Warning: needed = bit_byte; break;
            case Decoder::ZoneMemAlarmR:
            case Decoder::ZoneMemAlarmF:
            case Decoder::Partition: needed = static_cast<size_t>(number); break;
        }
        if (!held(needed)) {
            out.fault = DecodeFault::Short;
            return;
        }
        switch (decoder) {
            case Decoder::ZoneStatusR:
            case Decoder::ZoneStatusF: {
                const char letter = static_cast<char>(byte_at(0));
                const uint8_t mask = letter_bit(letter, decoder == Decoder::ZoneStatusR);
                if (mask == 0) {
                    out.unknown_letter = letter;
                    break;
                }
                const bool on = ((byte_at(bit_byte) >> bit) & 1) != 0;
                out.status = static_cast<uint8_t>(on ? (status | mask) : (status & ~mask));
                break;
            }
            case Decoder::ZoneMemAlarmR:
            case Decoder::ZoneMemAlarmF:
                out.memory = byte_at(needed);
                out.status = static_cast<uint8_t>(out.memory != 0 ? (status | 0x04) : (status & ~0x04));
                break;
            case Decoder::Partition: {
                if (!strict(needed)) {
                    out.status = status;
                    return;
                }
                const uint8_t raw = byte_at(needed);
                out.status = static_cast<uint8_t>((status & ~0x4F) | (raw & 0x4F));
                out.status_id = (raw & 0x30) != 0 ? 2 : 1;
                break;
            }
            case Decoder::Warning:
                if (!strict(needed)) return;
                out.status = static_cast<uint8_t>((byte_at(needed) >> bit) & 1);
                break;
        }
    };
    return paneldec::decode<Decoded>(kDecoders, 1, decoder, length, payload, number, lowest, highest, status,
                                     read);
}

}  // namespace tlscodec
