// CRC-16 over the reflected polynomial 0xA001: CRC-16/MODBUS (initial value
// 0xFFFF), appended to their frames by the neighbour discovery datagrams and
// the TECNOUT panel links, and CRC-16/ARC (initial value 0), which guards the
// HAI panel's Omni-Link II messages. Each caller decides the byte order in
// which the value goes on the wire.
#pragma once

#include <cstdint>
#include <span>

// Reflected polynomial 0xA001, no final exclusive-or; `initial` picks the
// variant (0xFFFF: MODBUS, 0: ARC).
uint16_t crc_16(std::span<const uint8_t> bytes, uint16_t initial = 0xFFFF);
