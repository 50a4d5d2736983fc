// The Elkron panel's frames on its serial line, where the panel polls and the
// module answers: the checksum, the tests for the polling frame, ACK and
// NAK, the module's identification answer, and the family's frame queue.
// Pure: no I/O, no logging; the named tests of ELKRONModules log around these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace elkron {

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kExt = 0x03;
inline constexpr size_t kPollingLength = 6;
inline constexpr size_t kAnswerLength = 13;
// What the module tells the panel it is: one fixed code.
inline constexpr std::array<uint8_t, 4> kIdentificationCode = {0x00, 0x00, 0x00, 0x01};

// The field of the polling frame that failed the test; None when it is one.
enum class PollingFault { None, Length, Soh, R, Nbl, Len, Ext, Chk };

// One polling field: its name in the warning, the byte awaited and the byte found.
struct PollingCheck {
    PollingFault fault = PollingFault::None;
    int found = 0;
    int waited = 0;
};

// The sum of the frame's data bytes (a panel frame's length is byte 3, its
// data from byte 4; a module frame's length byte 2, data from byte 3), its
// low seven bits with 0x30 set. Data beyond the frame count as absent.
uint8_t checksum(std::span<const uint8_t> frame, bool from_master);

PollingCheck check_polling(std::span<const uint8_t> frame);
// 0: the frame is one byte of `byte`; else the length (1) or the byte that differs (2).
int check_single(std::span<const uint8_t> frame, uint8_t byte);

// The identification answer: SOH, '1', length 8, 'I', three zeros, the code, EXT, CHK.
std::array<uint8_t, kAnswerLength> identification_answer();

// ---- The frame queue (t_elkronqueue) -------------------------------------------------------------

inline constexpr size_t kQueueSlots = 30;

struct QueueElement {
    int Type = 0;
    int Source = 0;
    std::array<uint8_t, 64> Command{};
    int CommandLength = 0;
};

struct Queue {
    int HeadIndex = 0;
    int TailIndex = 0;
    std::array<QueueElement, kQueueSlots> Data{};
};

// -1 when the distance between head and tail (without sign) is 29 or more, else 0.
int queue_full_test(const Queue& q);
// -1 when the queue is empty, else 0.
int queue_empty_test(const Queue& q);

}  // namespace elkron
