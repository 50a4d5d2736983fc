// The Securforce panel protocol (see securforce_codec.h).
#include "securforce_codec.h"

#include <algorithm>
#include <cstdio>

#include "hex_text.h"

namespace sfcodec {

namespace {

// Requests are assembled, answers taken apart and single entries read out of an answer's hex text
// here, with faults returned as values in the result. Framer cuts incoming bytes into datagrams,
// decode_answer checks one and turns its payload bytes into hex text, and decode picks one entry's
// byte from such text and merges it into the status given. In the other direction,
// partition_payload fills two bytes, while build_request takes its payload as hex text. Framer
// alone keeps state between calls: its buffer and the position where the search goes on.
bool listed(std::string_view letters, char c) { return c != 0 && letters.find(c) != std::string_view::npos; }

}  // namespace

// Writing the bound as i + 2 < size keeps a span of fewer than three bytes from wrapping the
// unsigned size. For 8 bytes it covers indexes 1 to 5.
uint8_t checksum(std::span<const uint8_t> datagram) {
    uint8_t sum = 0;
    for (size_t i = 1; i + 2 < datagram.size(); ++i) sum ^= datagram[i];
    return sum;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

// No more than the eight digits a 32-bit value holds: a longer text gives its
// first eight, not its last.
uint32_t hex_value(size_t n, std::string_view text) { return hextext::leading_value(text, std::min<size_t>(n, 8)); }

Built build_request(char type, char command, std::string_view payload) {
    Built out;
    uint8_t letter = 0;
    if (type == '?') {
        if (!listed(kReadCommands, command)) {
            out.fault = BuildFault::UnsupportedCommand;
            return out;
        }
        letter = static_cast<uint8_t>(command);
    } else if (type == '!') {
        if (!listed(kPartitionCommands, command)) {
            out.fault = BuildFault::UnsupportedCommand;
            return out;
        }
        // Each partition command goes out under the same letter; which one it was must already be
        // in the payload's bits.
        letter = 'A';
    } else {
        out.fault = BuildFault::UnsupportedType;
        return out;
    }
    const std::string_view first = payload.substr(0, std::min<size_t>(2, payload.size()));
    // The size test comes first because substr throws when its start lies beyond the text, as 2
    // would for a payload of one character.
    const std::string_view second = payload.size() > 2 ? payload.substr(2, 2) : std::string_view();
    out.bytes = {kStart, kRequest, static_cast<uint8_t>(type), letter, static_cast<uint8_t>(hex_value(2, first)),
                 static_cast<uint8_t>(hex_value(2, second)), 0, kEnd};
    // The checksum skips the last two bytes, so the 0 still standing at index 6 does not affect
    // it.
    out.bytes[6] = checksum(out.bytes);
    return out;
}

Answer decode_answer(std::span<const uint8_t> datagram) {
    Answer out;
    const size_t n = datagram.size();
    if (n < 4) {
        out.fault = AnswerFault::Empty;
        return out;
    }
    if (datagram[0] != kStart) {
        out.fault = AnswerFault::NoStart;
        return out;
    }
    out.indicator = datagram[1];
    out.type = static_cast<char>(datagram[2]);
    out.command = static_cast<char>(datagram[3]);
    if (out.indicator != kRequest && out.indicator != kAnswer) {
        out.fault = AnswerFault::UnknownIndicator;
        return out;
    }
    if (out.type == '?') {
        if (!listed(kReadCommands, out.command)) out.fault = AnswerFault::UnknownCommand;
    } else if (out.type == '!') {
        if (!listed("RFA", out.command))
            out.fault = AnswerFault::UnknownCommand;
        else if (out.indicator == kRequest)
            out.command = 'R';  // the panel's echo of a command is reported as 'R'
    } else {
        out.fault = AnswerFault::UnknownType;
    }
    // A header fault ends here with payload and both checksums unset, but indicator, type and
    // command already filled.
    if (out.fault != AnswerFault::None) return out;
    // The test keeps n - 6 from wrapping. An 8-byte datagram gives subspan(4, 2), thus four hex
    // digits.
    if (n > 6) out.payload = to_hex(datagram.subspan(4, n - 6));
    out.received = datagram[n - 2];
    out.computed = checksum(datagram);
    // Datagrams of 4 or 5 bytes always fail here, since the byte compared is then their type or
    // command. The end byte is tested later, so a datagram wrong in both reports Checksum.
    if (out.received != out.computed) {
        out.fault = AnswerFault::Checksum;
        return out;
    }
    if (datagram[n - 1] != kEnd) out.fault = AnswerFault::NoEnd;
    return out;
}

std::vector<uint8_t> stuff(std::span<const uint8_t> datagram) {
    std::vector<uint8_t> out;
    out.reserve(datagram.size() * 2);
    for (size_t i = 0; i < datagram.size(); ++i) {
        const uint8_t b = datagram[i];
        const bool first = i == 0;
        const bool last = i + 1 == datagram.size();
        // Start and end bytes stay bare only at their own ends, while 0x03 is escaped everywhere:
        // 01 04 02 02 becomes 01 04 03 82 02.
        if ((b == kStart && !first) || (b == kEnd && !last) || b == kEscape) {
            out.push_back(kEscape);
            out.push_back(static_cast<uint8_t>(0x80 | b));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::vector<uint8_t> unstuff(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Both bytes of a pair must be in the same call; a 0x03 that ends the input is copied as
        // it is.
        if (bytes[i] == kEscape && i + 1 < bytes.size() && bytes[i + 1] >= 0x81 && bytes[i + 1] <= 0x83) {
            out.push_back(static_cast<uint8_t>(bytes[i + 1] & 0x7F));
            ++i;
        } else {
            out.push_back(bytes[i]);
        }
    }
    return out;
}

Framer::Fed Framer::feed(std::span<const uint8_t> bytes) {
    Fed fed;
    // The buffer never exceeds kFramerBytes, so the subtraction cannot wrap. On overflow the
    // buffered bytes stay, and room returns only after a datagram or clear().
    if (kFramerBytes - buffer_.size() < bytes.size()) {
        fed.overflow = true;
        return fed;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    for (;;) {
        const size_t fill = buffer_.size();
        size_t s = search_;
        while (s < fill && buffer_[s] != kStart) ++s;
        if (s >= fill) return fed;
        search_ = s;
        if (s + 3 >= fill) return fed;  // more data awaited
        const uint8_t b1 = buffer_[s + 1];
        size_t indicator = 0;
        if (b1 == kRequest || b1 == kAnswer) {
            // The repeated indicator wins, so in 01 04 xx 04 the type is looked for at s + 4, not
            // s + 2.
            indicator = buffer_[s + 3] == b1 ? s + 3 : s + 1;
        } else if (buffer_[s + 3] == kRequest || buffer_[s + 3] == kAnswer) {
            if (b1 == 0x05) indicator = 0;  // 0x05 is a start of its own, below
            else indicator = s + 3;
        }
        // 0 can mean "none found" because a real indicator lies at s + 1 or later.
        if (indicator == 0) {
            const bool hint = b1 == 0x05 && buffer_[s + 2] == 0x02 && buffer_[s + 3] == 0x01;
            fed.events.push_back({hint ? Event::Kind::DigilanHint : Event::Kind::UnknownStart,
                                  std::vector<uint8_t>(buffer_.begin() + static_cast<long>(s),
                                                       buffer_.begin() + static_cast<long>(s + 4)),
                                  s});
            // Going on at s + 2 lets the last byte of 01 05 02 01 be tried as a new start.
            search_ = s + 2;
            continue;
        }
        const size_t type = indicator + 1;
        if (type >= fill) return fed;
        if (buffer_[type] != '?' && buffer_[type] != '!') {
            search_ = type + 1;
            continue;
        }
        // Returning leaves search_ on this start, so the next feed tests the same candidate again
        // with more bytes behind it.
        if (type + 1 >= fill || buffer_[fill - 1] != kEnd) return fed;
        fed.events.push_back({Event::Kind::Datagram,
                              std::vector<uint8_t>(buffer_.begin() + static_cast<long>(s), buffer_.end()), s});
        clear();
    }
}

PartitionFault partition_payload(int number, std::string_view command, int arm, int flag8, int flag16,
                                 std::array<uint8_t, 2>& payload) {
    if (number <= 0 || number > 8) {
        payload = {0, 0};
        return PartitionFault::BadNumber;
    }
    uint8_t bit = 0;
    if (command == "1") bit = 0x01;
    else if (command == "2") bit = 0x02;
    else if (command == "T") bit = 0x04;
    else {
        payload = {0, 0};
        return PartitionFault::BadCommand;
    }
    // Bits are ORed in, so calls for several partitions add up in one payload, and a bad call
    // wipes what earlier ones set. Number 3 with "2", arm 1 and flag8 1 adds 0x04 to byte 0 and
    // 0x0A to byte 1.
    payload[0] = static_cast<uint8_t>(payload[0] | (1u << (number - 1)));
    if (flag8 == 1) payload[1] |= 0x08;
    if (flag16 == 1) payload[1] |= 0x10;
    if (arm != 0) payload[1] |= bit;
    return PartitionFault::None;
}

namespace {

constexpr DecoderRow kDecoders[] = {
    {Decoder::ZoneStatusR, "securforcezonestatusR_decode_payload", 64},
    {Decoder::ZoneStatusF, "securforcezonestatusF_decode_payload", 248},
    {Decoder::ZoneMemAlarmR, "securforcezoneRmemalarm_decode_payload", 64},
    {Decoder::ZoneMemAlarmF, "securforcezoneFmemalarm_decode_payload", 248},
    {Decoder::Partition, "securforcepartition_decode_payload", 8},
    {Decoder::Warning, "securforcewarning_decode_payload", 98},
};

}  // namespace

const DecoderRow& decoder_row(Decoder decoder) { return paneldec::row_of(kDecoders, decoder); }

Decoded decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
               uint8_t status) {
    const auto read = [&](Decoded& out, std::string_view text) {
        size_t index = 0;
        switch (decoder) {
            case Decoder::ZoneStatusR:
            // Zone answers are indexed from lowest, whereas partitions and warnings count from 1
            // whatever lowest is. Warnings share bytes by eight: number 11 is bit 2 of byte 1.
            case Decoder::ZoneStatusF: index = static_cast<size_t>(number - lowest); break;
            case Decoder::ZoneMemAlarmR:
            case Decoder::ZoneMemAlarmF: index = static_cast<size_t>(number - lowest) % 256; break;
            case Decoder::Partition: index = static_cast<size_t>(number - 1); break;
            case Decoder::Warning: index = static_cast<size_t>(number - 1) / 8; break;
        }
        // The shared check has floor 0, so number 0 gets this far. For a partition its index would
        // be the largest size_t, 2 * index + 2 would wrap to 0 and pass the length test, and
        // substr would throw.
        if (number < 1 && (decoder == Decoder::Partition || decoder == Decoder::Warning)) {
            out.fault = DecodeFault::PanelBound;
            return;
        }
        if (text.size() < 2 * index + 2) {
            out.fault = DecodeFault::Short;
            return;
        }
        const std::string_view digits = text.substr(2 * index, 2);
        if (decoder == Decoder::Warning && (hextext::digit(digits[0]) < 0 || hextext::digit(digits[1]) < 0)) {
            out.fault = DecodeFault::BadDigits;
            out.digits = std::string(digits);
            return;
        }
        const uint8_t byte = static_cast<uint8_t>(hex_value(2, digits));
        out.panel = byte;
        // Bits outside the mask keep their old value. Both zone status masks leave out 0x04, which
        // the memory alarm decoders set: status 0x04 with byte 0x13 gives 0x17.
        const auto copy = [&](uint8_t bits) { out.status = static_cast<uint8_t>((status & ~bits) | (byte & bits)); };
        switch (decoder) {
            case Decoder::ZoneStatusR: copy(0xFB); break;
            case Decoder::ZoneStatusF: copy(0x3B); break;
            case Decoder::ZoneMemAlarmR:
            case Decoder::ZoneMemAlarmF:
                out.status = static_cast<uint8_t>(byte != 0 ? (status | 0x04) : (status & ~0x04));
                break;
            case Decoder::Partition:
                copy(0x4F);
                // 0x30 is outside the mask above, so these two bits show only in status_id: byte
                // 0x21 over status 0 gives status 0x01 and id 2.
                out.status_id = (byte & 0x30) != 0 ? 2 : 1;
                break;
            case Decoder::Warning: out.status = (byte >> ((number - 1) % 8)) & 1; break;
        }
    };
    return paneldec::decode<Decoded>(kDecoders, 0, decoder, length, payload, number, lowest, highest, status,
                                     read);
}

// Zones 1 to 64 give "0063".
std::string zone_range_payload(int lowest, int highest) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d", lowest - 1, highest - 1);
    return text;
}

}  // namespace sfcodec
