// The 8-byte message that a thermostat device on the serial line takes: the
// current temperature or humidity of its room, addressed by the thermostat's
// panel number. Pure: the link (MicroDynalite.h) only writes what this makes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace dynalite {

using Message = std::array<uint8_t, 8>;

// Byte 2 of the message.
enum class Reading : uint8_t { Temperature = 1, Humidity = 7 };

// 1C, the panel number's low byte, the reading, E1, the value, 0, 0 and the
// check byte; none when the low byte is 0 (no device answers to it).
std::optional<Message> message(int thermostat, Reading reading, uint8_t value);

// The two's complement modulo 256 of the sum of the bytes, all of them or
// all but the last: the byte that makes the sum 0.
int checksum(std::span<const uint8_t> bytes, bool skiplastn);

}  // namespace dynalite
