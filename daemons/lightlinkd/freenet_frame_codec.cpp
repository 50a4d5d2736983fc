/*
 * Turns request values into FreeNET frames and received bytes back into records. A builder lets
 * begin_request() check the arguments, clear the buffer and write the five-byte head, then fills
 * its own fields and calls seal() last. On the way in, search_response() cuts one frame from the
 * stream, detect() names its kind, and the parsers test size, check byte, length field and command
 * before they hand out a value. No state is kept between calls, so the caller passes the line's
 * Generation each time.
 */
#include "freenet_frame_codec.h"

#include <algorithm>
#include <cstring>

namespace freenet_codec {

uint8_t xor_check(std::span<const uint8_t> bytes, uint8_t start) {
    uint8_t check = start;
    for (const uint8_t b : bytes) check ^= b;
    return check;
}

// Works from the lowest bit up: the register shifts right, and the polynomial is mixed in when the
// bit falling out differs from the data bit. The loop's b is a copy, so shifting it leaves the
// caller's bytes alone.
uint8_t crc8_check(std::span<const uint8_t> bytes, uint8_t start) {
    uint8_t crc = start;
    for (uint8_t b : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ b) & 0x01) != 0;
            crc = static_cast<uint8_t>(crc >> 1);
            if (mix) crc ^= kMK3Polynomial;
            b = static_cast<uint8_t>(b >> 1);
        }
    }
    return crc;
}

uint8_t check_byte(Generation generation, std::span<const uint8_t> bytes) {
    return generation == Generation::MK3 ? crc8_check(bytes, kMK3Start) : xor_check(bytes, kMK2Start);
}

namespace {

// The size rule comes before the clearing, the address rule after it: a
// refused address still leaves a cleared buffer behind.
bool begin_request(Generation g, std::span<uint8_t> buffer, const RequestLayout& layout, unsigned master,
                   unsigned device, uint8_t byte3_override, bool use_override) {
    (void)g;
    if (buffer.data() == nullptr || buffer.size() < layout.bytes) return false;
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (master > kMaxAddress || device > kMaxAddress) return false;
    // The length leaves out the first three bytes, its own included: a 15-byte request carries 12,
    // the 33-byte write carries 30.
    const size_t length = layout.bytes - 3;
    buffer[0] = static_cast<uint8_t>(device);
    buffer[1] = static_cast<uint8_t>(layout.flags | ((length >> 8) & 0x1F));
    buffer[2] = static_cast<uint8_t>(length & 0xFF);
    buffer[3] = use_override ? byte3_override : static_cast<uint8_t>(master);
    buffer[4] = layout.command;
    return true;
}

// Must come after the last field is written, because the check byte covers everything before it.
void seal(Generation g, std::span<uint8_t> buffer, size_t bytes) {
    buffer[bytes - 1] = check_byte(g, buffer.first(bytes - 1));
}

void put_time(uint8_t* at, time_t when) {
    tm local{};
    localtime_r(&when, &local);
    at[0] = static_cast<uint8_t>(local.tm_hour);
    at[1] = static_cast<uint8_t>(local.tm_min);
    at[2] = static_cast<uint8_t>(local.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, so January goes out as 1 and a tm_year of 125 as
    // 25.
    at[3] = static_cast<uint8_t>(local.tm_mon + 1);
    at[4] = static_cast<uint8_t>(local.tm_year % 100);
}

// The flag bits of byte 1 stay in, so a comparison with a plain size also demands that they are
// zero. It reads three bytes, which the callers ensure by testing the size first.
unsigned length_field(std::span<const uint8_t> frame) { return (unsigned{frame[1]} << 8) | frame[2]; }

bool sound(Generation g, std::span<const uint8_t> frame) {
    return frame.back() == check_byte(g, frame.first(frame.size() - 1));
}

}  // namespace

bool build_query(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device, time_t when) {
    if (!begin_request(g, buffer, kQueryLayout, master, device, kQueryMaster, true)) return false;
    put_time(&buffer[7], when);
    buffer[12] = 1;
    buffer[13] = 1;
    seal(g, buffer, kQueryLayout.bytes);
    return true;
}

bool build_write(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device, const DataValues& data,
                 time_t when, uint8_t extra) {
    if (!begin_request(g, buffer, kWriteLayout, master, device, 0, false)) return false;
    uint16_t mask = 0;
    for (size_t i = 0; i < kDataCount; ++i) {
        // An absent value leaves its mask bit clear and its byte zero, so the mask tells "not
        // given" from a given 0. With values 0 and 10 present the mask is 0x0401, sent as 0x04 in
        // byte 5 and 0x01 in byte 6.
        if (!data[i]) continue;
        mask = static_cast<uint16_t>(mask | (1u << i));
        buffer[7 + i] = *data[i];
    }
    buffer[5] = static_cast<uint8_t>(mask >> 8);
    buffer[6] = static_cast<uint8_t>(mask & 0xFF);
    put_time(&buffer[25], when);
    buffer[30] = extra;
    buffer[31] = extra;
    seal(g, buffer, kWriteLayout.bytes);
    return true;
}

bool build_get_string(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device, int kind) {
    if (!begin_request(g, buffer, kGetStringLayout, master, device, 0, false)) return false;
    // Kinds 0, 1 and 2 go out as 1, 2 and 3; any other kind is sent as 0, not refused.
    buffer[7] = (kind >= 0 && kind <= 2) ? static_cast<uint8_t>(kind + 1) : uint8_t{0};
    seal(g, buffer, kGetStringLayout.bytes);
    return true;
}

bool build_internal_usb(Generation g, std::span<uint8_t> buffer, unsigned master, unsigned device,
                        std::optional<uint8_t> cd, std::optional<uint8_t> track, std::optional<uint8_t> play) {
    if (!begin_request(g, buffer, kInternalUsbLayout, master, device, 0, false)) return false;
    if (cd) buffer[7] = *cd;
    if (track) buffer[8] = *track;
    if (play) buffer[9] = *play;
    seal(g, buffer, kInternalUsbLayout.bytes);
    return true;
}

std::optional<StatusAnswer> parse_status(Generation g, std::span<const uint8_t> answer, uint8_t answer_command) {
    if (answer.data() == nullptr || answer.size() != kStatusAnswerBytes) return std::nullopt;
    if (!sound(g, answer) || length_field(answer) != kStatusAnswerBytes - 3 || answer[4] != answer_command)
        return std::nullopt;
    StatusAnswer out;
    out.device = answer[0];
    out.source = answer[3];
    // The values take bytes 5 to 15; bytes 16 to 20 are covered by the check byte but not handed
    // on.
    std::copy_n(answer.begin() + 5, kDataCount, out.data.begin());
    return out;
}

std::optional<TextAnswer> parse_text(Generation g, std::span<const uint8_t> answer) {
    if (answer.data() == nullptr || answer.size() < kTextAnswerMinBytes) return std::nullopt;
    if (!sound(g, answer) || length_field(answer) != answer.size() - 3 || answer[4] != (kGetString | kAnswerBit))
        return std::nullopt;
    TextAnswer out;
    out.device = answer[0];
    out.source = answer[3];
    // Drops the five head bytes and the check byte; the 14-byte minimum leaves at least 8 here.
    // The text ends at the first zero, or fills the whole body when there is none.
    const auto body = answer.subspan(5, answer.size() - 6);
    const auto end = std::find(body.begin(), body.end(), uint8_t{0});
    out.text.assign(body.begin(), end);
    return out;
}

std::optional<InternalUsbAnswer> parse_internal_usb(Generation g, std::span<const uint8_t> answer) {
    if (answer.data() == nullptr || answer.size() != kInternalUsbAnswerBytes) return std::nullopt;
    if (!sound(g, answer) || length_field(answer) != kInternalUsbAnswerBytes - 3 ||
        answer[4] != (kInternalUsb | kAnswerBit))
        return std::nullopt;
    // Four bytes of 0x55 is the player's "nothing to report", not values.
    if (answer[5] == 0x55 && answer[6] == 0x55 && answer[7] == 0x55 && answer[8] == 0x55) return InternalUsbAnswer{};
    // Bit 7 is stripped from the three values, so 0x85 is reported as 5.
    return InternalUsbAnswer{static_cast<uint8_t>(answer[5] & 0x7F), static_cast<uint8_t>(answer[6] & 0x7F),
                             static_cast<uint8_t>(answer[7] & 0x7F)};
}

Detect detect(Generation g, const uint8_t* answer, size_t count) {
    if (answer == nullptr) return Detect::Null;
    if (count <= 5) return Detect::Short;
    const std::span<const uint8_t> frame(answer, count);
    if (!sound(g, frame)) return Detect::BadCheck;
    if (length_field(frame) != count - 3) return Detect::BadLength;
    switch (answer[4] & 0x7F) {
        case kQuery: return Detect::Query;
        case kWrite: return Detect::Write;
        case kGetString: return Detect::GetString;
        case kInternalUsb: return Detect::InternalUsb;
        default: return Detect::Unknown;
    }
}

int detect_code(Detect d) {
    switch (d) {
        case Detect::Query:
        case Detect::Write:
        case Detect::GetString:
        case Detect::InternalUsb:
        case Detect::Unknown: return static_cast<int>(d);
        // Null, Short, BadCheck and BadLength fold into one number, so a caller of this function
        // cannot tell them apart.
        default: return 255;
    }
}

Search search_response(Generation g, std::span<const uint8_t> received) {
    if (received.size() < 3) return {};
    // The flag bits are masked here, unlike in the parsers: the wait ends on
    // any frame, and the parsers then judge it.
    const size_t expected = ((size_t{received[1]} & 0x1F) << 8 | received[2]) + 3;
    if (received.size() < expected) return {};
    Search out;
    out.complete = true;
    const auto frame = received.first(expected);
    // A wrong check byte still gives a complete result, with no frame in it, so the wait ends at
    // once. Bytes after the frame are ignored.
    if (sound(g, frame)) out.frame.emplace(frame.begin(), frame.end());
    return out;
}

}  // namespace freenet_codec
