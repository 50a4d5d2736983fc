// The KNX conversions that refuse a text with a log line ("EIButil->..."),
// shared by every KNX gateway process and the core: group and physical
// address texts to their 16-bit numbers, the group address to its text, the
// payload codec between the value texts of the object model and the bytes a
// group telegram carries after its APCI, and the gateway section's property
// lookup. Built on the pure type table and texts of knx_codec.h.
//
// No state and no I/O besides the log: a failure is logged with error() where
// it happens and comes back as -1 or as no result; the caller drops its
// command or telegram. The only other line is the EIS 9 encoder's info()
// trace, one line per mantissa bit.
//
// Texts are split at their separator exactly ("1//3" has an empty middle
// token): an empty token never reads as 0, it is a missing token.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knx_codec.h"

// ---- EIS types ------------------------------------------------------------------------

// 1 for a boolean type, else 0; a text that names no type is also logged.
int check_eistypeasboolean(const char* type_text);

// ---- Addresses --------------------------------------------------------------------------

// "main/middle/sub" or "main/sub" (either notation, whatever the setting) to
// the 16-bit group address; -1 for an absent text, fewer than two tokens or a
// token that is not a decimal number (no line), or a value out of range (logged).
int32_t convert_hexstringtoeibgroupaddress(const char* text);
// "area.line.device" to the 16-bit physical address; -1 as above.
int32_t convert_hexstringtoeibphysicaladdress(const char* text);
// The group address in the notation "2-Level" or "3-Level" (any case); none
// and a logged line for another notation or an address above 16 bits.
std::optional<std::string> convert_eibgroupaddresstohexstring(uint32_t address, const char* notation);

// ---- Payload codec ------------------------------------------------------------------------

// The telegram bytes of a value text: the type's data bytes (one for the
// types carried in the APCI byte; 6 or 1 for the structures of type 20); none
// for a text the type refuses (logged), an absent text, a type without an
// encoder. EIS 3 and EIS 4 take "NO-PAYLOAD" or "NO-VALUE" for the local time
// and date now.
std::optional<std::vector<uint8_t>> encode_payload(uint8_t type, const char* payload);
// The same with "now" given: the tests and the fuzzers need a fixed clock.
std::optional<std::vector<uint8_t>> encode_payload_at(uint8_t type, const char* payload, const std::tm& now);

// The value text of payload bytes given as hexadecimal text, most significant
// byte first; none for an absent text or bytes the type refuses (logged).
std::optional<std::string> decode_payload(uint8_t type, const char* payload);

// ---- Text helpers --------------------------------------------------------------------------

// A decimal number (leading blanks allowed) or -1 and a logged line.
int convert_hexstringtodatalength(const char* text);

// ---- Section properties ----------------------------------------------------------------------

bool eib_name_begins_with(std::string_view name, std::string_view key);

// The value of the first property (in stored order) whose name begins with
// `key`, without regard to case; none when no name does. `Section` is a
// gateway's section record: `PropertiesNum` and `Properties` with `Name` and
// `Value` texts.
template <class Section>
std::optional<std::string> get_eibproperty_byname(const char* key, const Section& section) {
    if (key == nullptr) return std::nullopt;
    const auto held = static_cast<size_t>(std::max(0, static_cast<int>(section.PropertiesNum)));
    const size_t count = std::min(held, static_cast<size_t>(std::size(section.Properties)));
    for (size_t i = 0; i < count; ++i) {
        const auto& property = section.Properties[i];
        if (eib_name_begins_with(property.Name, key)) return std::string(property.Value);
    }
    return std::nullopt;
}
