// The El.Mo. byte protocol (see the header).
#include "elmo_codec.h"

#include <algorithm>

#include "crc16.h"

namespace elmo {

namespace {

bool needs_escape(uint8_t b) { return b == kStx || b == kEtx || b == kDle; }

uint16_t check_value(const FrameLayout& layout, std::span<const uint8_t> covered) {
    return layout.check == CheckKind::Sum16HighFirst ? sum16(covered) : crc16_arc(covered);
}

size_t length_field(const FrameLayout& layout, std::span<const uint8_t> frame) {
    size_t value = 0;
    for (size_t i = 0; i < layout.length_width; ++i) value = value << 8 | frame[layout.length_offset + i];
    return value;
}

}  // namespace

const FrameLayout& layout_of(std::span<const uint8_t> frame) {
    return !frame.empty() && frame[0] == kExtendedMark ? kExtended : kStandard;
}

uint16_t sum16(std::span<const uint8_t> bytes) {
    uint16_t total = 0;
    for (const uint8_t b : bytes) total = static_cast<uint16_t>(total + b);
    return total;
}

uint16_t crc16_arc(std::span<const uint8_t> bytes) { return crc_16(bytes, 0); }

Bytes check_bytes(const FrameLayout& layout, std::span<const uint8_t> covered) {
    return itonchar(check_value(layout, covered), 2, layout.check == CheckKind::Sum16HighFirst);
}

Bytes itonchar(uint64_t value, int count, bool reversed) {
    if (count < 1) return {};
    Bytes out(static_cast<size_t>(count));
    for (auto& b : out) {
        b = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

Bytes build_frame(const FrameLayout& layout, uint8_t byte1, uint16_t address, std::span<const uint8_t> payload) {
    Bytes frame(layout.payload_offset, 0);
    frame[1] = byte1;
    frame[2] = static_cast<uint8_t>(address >> 8);
    frame[3] = static_cast<uint8_t>(address & 0xFF);
    if (layout.marked) frame[0] = kExtendedMark;
    const Bytes length = itonchar(payload.size(), static_cast<int>(layout.length_width), true);
    std::copy(length.begin(), length.end(), frame.begin() + static_cast<ptrdiff_t>(layout.length_offset));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const Bytes check = check_bytes(layout, frame);
    frame.insert(frame.end(), check.begin(), check.end());
    return frame;
}

Bytes stuff(std::span<const uint8_t> frame) {
    const auto escapes = static_cast<size_t>(std::count_if(frame.begin(), frame.end(), needs_escape));
    Bytes wire;
    wire.reserve(frame.size() + escapes + 2);
    wire.push_back(kStx);
    for (const uint8_t b : frame) {
        if (needs_escape(b)) {
            wire.push_back(kDle);
            wire.push_back(static_cast<uint8_t>(b | kEscapeBit));
        } else {
            wire.push_back(b);
        }
    }
    wire.push_back(kEtx);
    return wire;
}

UnstuffFault unstuff(std::span<const uint8_t> wire, Bytes& out) {
    if (wire.size() < 2) return UnstuffFault::TooShort;
    if (wire.front() != kStx) return UnstuffFault::MissingStx;
    if (wire.back() != kEtx) return UnstuffFault::MissingEtx;
    Bytes frame;
    frame.reserve(wire.size() - 2);
    const auto inner = wire.subspan(1, wire.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        const uint8_t b = inner[i];
        if (b == kDle && i + 1 < inner.size()) {
            const uint8_t next = inner[i + 1];
            if (next == (kStx | kEscapeBit) || next == (kEtx | kEscapeBit) || next == (kDle | kEscapeBit)) {
                frame.push_back(static_cast<uint8_t>(next & ~kEscapeBit));
                ++i;
                continue;
            }
        }
        // A DLE before an ordinary byte is data itself; the byte after it is read on its own.
        frame.push_back(b);
    }
    out = std::move(frame);
    return UnstuffFault::None;
}

FrameCheck check_message(std::span<const uint8_t> frame) {
    FrameCheck result;
    if (frame.size() < 6) {
        result.fault = FrameFault::TooShort;
        return result;
    }
    const FrameLayout& layout = layout_of(frame);
    const auto covered = frame.first(frame.size() - 2);
    const Bytes expected = check_bytes(layout, covered);
    const bool extended = layout.marked;
    if (!std::equal(expected.begin(), expected.end(), frame.end() - 2)) {
        result.fault = extended ? FrameFault::CrcWrong : FrameFault::SumWrong;
        result.expected = expected;
        return result;
    }
    const size_t payload = length_field(layout, frame);
    if (!extended && payload > kMaxStandardPayload) {
        result.fault = FrameFault::LMsgOver248;
        return result;
    }
    if (payload + layout.overhead != frame.size())
        result.fault = extended ? FrameFault::ExtendedLength : FrameFault::StandardLength;
    return result;
}

bool to_extended(Bytes& frame) {
    if (!frame.empty() && frame[0] == kExtendedMark) return true;
    if (frame.size() <= 5) return false;
    // Six head bytes and the body without its two check bytes, sized first:
    // GCC 12 at -Os misreads an insert behind a six-byte list as a write past it.
    Bytes extended(frame.size());
    const uint8_t head[] = {kExtendedMark, frame[1], frame[2], frame[3], 0x00, frame[0]};
    std::copy(std::begin(head), std::end(head), extended.begin());
    std::copy(frame.begin() + 4, frame.end() - 2, extended.begin() + 6);
    const Bytes check = check_bytes(kExtended, extended);
    extended.insert(extended.end(), check.begin(), check.end());
    frame = std::move(extended);
    return true;
}

bool search_message(Bytes& receive, Bytes& message) {
    size_t start = receive.size();
    for (size_t i = 0; i < receive.size(); ++i) {
        if (receive[i] == kStx) {
            start = i;
        } else if (receive[i] == kEtx && start < receive.size()) {
            message.assign(receive.begin() + static_cast<ptrdiff_t>(start), receive.begin() + static_cast<ptrdiff_t>(i) + 1);
            receive.erase(receive.begin(), receive.begin() + static_cast<ptrdiff_t>(i) + 1);
            return true;
        }
    }
    return false;
}

bool append_to_buffer(std::span<const uint8_t> bytes, Bytes& buffer, size_t maximum) {
    if (maximum != 0 && buffer.size() + bytes.size() > maximum) return false;
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    return true;
}

void trim_receive_buffer(Bytes& buffer, int mode) {
    size_t keep = buffer.size();
    if (mode == 0) {
        const auto last = std::find(buffer.rbegin(), buffer.rend(), kStx);
        if (last != buffer.rend()) keep = static_cast<size_t>(buffer.rend() - last) - 1;
    } else {
        size_t start = buffer.size();
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] == kStx) {
                start = i;
            } else if (buffer[i] == kEtx && start < buffer.size()) {
                keep = start;
                break;
            }
        }
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(keep));
}

bool password_to_nibbles(std::string_view digits, Bytes& packed) {
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    Bytes out((digits.size() + 1) / 2, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        const auto digit = static_cast<uint8_t>(digits[i] - '0');
        out[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    if (digits.size() % 2 == 1) out.back() |= 0x0F;
    packed = std::move(out);
    return true;
}

unsigned bcd2dec(unsigned value) {
    unsigned result = 0;
    unsigned scale = 1;
    for (; value != 0; value >>= 4, scale *= 10) result += (value & 0x0F) * scale;
    return result;
}

unsigned dec2bcd(unsigned value) {
    unsigned result = 0;
    for (unsigned shift = 0; value != 0 && shift < 32; value /= 10, shift += 4) result |= (value % 10) << shift;
    return result;
}

int iBase10ToNibble(int value) { return value <= 99 ? value : 0; }

int answer_kind(std::span<const uint8_t> payload) {
    const auto end = std::find(payload.begin(), payload.end(), uint8_t{0});
    if (end - payload.begin() != 1) return 0;
    switch (payload.front()) {
        case '?': return 1;
        case '^': return 2;
        case '"': return 3;
        case ',': return 4;
        default: return 0;
    }
}

Bytes command_payload(int value, int type, int number) {
    Bytes payload(kCommandPayloadSize, 0);
    payload[0] = kCommandCode;
    payload[1] = static_cast<uint8_t>(value & 0xFF);
    payload[2] = static_cast<uint8_t>(type & 0xFF);
    payload[3] = static_cast<uint8_t>((number >> 8) & 0xFF);
    payload[4] = static_cast<uint8_t>(number & 0xFF);
    return payload;
}

Bytes login_payload(int user, std::span<const uint8_t> packed) {
    // Sized whole before it is filled (GCC's optimizer warns of a copy past
    // the end of a vector built from a list and then grown).
    Bytes payload(3 + packed.size());
    payload[0] = kLogInCode;
    payload[1] = 0x00;
    payload[2] = static_cast<uint8_t>(user & 0xFF);
    std::copy(packed.begin(), packed.end(), payload.begin() + 3);
    return payload;
}

Bytes clock_set_payload(const int (&values)[kClockFields]) {
    Bytes payload{kClockSetCode};
    for (const int v : values) payload.push_back(static_cast<uint8_t>(dec2bcd(static_cast<unsigned>(v))));
    return payload;
}

bool is_connect_answer(std::span<const uint8_t> frame) {
    constexpr std::string_view kConnect = "CONNECT";
    return frame.size() >= 4 + kConnect.size() && std::equal(kConnect.begin(), kConnect.end(), frame.begin() + 4);
}

bool read_clock(std::span<const uint8_t> frame, int (&values)[kClockFields]) {
    if (frame.size() != kClockAnswerSize) return false;
    for (size_t i = 0; i < kClockFields; ++i) values[i] = static_cast<int>(bcd2dec(frame[4 + i]));
    return true;
}

AnswerChange answer_change(const Bytes* stored, std::span<const uint8_t> fresh) {
    if (stored == nullptr) return AnswerChange::First;
    if (stored->size() != fresh.size()) return AnswerChange::Resized;
    return std::equal(fresh.begin(), fresh.end(), stored->begin()) ? AnswerChange::Same : AnswerChange::Changed;
}

}  // namespace elmo
