// The HESA NX link protocol (see hesanx_codec.h).
#include "hesanx_codec.h"

#include <algorithm>

#include "hex_text.h"
#include "line_protocol.h"
#include "whole_number.h"

namespace hnxcodec {

namespace {

// A user code character as a nibble; a missing or non-hex one is 0.
uint8_t nibble(std::string_view code, size_t index) {
    if (index >= code.size()) return 0;
    const int d = hextext::digit(code[index]);
    return d < 0 ? 0 : static_cast<uint8_t>(d);
}

uint8_t byte_at(const std::vector<uint8_t>& bytes, size_t index) { return index < bytes.size() ? bytes[index] : 0; }

Decoded bound_checks(std::string_view payload, int index, int first, int last, int most) {
    Decoded d;
    if (payload.empty())
        d.fault = DecodeFault::Empty;
    else if (index < first || index > last)
        d.fault = DecodeFault::PlantBound;
    else if (index < 0 || index > most)
        d.fault = DecodeFault::PanelBound;
    return d;
}

bool checksum_holds(std::span<const uint8_t> frame, size_t length) {
    const auto [first, second] = fletcher(frame.subspan(1, length + 1));
    return frame[length + 2] == first && frame[length + 3] == second;
}

}  // namespace

const Sent* find_sent(uint8_t number) {
    for (const Sent& s : kSent)
        if (s.number == number) return &s;
    return nullptr;
}

std::pair<uint8_t, uint8_t> fletcher(std::span<const uint8_t> bytes) {
    unsigned first = 0;
    unsigned second = 0;
    for (const uint8_t b : bytes) {
        first = (first + b) % 255;
        second = (second + first) % 255;
    }
    return {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
}

Built build_frame(uint8_t number, std::string_view payload) {
    Built out;
    const Sent* row = find_sent(number);
    if (row == nullptr) return out;
    out.frame = {kStart, row->length, number};
    switch (row->data) {
        case DataText::None: break;
        case DataText::Decimal: {
            // The panel's numbers are one byte: a larger number keeps its low byte.
            const NumberRead n = whole_number(payload, NumberRule::LeadingLong);
            out.frame.push_back(static_cast<uint8_t>((n ? n.value : 0) & 0xFF));
            break;
        }
        case DataText::Hex:
            for (size_t i = 0; i + 1 < row->length; ++i)
                out.frame.push_back(hex_byte(2, 2 * i < payload.size() ? payload.substr(2 * i) : std::string_view()));
            break;
    }
    const auto [first, second] = fletcher(std::span(out.frame).subspan(1));
    out.frame.push_back(first);
    out.frame.push_back(second);
    out.ok = true;
    return out;
}

std::vector<uint8_t> escape(std::span<const uint8_t> frame) {
    std::vector<uint8_t> out;
    out.reserve(2 * frame.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint8_t b = frame[i];
        if (b == kEscape || (b == kStart && i > 0)) {
            out.push_back(kEscape);
            out.push_back(static_cast<uint8_t>(b ^ kEscapeXor));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::vector<uint8_t> strip_escapes(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (b == kEscape || (b == kStart && i > 0)) {
            if (i + 1 < bytes.size()) out.push_back(static_cast<uint8_t>(bytes[++i] ^ kEscapeXor));
            continue;
        }
        out.push_back(b);
    }
    return out;
}

size_t count_escapes(std::span<const uint8_t> bytes) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), kEscape));
}

Split split(std::span<const uint8_t> frame) {
    Split s;
    if (frame.empty()) {
        s.fault = SplitFault::Empty;
        return s;
    }
    if (frame[0] != kStart) {
        s.fault = SplitFault::NoStart;
        return s;
    }
    // The length byte is trusted only as far as the bytes at hand go.
    if (frame.size() < 2 || frame[1] == 0 || frame.size() < size_t{frame[1]} + 4) {
        s.fault = SplitFault::Truncated;
        return s;
    }
    const size_t length = frame[1];
    s.number = static_cast<uint8_t>(frame[2] & ~kAckBit);
    s.ack = (frame[2] & kAckBit) != 0;
    if (!checksum_holds(frame, length)) {
        s.fault = SplitFault::Checksum;
        return s;
    }
    s.payloadlen = std::to_string(length);
    s.payload = to_hex(frame.subspan(3, length - 1));
    return s;
}

AreaPayload build_area_payload(std::string_view usercode, int area, std::string_view command, uint8_t function) {
    AreaPayload out;
    const bool with_code = lineproto::equals_nocase(command, "3C");
    const bool with_number = lineproto::equals_nocase(command, "3D");
    const bool plain = lineproto::equals_nocase(command, "3E");
    if (!with_code && !with_number && !plain) {
        out.fault = AreaFault::Command;
        return out;
    }
    if (area < 0 || area > (with_code ? 7 : kMostArea)) {
        out.fault = AreaFault::Area;
        return out;
    }
    if ((with_code || with_number) && usercode.empty()) {
        out.fault = AreaFault::Command;
        return out;
    }
    const uint8_t mask = area <= 7 ? static_cast<uint8_t>(1u << area) : 0;
    if (with_code) {
        for (size_t pair = 0; pair < 3; ++pair) {
            if (pair == 2 && usercode.size() <= 4) {
                out.bytes.push_back(0);
                continue;
            }
            out.bytes.push_back(
                static_cast<uint8_t>(nibble(usercode, 2 * pair) | (nibble(usercode, 2 * pair + 1) << 4)));
        }
        out.bytes.push_back(function);
        out.bytes.push_back(mask);
    } else if (with_number) {
        const NumberRead n = whole_number(usercode, NumberRule::LeadingLong);
        out.bytes = {function, mask, static_cast<uint8_t>((n ? n.value : 0) & 0xFF)};
    } else {
        out.bytes = {function, mask};
    }
    return out;
}

namespace {

// A zone's or an area's status: the bound checks, then `status` kept on a
// fault or when the payload's first byte is another item's number, else the
// byte `bits` maps from the payload's bytes and `status`.
Decoded decoded_item(std::string_view payload, int index, int first, int last, int most, uint8_t status,
                     uint8_t (*bits)(const std::vector<uint8_t>& b, uint8_t status)) {
    Decoded d = bound_checks(payload, index, first, last, most);
    d.status = status;
    if (d.fault != DecodeFault::None) return d;
    const std::vector<uint8_t> b = from_hex(payload);
    if (byte_at(b, 0) == index) d.status = bits(b, status);
    return d;
}

// A zone keeps the high nibble of its old status.
uint8_t zone_bits(const std::vector<uint8_t>& b, uint8_t status) {
    const uint8_t condition = byte_at(b, 5);
    uint8_t next = static_cast<uint8_t>(status & 0xF0);
    if (condition & 0x01) next |= 0x01;
    if (condition & 0x18) next |= 0x02;
    if (condition & 0x66) next |= 0x04;
    if (byte_at(b, 6) & 0x01) next |= 0x08;
    return next;
}

// An area's status is built from its bytes alone.
uint8_t area_bits(const std::vector<uint8_t>& b, uint8_t) {
    const bool armed = byte_at(b, 1) & 0x40;
    const bool stay = byte_at(b, 3) & 0x04;
    const bool night = byte_at(b, 4) & 0x80;
    uint8_t next = 0;
    if (armed) next |= 0x01;
    if (byte_at(b, 6) & 0x0C) next |= 0x02;
    if (stay) next |= 0x04;
    if (byte_at(b, 3) & 0x08) next |= 0x08;
    if (byte_at(b, 2) & 0x01) next |= 0x10;
    if (armed && !stay && !night) next |= 0x20;
    if (night) next |= 0x40;
    if (byte_at(b, 1) & 0x04) next |= 0x80;
    return next;
}

}  // namespace

Decoded decode_zone(std::string_view payload, int index, int first, int last, uint8_t status) {
    return decoded_item(payload, index, first, last, kMostZone, status, zone_bits);
}

Decoded decode_area(std::string_view payload, int index, int first, int last, uint8_t status) {
    return decoded_item(payload, index, first, last, kMostArea, status, area_bits);
}

Decoded decode_warning(std::string_view payload, int index, int first, int last) {
    Decoded d = bound_checks(payload, index, first, last, kMostWarning);
    if (d.fault != DecodeFault::None) return d;
    const size_t at = 2 * (1 + static_cast<size_t>(index) / 8);
    const std::string_view digits = at < payload.size() ? payload.substr(at, 2) : std::string_view();
    if (digits.size() != 2 || hextext::digit(digits[0]) < 0 || hextext::digit(digits[1]) < 0) {
        d.fault = DecodeFault::NotHex;
        d.offending = std::string(digits);
        return d;
    }
    d.status = static_cast<uint8_t>((hex_byte(2, digits) >> (index % 8)) & 0x01);
    return d;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

std::vector<uint8_t> from_hex(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2 + 1);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hextext::digit(text[i]);
        const int low = i + 1 < text.size() ? hextext::digit(text[i + 1]) : 0;
        out.push_back(static_cast<uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low)));
    }
    return out;
}

uint8_t hex_byte(size_t n, std::string_view text) { return static_cast<uint8_t>(hextext::leading_value(text, n)); }

// Read as the decoders read the payload, so that the entry picked by it is the one they decode.
int first_byte(std::string_view payload) { return payload.empty() ? -1 : from_hex(payload.substr(0, 2))[0]; }

Framer::Fed Framer::feed(std::span<const uint8_t> bytes) {
    Fed fed;
    if (bytes.size() > capacity_ - held_.size()) {
        fed.overflow = true;
        return fed;
    }
    for (const uint8_t b : bytes) {
        if (pending_escape_) {
            held_.push_back(static_cast<uint8_t>(b ^ kEscapeXor));
            escaped_.push_back(true);
            pending_escape_ = false;
        } else if (b == kEscape) {
            pending_escape_ = true;
        } else {
            held_.push_back(b);
            escaped_.push_back(false);
        }
    }
    size_t starts = 0;
    for (size_t i = 0; i < held_.size(); ++i)
        if (held_[i] == kStart && !escaped_[i]) ++starts;
    if (starts > most_starts_) {
        fed.too_many = true;
        return fed;
    }
    const auto drop = [this](size_t n) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
        escaped_.erase(escaped_.begin(), escaped_.begin() + static_cast<std::ptrdiff_t>(n));
    };
    for (;;) {
        size_t start = 0;
        while (start < held_.size() && (held_[start] != kStart || escaped_[start])) ++start;
        drop(start);
        if (held_.size() < 2) break;
        const size_t length = held_[1];
        if (length == 0) {
            drop(1);  // a frame with no number: its start opens nothing
            continue;
        }
        if (held_.size() < length + 4) {
            fed.incomplete = true;
            break;
        }
        const std::span<const uint8_t> frame(held_.data(), length + 4);
        fed.frames.emplace_back(frame.begin(), frame.end());
        drop(checksum_holds(frame, length) ? length + 4 : 1);
    }
    return fed;
}

}  // namespace hnxcodec
