// The Elkron panel's frames (see elkron_codec.h).
#include "elkron_codec.h"

#include <cstdlib>
#include <iterator>

namespace elkron {

uint8_t checksum(std::span<const uint8_t> frame, bool from_master) {
    const size_t length_at = from_master ? 3 : 2;
    if (frame.size() <= length_at) return 0x30;
    const size_t start = length_at + 1;
    const size_t length = frame[length_at];
    uint8_t sum = 0;
    for (size_t i = start; i < start + length && i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    return static_cast<uint8_t>((sum & 0x7F) | 0x30);
}

PollingCheck check_polling(std::span<const uint8_t> frame) {
    if (frame.size() != kPollingLength)
        return {PollingFault::Length, static_cast<int>(frame.size()), static_cast<int>(kPollingLength)};
    struct Field {
        PollingFault fault;
        uint8_t waited;
    };
    // The R byte's awaited value: the panel sends 0x07.
    constexpr Field kFields[] = {{PollingFault::Soh, kSoh}, {PollingFault::R, 0x07}, {PollingFault::Nbl, 0x31},
                                 {PollingFault::Len, 0x00}, {PollingFault::Ext, kExt}};
    for (size_t i = 0; i < std::size(kFields); ++i)
        if (frame[i] != kFields[i].waited) return {kFields[i].fault, frame[i], kFields[i].waited};
    const uint8_t chk = checksum(frame, true);
    if (frame[5] != chk) return {PollingFault::Chk, frame[5], chk};
    return {};
}

int check_single(std::span<const uint8_t> frame, uint8_t byte) {
    if (frame.size() != 1) return 1;
    return frame[0] == byte ? 0 : 2;
}

std::array<uint8_t, kAnswerLength> identification_answer() {
    std::array<uint8_t, kAnswerLength> answer = {kSoh, 0x31, 0x08, 0x49, 0x00, 0x00, 0x00};
    for (size_t i = 0; i < kIdentificationCode.size(); ++i) answer[7 + i] = kIdentificationCode[i];
    answer[11] = kExt;
    answer[12] = checksum(answer, false);
    return answer;
}

int queue_full_test(const Queue& q) { return std::abs(q.HeadIndex - q.TailIndex) >= 29 ? -1 : 0; }

int queue_empty_test(const Queue& q) { return q.HeadIndex == q.TailIndex ? -1 : 0; }

}  // namespace elkron
