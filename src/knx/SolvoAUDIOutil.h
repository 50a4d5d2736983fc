// The Solvo audio codec ("SolvoAUDIOutil->"): the texts, type table, lengths
// and payload rules of the multiroom-audio devices' own KNX line. It is the
// Solvo bus codec (Solvoutil.h) under a second profile, kSolvoAudio, plus the
// rules that profile alone has: the audio lengths (the long strings of
// 62 bytes, the one-byte 1199 and 1200), a frequency carried in hundredths,
// a memory-control action sent only by the field written, and a decoder that
// hands an unknown type's payload on as it stands instead of refusing it.
//
// Used by the audio gateway's children and its plant loader. No state and no
// I/O besides the log; a failure comes back as -1 or as no result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Solvoutil.h"
#include "solvo_codec.h"

// ---- The profile ---------------------------------------------------------------------------

// The 199 type rows the audio codec reads; every other name gives 1999.
// clang-format off
inline constexpr SolvoCodeRange kSolvoAudioKept[] = {
    {1001, 1015}, {1017, 1017}, {1019, 1026}, {1028, 1053}, {1056, 1058}, {1061, 1066}, {1068, 1077},
    {1092, 1094}, {1096, 1102}, {1104, 1104}, {1106, 1115}, {1120, 1135}, {1140, 1144}, {1146, 1153},
    {1155, 1157}, {1165, 1165}, {1168, 1170}, {1175, 1175}, {1177, 1178}, {1189, 1189}, {1195, 1196},
    {1199, 1265},
};

struct SolvoBitsRange {
    uint16_t first;
    uint16_t last;
    uint16_t bits;
};

// The audio bit lengths; a code not listed has none.
inline constexpr SolvoBitsRange kSolvoAudioBits[] = {
    {1001, 1015, 1}, {1043, 1046, 1}, {1048, 1048, 1}, {1051, 1051, 1}, {1053, 1053, 1}, {1061, 1066, 1},
    {1104, 1104, 1}, {1165, 1165, 1}, {1168, 1169, 1}, {1199, 1213, 1}, {1216, 1216, 1}, {1223, 1223, 1},
    {1230, 1232, 1}, {1239, 1243, 1}, {1248, 1249, 1}, {1251, 1253, 1}, {1263, 1263, 1},
    {1033, 1033, 2}, {1222, 1222, 2}, {1225, 1225, 2}, {1244, 1244, 2}, {1250, 1250, 2}, {1261, 1262, 2},
    {1017, 1017, 3}, {1224, 1224, 3}, {1247, 1247, 3},
    {1047, 1047, 4}, {1049, 1049, 4}, {1150, 1150, 4}, {1175, 1175, 4}, {1177, 1178, 4}, {1229, 1229, 4},
    {1234, 1234, 4},
    {1031, 1031, 6}, {1130, 1130, 6},
    {1140, 1140, 7}, {1246, 1246, 7}, {1260, 1260, 7},
    {1019, 1022, 8}, {1032, 1032, 8}, {1034, 1034, 8}, {1036, 1036, 8}, {1050, 1050, 8}, {1054, 1058, 8},
    {1060, 1060, 8}, {1067, 1077, 8}, {1092, 1100, 8}, {1102, 1102, 8}, {1106, 1106, 8}, {1115, 1115, 8},
    {1120, 1120, 8}, {1122, 1124, 8}, {1127, 1129, 8}, {1131, 1131, 8}, {1141, 1141, 8}, {1143, 1144, 8},
    {1147, 1149, 8}, {1152, 1152, 8}, {1189, 1189, 8}, {1197, 1197, 8}, {1217, 1220, 8}, {1226, 1226, 8},
    {1228, 1228, 8}, {1237, 1237, 8}, {1245, 1245, 8},
    {1023, 1027, 16}, {1035, 1035, 16}, {1037, 1037, 16}, {1052, 1052, 16}, {1101, 1101, 16}, {1112, 1112, 16},
    {1121, 1121, 16}, {1142, 1142, 16}, {1146, 1146, 16}, {1227, 1227, 16}, {1233, 1233, 16},
    {1236, 1236, 20}, {1028, 1028, 22}, {1038, 1038, 24}, {1195, 1195, 31},
    {1029, 1029, 32}, {1039, 1039, 32}, {1111, 1111, 32}, {1113, 1114, 32}, {1125, 1126, 32}, {1157, 1157, 32},
    {1196, 1196, 32}, {1215, 1215, 32}, {1238, 1238, 32}, {1265, 1265, 32},
    {1040, 1040, 40}, {1107, 1107, 40}, {1041, 1041, 48}, {1155, 1155, 51}, {1221, 1221, 64}, {1235, 1235, 64},
    {1214, 1214, 72}, {1042, 1042, 80}, {1108, 1110, 80}, {1156, 1156, 80}, {1030, 1030, 98}, {1254, 1254, 112},
    {1264, 1264, 320}, {1255, 1259, 500},
};
// clang-format on

// The audio lengths by code, 1001 to 1265 (names as the bus table's, unused).
// Bytes are the bits rounded up, but for 1155 (8 bytes for 51 bits) and the
// 500-bit strings, which the devices send in 62 bytes.
inline constexpr auto kSolvoAudioLengths = [] {
    std::array<SolvoType, 265> rows{};
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto code = static_cast<uint16_t>(1001 + i);
        uint16_t bits = 0;
        for (const auto& r : kSolvoAudioBits)
            if (code >= r.first && code <= r.last) bits = r.bits;
        auto bytes = static_cast<uint8_t>((bits + 7) / 8);
        if (code == 1155) bytes = 8;
        if (code >= 1255 && code <= 1259) bytes = 62;
        rows[i] = SolvoType{code, kSolvoTypes[i].name, bits, bytes};
    }
    return rows;
}();

inline constexpr SolvoCodeRange kSolvoAudioBooleans[] = {{1001, 1014}, {1033, 1033}, {1165, 1165}, {1168, 1169}};

// Unpadded texts, the start index read base 10 first, and the type lookup's
// empty-text line under the bus codec's head (as the devices' tools log it).
inline constexpr SolvoProfile kSolvoAudio = {
    "SolvoAUDIOutil->", "solvoaudio", kSolvoAudioKept, kSolvoAudioLengths, kSolvoAudioBooleans, false, {10, 16},
    "Solvoutil->",
};

// ---- Texts and numbers: the bus codec's rules under the audio profile ----------------------------

int32_t convert_hexstringtosolvoaudiogroupaddress(const char* text);
int32_t convert_hexstringtosolvoaudiophysicaladdress(const char* text);
int32_t convert_hexnumstringtosolvoaudiogroupaddress(const char* text);
int32_t convert_hexnumstringtosolvoaudiophysicaladdress(const char* text);
// "%i/%i" or "%i/%i/%i": 2049 is 1/1 and 1/0/1.
std::optional<std::string> convert_solvoaudiogroupaddresstohexstring(uint16_t address, const char* notation);
std::string convert_solvoaudiophysicaladdresstohexstring(uint16_t address);
std::string convert_solvoaudiogroupaddresstohexnumstring(uint16_t address);
std::string convert_solvoaudiophysicaladdresstohexnumstring(uint16_t address);
// "%u", no blanks.
std::string convert_solvoaudiodatalengthtohexstring(uint8_t length);

int convert_hexstringtosolvoaudioobjectindex(const char* text);
int convert_hexstringtosolvoaudiopropertyid(const char* text);
// Base 10 first, then 16: "10" is ten, "1A" is 26.
int convert_hexstringtosolvoaudiostartaddress(const char* text);
int convert_hexstringtosolvoaudioelementcount(const char* text);
int convert_hexstringtosolvoaudiofppayloadlength(const char* text);
int convert_hexstringtosolvoaudiofppayload(int count, const char* text, SolvoFpPayload& buffer);

std::string convert_solvoaudiodatagramtohexstring(std::span<const uint8_t> bytes);
std::vector<uint8_t> convert_hexstringtosolvoaudiodatagram(int length, std::string_view text);
std::optional<std::string> convert_solvoaudiopayloadtohexstring(uint8_t count, const uint8_t* bytes);

// ---- Types -------------------------------------------------------------------------------------

int convert_hexstringtosolvoaudiodatapointtype(const char* text);
int solvoaudio_get_datalengthfromdatapointtype(int code);
int solvoaudio_get_bytedatalengthfromdatapointtype(int code);
// 1001-1014, 1033, 1165, 1168 and 1169 (not the bus's 1166 and 1167).
bool solvoaudio_check_datapointtypeasboolean(const char* type_text);
bool solvoaudio_compare_compatible_datalengths(uint8_t configured, uint8_t received);

// ---- Payloads ------------------------------------------------------------------------------------

// The bus codec's single-value rules, with the audio head on their lines.
std::optional<std::vector<uint8_t>> solvoaudio_encode_payload(int code, const char* text);

// The hex text of the whole datapoint that element `written` belongs to.
// A DPTSetFrequency "value" goes out in hundredths (87.5 is 8750), two bytes
// high first when it does not fit one; a DPTMemoryControl "action" goes out
// only from the field written, so writing another field sends action 0.
// None for an index outside `elements`.
std::optional<std::string> solvoaudio_concat_encode_fields_payload(int code, std::span<const system2knx> elements,
                                                                   int written, const char* text);

// One value text per field. Frequencies come back in units ("%.02f" of the
// hundredths); an unknown type gives one entry, the payload text itself, so
// the gateway still reports the raw value. None with a line for an absent
// payload, no fields, or a window that is no hexadecimal number.
std::optional<SolvoFieldValues> solvoaudio_decode_payload(int code, std::span<const knx2systemelementsolvoobject> fields,
                                                          const char* payload);
