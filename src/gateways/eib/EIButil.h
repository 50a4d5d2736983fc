// The KNX vocabulary of every KNX gateway process and of the core: group and
// physical addresses between their texts and their 16-bit numbers, the EIS
// type table, and the payload codec between the value texts of the object
// model and the bytes a group telegram carries after its APCI.
//
// Pure: texts and bytes in, results out, no state. A failure is logged with
// error() where it happens and comes back as -1 or as no result; the caller
// drops its command or telegram. The only other line is the EIS 9 encoder's
// info() trace, one line per mantissa bit.
//
// Texts are split at their separator exactly ("1//3" has an empty middle
// token): an empty token never reads as 0, it is a missing token.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- EIS types ------------------------------------------------------------------------

// One type of the table. The code is the number the rest of the suite passes
// around; `input_names` are the texts convert_hexstringtoeistype accepts
// (without regard to case), which are not always the two output names.
struct EisType {
    uint8_t code;
    std::string_view long_name;   // convert_eistypetohexstring
    std::string_view short_code;  // convert_eistypetoshortstring
    uint8_t data_bytes;           // payload bytes of an IP gateway datagram (0: in the APCI byte)
    uint8_t data_bits;            // length handed to the KNX daemon's group write
    bool boolean;                 // check_eistypeasboolean
    std::array<std::string_view, 4> input_names;
};

inline constexpr uint8_t kEisNone = 0;    // a text that names no type
inline constexpr uint8_t kEisUndef = 20;  // structures of several values; the type of an unknown length

// clang-format off
inline constexpr EisType kEisTypes[] = {
    {1,  "EIS_1_Switching",                      "1",  0,  1,   true,  {"EIS_1_Switching", "1"}},
    {2,  "EIS_2_DimmingPosition",                "2P", 0,  1,   true,  {"EIS_2_DimmingPosition", "2P"}},
    {3,  "EIS_2_DimmingControl",                 "2C", 0,  4,   false, {"EIS_2_DimmingControl", "2C"}},
    {4,  "EIS_2_DimmingValue",                   "2V", 1,  8,   false, {"EIS_2_DimmingValue", "2V"}},
    {5,  "EIS_3_Time",                           "3",  3,  24,  false, {"EIS_3_Time", "3"}},
    {6,  "EIS_4_Date",                           "4",  3,  24,  false, {"EIS_4_Date", "4"}},
    {7,  "EIS_5_Value",                          "5",  2,  16,  false, {"EIS_5_Value", "5"}},
    {8,  "EIS_6_Scaling",                        "6",  1,  8,   false, {"EIS_6_Scaling", "6"}},
    {9,  "EIS_7_DriveControlMove",               "7M", 0,  1,   true,  {"EIS_7_DriveControlMove", "7M"}},
    {10, "EIS_7_DriveControlStep",               "7S", 0,  1,   true,  {"EIS_7_DriveControlStep", "7S"}},
    {11, "EIS_8_PriorityPosition",               "8P", 0,  1,   true,  {"EIS_8_PriorityPosition", "8P"}},
    {12, "EIS_8_PriorityControl",                "8C", 0,  2,   false, {"EIS_8_PriorityControl", "8C"}},
    {13, "EIS_9_FloatValue",                     "9",  4,  32,  false, {"EIS_9_FloatValue", "9"}},
    {14, "EIS_10_16BitCounterValue",             "10", 2,  16,  false, {"EIS_10_16BitCounterValue", "10"}},
    {15, "EIS_11_32BitCounterValue",             "11", 4,  32,  false, {"EIS_11_32BitCounterValue", "11"}},
    {16, "EIS_12_Access",                        "12", 4,  32,  false, {"EIS_12_Access", "12"}},
    {17, "EIS_13_ASCIICharacter",                "13", 1,  8,   false, {"EIS_13_ASCIICharacter", "13"}},
    {18, "EIS_14_8BitCounterValue",              "14", 1,  8,   false, {"EIS_14_8BitCounterValue", "14"}},
    {19, "EIS_15_CharacterString",               "15", 14, 112, false, {"EIS_15_CharacterString", "15"}},
    // "EIS_UNDEF" is an output name only; objects name the two structures.
    {20, "EIS_UNDEF",                            "EIS_UNDEF", 0, 0, false,
         {"HVRA_100_3-SetPointsChain", "100", "HVRA_101_8bit-StatusByte", "101"}},
    {43, "HVRA_200_Solvo-4BytesTemperature",     "HVRA_200_Solvo-4BytesTemperature", 4, 32, false,
         {"HVRA_200_Solvo-4BytesTemperature", "200"}},
    {59, "HVRA_300_EIS_15_ASCIICharacterString", "HVRA_300_EIS_15_ASCIICharacterString", 14, 112, false,
         {"HVRA_300_EIS_15_ASCIICharacterString", "300"}},
    {60, "HVRA_301_DPT_DateTime",                "HVRA_301_DPT_DateTime", 8, 64, false,
         {"HVRA_301_DPT_DateTime", "301"}},
};
// clang-format on

// The row of `code`, or null.
const EisType* find_eistype(uint8_t code);

// The code a type text names, kEisNone when it names none (no log line:
// callers log their own "error converting eistype").
uint8_t convert_hexstringtoeistype(const char* text);
// Constant texts; "NO_EIS" for a code not in the table.
const char* convert_eistypetohexstring(uint8_t code);
const char* convert_eistypetoshortstring(uint8_t code);
// Data bytes and data bits of the table; 0 for a code not in it.
int get_datalengthfromeistype(uint8_t code);
int get_datalengthfromeistypeforeibd(uint8_t code);
// 1 for a boolean type, else 0; a text that names no type is also logged.
int check_eistypeasboolean(const char* type_text);
// The type a received telegram of `bits` data bits (taken modulo 256) is shown as.
uint8_t get_eistypefromdatalength(int bits);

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
// "area.line.device".
std::string convert_eibphysicaladdresstohexstring(uint16_t address);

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

// "%02X" per byte.
std::string convert_eibdatagramtohexstring(std::span<const uint8_t> bytes);
// "%02X" over `length` bytes, one byte when length is 0 (a value carried in
// the APCI byte); none when the bytes are absent.
std::optional<std::string> convert_eibpayloadtohexstring(uint8_t length, const uint8_t* bytes);
std::optional<std::string> convert_payloadtohexstring(uint8_t length, const uint8_t* bytes);
// text.size() / 2 bytes, each pair read as hexadecimal up to its first
// character that is no hexadecimal digit (0 when it starts with one), without a line.
std::vector<uint8_t> convert_hexstringtoeibdatagram(std::string_view text);
// The value modulo 256 as "%u" and as "%4u".
std::string convert_datalengthtohexstring(int value);
std::string convert_eibdatalengthtohexstring(int value);
// A decimal number (leading blanks allowed) or -1 and a logged line.
int convert_hexstringtodatalength(const char* text);
// The repeat bit of a received frame is 0 on a repetition: "1" then, "0" for 1.
std::string convert_eibrepeatflagtohexstring(int repeat_bit);
std::string convert_eibroutingcounttohexstring(int count);
// "SYSTEM", "NORMAL", "URGENT", "LOW", or the number.
std::string convert_eibprioritytohexstring(int priority);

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
