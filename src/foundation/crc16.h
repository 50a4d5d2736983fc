// CRC-16/MODBUS, appended to their frames by the neighbour discovery datagrams
// and the TECNOUT panel links. Each caller decides the byte order in which the
// value goes on the wire.
#pragma once

#include <cstdint>
#include <span>

// Reflected polynomial 0xA001, initial value 0xFFFF, no final exclusive-or.
uint16_t crc_16(std::span<const uint8_t> bytes);
