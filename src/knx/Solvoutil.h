// Solvo bus address texts (log texts "Solvoutil->..."). The Solvo bus is a
// KNX line, but its texts follow rules of their own: a separator repeated or
// leading is skipped as strtok skips it, where the EIB gateway's texts
// (EIButil.h) count an empty token as missing. Pure: text in, number out; a
// range fault is logged here.
#pragma once

#include <cstdint>

// "area.line.device" to the 16-bit individual address (area << 12 | line << 8
// | device); -1 for an absent text or fewer than three parts, or a part that
// is not a whole decimal number (no line), and -1 with a line for an area or
// line above 15 or a device above 255. Parts after the third are ignored;
// each part is held as an unsigned 16-bit number before the range check.
int32_t convert_hexstringtosolvophysicaladdress(const char* text);
