// The programming datagrams an ABB access-control device takes on its 14-byte
// data object: upper-case hexadecimal text, two digits per byte, no
// separators, numbers high byte first. The EIB object action turns the text
// into the bus value pair by pair. Pure: no I/O.
#pragma once

#include <string>

// A device's access strategy, as its MIN_VALUE names it.
enum class AbbStrategy { WhiteList, BlackList, NoList };

// Insert or delete a tag on a device's list (the low 16 bits of `tag`).
// Only the white and the black list have datagrams.
std::string abbmac_inserttag_datagram(AbbStrategy list, long tag);
std::string abbmac_deletetag_datagram(AbbStrategy list, long tag);

// The plant code (its low 24 bits). The text leaves out the last digit,
// which is 0: 27 characters give the same 14 bytes on the bus.
std::string abbmac_plantcode_datagram(long plant_code);

// The two steps that blank a badge on the programmer (`step` 1 or 2).
std::string abbmac_blank_datagram(int step);

// What a badge is programmed with; the fields are taken as the bytes they
// fill (tag 16 bits, group 8 bits, plant code 24 bits, the others 8 bits).
struct AbbTagProgram {
    long tag = 0;
    bool master = false;
    int tag_group = 0;  // a BADGE's group; a MASTER writes 00
    long plant_code = 0;
    int year = 2000;    // the expiry, local time
    int month = 1;      // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
};
std::string abbmac_tag1_datagram(const AbbTagProgram& tag);
std::string abbmac_tag2_datagram(const AbbTagProgram& tag);
