// The pure part of the KNX vocabulary that every KNX gateway process and the
// core share: the EIS type table, the physical address text and the hex and
// field texts of telegrams. No I/O, no logging: the conversions that refuse
// a text with a log line are EIButil's (EIButil.h), built on this file.
#pragma once

#include <array>
#include <cstdint>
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
// The type a received telegram of `bits` data bits (taken modulo 256) is shown as.
uint8_t get_eistypefromdatalength(int bits);

// ---- Addresses --------------------------------------------------------------------------

// "area.line.device".
std::string convert_eibphysicaladdresstohexstring(uint16_t address);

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
// The repeat bit of a received frame is 0 on a repetition: "1" then, "0" for 1.
std::string convert_eibrepeatflagtohexstring(int repeat_bit);
std::string convert_eibroutingcounttohexstring(int count);
// "SYSTEM", "NORMAL", "URGENT", "LOW", or the number.
std::string convert_eibprioritytohexstring(int priority);
// One byte per two hexadecimal digits, a last single digit as one digit; none
// when a character is not a hexadecimal digit.
std::optional<std::vector<uint8_t>> knx_hex_bytes(std::string_view text);
