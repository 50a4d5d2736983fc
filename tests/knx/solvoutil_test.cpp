// The Solvo codec: one table per family of functions (type table, address
// texts, property coordinates, byte strings, the property response, both
// encoders, the decoder, the labels), each row with the exact lines it logs
// or none; encode-decode round trips per rule family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SolvoAUDIOutil.h"
#include "Solvoutil.h"
#include "logging.h"
#include "testsupport.h"

// Named: the folder's tests share one unity file, and the KNX codec's test has helpers of these names.
namespace solvo_codec_test {

// The lines one call printed on the console, each as "<level>: <text>":
// error, warning, console (info) and verbose (verbose_info).
std::vector<std::string> read_console(const std::string& out) {
    struct Head {
        const char* marker;
        const char* level;
    };
    static const Head kHeads[] = {{"\33[0;31m[hvrad] ", "error"},
                                  {"\33[0;33m[hvrad] ", "warning"},
                                  {"\33[1;30m\33[0;39m ", "console"},
                                  {"\33[0;39m \33[0;32m", "verbose"}};
    static const std::string kTail = "\33[0;39m";
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        bool known = false;
        for (const Head& head : kHeads) {
            const size_t at = line.find(head.marker);
            if (at == std::string::npos) continue;
            std::string text = line.substr(at + strlen(head.marker));
            if (text.size() >= kTail.size() && text.compare(text.size() - kTail.size(), kTail.size(), kTail) == 0)
                text.resize(text.size() - kTail.size());
            lines.push_back(std::string(head.level) + ": " + text);
            known = true;
            break;
        }
        if (!known) ADD_FAILURE() << "unexpected console line: " << line;
    }
    return lines;
}

template <class Fn>
auto logged(Fn fn, std::vector<std::string>& lines) {
    decltype(fn()) result{};
    lines = read_console(hvratest::capture_stdout([&] { result = fn(); }));
    return result;
}

using Lines = std::vector<std::string>;

class SolvoCodec : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        gverbose = 1;
        ghvra_ipaddress.reset();
    }
    void TearDown() override {
        ghvra_log_level = saved_level_;
        gverbose = saved_verbose_;
    }
    const int saved_level_ = ghvra_log_level;
    const int saved_verbose_ = gverbose;
};

std::string hex(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? convert_solvodatagramtohexstring(*bytes) : "(none)";
}

// ---- Datapoint types ----------------------------------------------------------------------

// The bit lengths as the table of lengths lists them, range by range; every
// code it does not list has none.
struct LengthRange {
    int first;
    int last;
    int bits;
};
// clang-format off
const LengthRange kListedBits[] = {
    {1001, 1015, 1}, {1043, 1046, 1}, {1048, 1048, 1}, {1051, 1051, 1}, {1053, 1053, 1}, {1061, 1066, 1},
    {1087, 1087, 1}, {1104, 1104, 1}, {1165, 1165, 1}, {1167, 1169, 1}, {1194, 1194, 1}, {1199, 1200, 1},
    {1283, 1283, 1},
    {1033, 1033, 2}, {1059, 1059, 2}, {1103, 1103, 2},
    {1017, 1018, 3},
    {1047, 1047, 4}, {1049, 1049, 4}, {1085, 1085, 4}, {1132, 1132, 4}, {1150, 1150, 4}, {1175, 1175, 4},
    {1177, 1178, 4},
    {1137, 1137, 5},
    {1031, 1031, 6}, {1084, 1084, 6}, {1130, 1130, 6}, {1182, 1183, 6},
    {1089, 1089, 7}, {1135, 1135, 7}, {1139, 1140, 7},
    {1019, 1022, 8}, {1032, 1032, 8}, {1034, 1034, 8}, {1036, 1036, 8}, {1050, 1050, 8}, {1054, 1058, 8},
    {1060, 1060, 8}, {1067, 1083, 8}, {1086, 1086, 8}, {1088, 1088, 8}, {1090, 1100, 8}, {1102, 1102, 8},
    {1105, 1106, 8}, {1115, 1120, 8}, {1122, 1124, 8}, {1127, 1129, 8}, {1131, 1131, 8}, {1133, 1134, 8},
    {1136, 1136, 8}, {1138, 1138, 8}, {1141, 1141, 8}, {1143, 1144, 8}, {1147, 1149, 8}, {1151, 1153, 8},
    {1166, 1166, 8}, {1170, 1170, 8}, {1172, 1172, 8}, {1176, 1176, 8}, {1179, 1179, 8}, {1181, 1181, 8},
    {1188, 1189, 8}, {1197, 1197, 8}, {1282, 1282, 8},
    {1161, 1164, 15},
    {1023, 1027, 16}, {1035, 1035, 16}, {1037, 1037, 16}, {1052, 1052, 16}, {1101, 1101, 16}, {1112, 1112, 16},
    {1121, 1121, 16}, {1142, 1142, 16}, {1146, 1146, 16}, {1171, 1171, 16}, {1173, 1174, 16}, {1180, 1180, 16},
    {1028, 1028, 22},
    {1038, 1038, 24},
    {1190, 1190, 31}, {1195, 1195, 31},
    {1029, 1029, 32}, {1039, 1039, 32}, {1111, 1111, 32}, {1113, 1114, 32}, {1125, 1126, 32}, {1157, 1157, 32},
    {1184, 1184, 32}, {1187, 1187, 32}, {1191, 1191, 32}, {1196, 1196, 32}, {1198, 1198, 32},
    {1040, 1040, 40}, {1107, 1107, 40}, {1192, 1193, 40},
    {1041, 1041, 48},
    {1155, 1155, 51},
    {1186, 1186, 72},
    {1042, 1042, 80}, {1108, 1110, 80}, {1156, 1156, 80}, {1185, 1185, 80},
    {1030, 1030, 98},
};
// clang-format on

int listed_bits(int code) {
    for (const auto& r : kListedBits)
        if (code >= r.first && code <= r.last) return r.bits;
    return 0;
}

TEST_F(SolvoCodec, TypeTableAsListed) {
    ASSERT_EQ(std::size(kSolvoTypes), 284u);
    for (const SolvoType& row : kSolvoTypes) {
        SCOPED_TRACE(std::string(row.name));
        // Every row is found by its name in any case and by its code's text:
        // no earlier row shadows it.
        std::string lower(row.name), upper(row.name);
        for (auto& c : lower) c = static_cast<char>(tolower(c));
        for (auto& c : upper) c = static_cast<char>(toupper(c));
        EXPECT_EQ(convert_hexstringtosolvodatapointtype(std::string(row.name).c_str()), row.code);
        EXPECT_EQ(convert_hexstringtosolvodatapointtype(lower.c_str()), row.code);
        EXPECT_EQ(convert_hexstringtosolvodatapointtype(upper.c_str()), row.code);
        EXPECT_EQ(convert_hexstringtosolvodatapointtype(std::to_string(row.code).c_str()), row.code);

        const int bits = listed_bits(row.code);
        EXPECT_EQ(get_datalengthfromdatapointtype(row.code), bits);
        const int bytes = row.code == 1155 ? 8 : row.code == 1199 || row.code == 1200 ? 0 : (bits + 7) / 8;
        EXPECT_EQ(get_bytedatalengthfromdatapointtype(row.code), bytes);
    }

    const std::string kEmpty = "error: Solvoutil->convert_hexstringtosolvodatapointtype error: empty parameter solvotype";
    const struct {
        const char* text;
        int code;
        Lines lines;
    } cases[] = {
        {"dpt_switch", 1001, {}},   {"1001", 1001, {}},         {"DPT_Bool", 1002, {}},  {"1002", 1002, {}},
        {"DPT_Enable", 1003, {}},   {"1003", 1003, {}},         {"DPTSwitch", 1165, {}}, {"1165", 1165, {}},
        {"DPTSAIAlarmReset", 1284, {}},
        {"DPT_Switch ", 1999, {}},  {"01001", 1999, {}},        {"1000", 1999, {}},      {"1999", 1999, {}},
        {"NoSuchType", 1999, {}},   {"", -1, {kEmpty}},         {nullptr, -1, {kEmpty}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Lines lines;
        EXPECT_EQ(logged([&] { return convert_hexstringtosolvodatapointtype(c.text); }, lines), c.code);
        EXPECT_EQ(lines, c.lines);
    }
    for (const int code : {1999, 1000, 1285, -1, 0}) {
        EXPECT_EQ(get_datalengthfromdatapointtype(code), 0) << code;
        EXPECT_EQ(get_bytedatalengthfromdatapointtype(code), 0) << code;
    }
}

TEST_F(SolvoCodec, ReverseNamesBooleansAndCompatibleLengths) {
    const struct {
        int code;
        const char* name;
    } names[] = {
        {1001, "DPT_Switch"}, {1014, "DPT_InputSource"}, {1015, "NO_DPT"},       {1017, "DPT_Control_Dimming"},
        {1026, "DPT_TimePeriodHrs"}, {1027, "NO_DPT"},   {1028, "NO_DPT"},       {1029, "DPT_Value_Frequency"},
        {1033, "DPT_Priority"}, {1034, "NO_DPT"},        {1164, "NO_DPT"},       {1165, "DPTSwitch"},
        {1177, "DPTStartStop"}, {1178, "NO_DPT"},        {1189, "DPTQuessaScene"}, {1191, "DPTInfoClimaReport"},
        {1192, "NO_DPT"},     {1194, "DPTInfoClimaRequest"}, {1195, "NO_DPT"},   {1999, "NO_DPT"},
    };
    for (const auto& n : names) EXPECT_STREQ(convert_datapointtypetohexstring(n.code), n.name) << n.code;

    const struct {
        const char* text;
        bool boolean;
    } booleans[] = {
        {"DPT_Switch", true},  {"1014", true},         {"DPT_Trigger", false}, {"DPT_Priority", true},
        {"DPTSwitch", true},   {"DPTInfoUpDown", true}, {"DPTDimmingValue", false}, {"unknown", false},
    };
    for (const auto& b : booleans) EXPECT_EQ(check_datapointtypeasboolean(b.text), b.boolean) << b.text;
    Lines lines;
    EXPECT_FALSE(logged([] { return check_datapointtypeasboolean(""); }, lines));
    EXPECT_EQ(lines, Lines{"error: Solvoutil->convert_hexstringtosolvodatapointtype error: empty parameter solvotype"});

    const struct {
        uint8_t configured;
        uint8_t received;
        bool fits;
    } lengths[] = {
        {6, 0, true},   {6, 6, true},    {6, 7, false},  {8, 8, true},   {8, 7, false},  {8, 1, false},
        {1, 1, true},   {1, 8, true},    {1, 9, false},  {16, 9, true},  {16, 16, true}, {16, 17, false},
        {31, 32, true}, {31, 25, true},  {31, 24, false}, {0, 0, true},  {0, 1, false},
    };
    for (const auto& l : lengths)
        EXPECT_EQ(solvo_compare_compatible_datalengths(l.configured, l.received), l.fits)
            << int(l.configured) << " " << int(l.received);
}

// ---- Addresses --------------------------------------------------------------------------

const std::string kGroup2 =
    "error: Solvoutil->convert_hexstringtosolvogroupaddress error: in 2 level format, group addresses must live "
    "between 0/0 and 15/2047";
std::string group3(const char* text) {
    return std::string("error: Solvoutil->convert_hexstringtosolvogroupaddress error: in 3 level format, group "
                       "address ") +
           text + " passes 16 bits";
}
const std::string kPhysical =
    "error: Solvoutil->convert_hexstringtosolvophysicaladdress error: physical addresses must live between 0.0.0 and "
    "15.15.255";

TEST_F(SolvoCodec, AddressTexts) {
    const auto group = convert_hexstringtosolvogroupaddress;
    const auto physical = convert_hexstringtosolvophysicaladdress;
    const auto group_hex = convert_hexnumstringtosolvogroupaddress;
    const auto physical_hex = convert_hexnumstringtosolvophysicaladdress;
    const std::string kGroupEmpty =
        "error: Solvoutil->convert_hexnumstringtosolvogroupaddress error: empty parameter groupaddress passed to the "
        "function";
    const std::string kPhysicalEmpty =
        "error: Solvoutil->convert_hexnumstringtosolvophysicaladdress error: empty parameter physicaladdress passed "
        "to the function";
    const auto group_hex_fault = [](const char* error_text, const char* text) {
        return std::string("error: Solvoutil->convert_hexnumstringtosolvogroupaddress strtol with error ") +
               error_text + " converting groupaddress " + text + " (hexadecimal format expected) to 16 bit number";
    };
    struct Case {
        int32_t (*parse)(const char*);
        const char* text;
        int32_t address;
        Lines lines;
    };
    const Case cases[] = {
        {group, "1/2/3", 2563, {}},
        {group, "1/2/3/9", 2563, {}},
        {group, "//1//2/3", 2563, {}},
        {group, " 1/ 2/ 3", 2563, {}},
        {group, "0/0/0", 0, {}},
        // No limits of its own on middle and sub, only on the whole value.
        {group, "0/255/255", 65535, {}},
        {group, "31/7/255", 65535, {}},
        {group, "32/0/0", -1, {group3("32/0/0")}},
        {group, "0/256/0", -1, {group3("0/256/0")}},
        {group, "0/0/65536", -1, {group3("0/0/65536")}},
        {group, "-1/0/0", -1, {group3("-1/0/0")}},
        {group, "1/2/x", -1, {}},
        {group, "1/x/3", -1, {}},
        {group, "3000000000/0/0", -1, {}},  // past the box's long
        {group, "15/2047", 32767, {}},
        {group, "0/0", 0, {}},
        {group, "16/0", -1, {kGroup2}},
        {group, "0/2048", -1, {kGroup2}},
        {group, "1", -1, {}},
        {group, "/1", -1, {}},
        {group, "", -1, {}},
        {group, nullptr, -1, {}},
        {physical, "15.15.255", 65535, {}},
        {physical, "1.1.5", 0x1105, {}},
        {physical, "..1..2..3", 0x1203, {}},
        {physical, "1.2.3.4", 0x1203, {}},
        {physical, "16.0.0", -1, {kPhysical}},
        {physical, "1.16.0", -1, {kPhysical}},
        {physical, "1.1.256", -1, {kPhysical}},
        {physical, "-1.0.0", -1, {kPhysical}},  // held as 65535
        {physical, "1.1", -1, {}},
        {physical, "1.2.3 ", -1, {}},
        {physical, "", -1, {}},
        {physical, nullptr, -1, {}},
        {group_hex, "0800", 2048, {}},
        {group_hex, "0801", 2049, {}},
        {group_hex, "ffff", 65535, {}},
        {group_hex, "10000", 0, {}},  // kept to 16 bits
        {group_hex, "0x0A01", 0x0A01, {}},
        {group_hex, "08G0", -1, {group_hex_fault("Invalid argument", "08G0")}},
        {group_hex, "FFFFFFFFF", -1, {group_hex_fault("Numerical result out of range", "FFFFFFFFF")}},
        {group_hex, "", -1, {kGroupEmpty}},
        {group_hex, nullptr, -1, {kGroupEmpty}},
        {physical_hex, "1105", 0x1105, {}},
        {physical_hex, "11 05", -1,
         {"error: Solvoutil->convert_hexnumstringtosolvophysicaladdress strtol with error Invalid argument converting "
          "physicaladdress 11 05 (hexadecimal format expected) to 16 bit number"}},
        {physical_hex, "", -1, {kPhysicalEmpty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Lines lines;
        EXPECT_EQ(logged([&] { return c.parse(c.text); }, lines), c.address);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SolvoCodec, AddressNumbers) {
    const std::string kNotation =
        "error: Solvoutil->convert_solvogroupaddresstohexstring undefined groupaddress level notation, cannot convert "
        "as string";
    const auto first = [](int main, int address) {
        return "error: Solvoutil->convert_solvogroupaddresstohexstring overflow error on first '" +
               std::to_string(main) + "', cannot convert numeric groupaddress " + std::to_string(address) +
               " as string";
    };
    const struct {
        uint16_t address;
        const char* notation;
        std::optional<std::string> text;
        Lines lines;
    } cases[] = {
        {2049, "3-Level", " 1/0/  1", {}},
        {2049, "2-Level", " 1/   1", {}},
        {2049, "3-level", " 1/0/  1", {}},
        {2563, "2-LEVEL", " 1/ 515", {}},
        {0, "3-Level", " 0/0/  0", {}},
        {32767, "3-Level", "15/7/255", {}},
        {32767, "2-Level", "15/2047", {}},
        {32768, "3-Level", std::nullopt, {first(16, 32768)}},
        {65535, "2-Level", std::nullopt, {first(31, 65535)}},
        {65535, "4-Level", std::nullopt, {first(31, 65535)}},  // the range is checked first
        {2049, "4-Level", std::nullopt, {kNotation}},
        {2049, nullptr, std::nullopt, {kNotation}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " " + (c.notation ? c.notation : "(null)"));
        Lines lines;
        EXPECT_EQ(logged([&] { return convert_solvogroupaddresstohexstring(c.address, c.notation); }, lines), c.text);
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(convert_solvophysicaladdresstohexstring(0x1105), "1.1.5");
    EXPECT_EQ(convert_solvophysicaladdresstohexstring(65535), "15.15.255");
    EXPECT_EQ(convert_solvogroupaddresstohexnumstring(2049), "0801");
    EXPECT_EQ(convert_solvophysicaladdresstohexnumstring(0xABC), "0ABC");

    // The padded texts read back to the same numbers, in both notations; every
    // number comes back through its hex text.
    for (uint32_t a = 0; a <= 65535; ++a) {
        const auto address = static_cast<uint16_t>(a);
        if (a < 32768) {
            for (const char* notation : {"3-Level", "2-Level"}) {
                const auto text = convert_solvogroupaddresstohexstring(address, notation);
                ASSERT_TRUE(text);
                ASSERT_EQ(convert_hexstringtosolvogroupaddress(text->c_str()), static_cast<int32_t>(a)) << *text;
            }
        }
        ASSERT_EQ(convert_hexnumstringtosolvogroupaddress(convert_solvogroupaddresstohexnumstring(address).c_str()),
                  static_cast<int32_t>(a));
        const std::string physical = convert_solvophysicaladdresstohexstring(address);
        ASSERT_EQ(convert_hexstringtosolvophysicaladdress(physical.c_str()), static_cast<int32_t>(a)) << physical;
    }
}

// ---- Property coordinates ---------------------------------------------------------------------

TEST_F(SolvoCodec, PropertyCoordinates) {
    const auto line = [](const char* operation, const char* error_text, const char* text, const char* what,
                         const char* width) {
        return std::string("error: Solvoutil->convert_hexstringtosolvo") + operation + " strtol with error '" +
               error_text + "' converting '" + text + "' incoming " + what + " to " + width + " integer value";
    };
    const auto oi = convert_hexstringtosolvoobjectindex;
    const auto pid = convert_hexstringtosolvopropertyid;
    const auto start = convert_hexstringtosolvostartaddress;
    const auto count = convert_hexstringtosolvoelementcount;
    const auto length = convert_hexstringtosolvofppayloadlength;
    const struct {
        int (*read)(const char*);
        const char* text;
        int value;
        Lines lines;
    } cases[] = {
        {oi, "10", 10, {}},
        {oi, "1A", 26, {}},
        {oi, "255", 255, {}},
        {oi, "FF", 255, {}},
        {oi, "256", -1, {line("objectindex", "Success", "256", "object index", "8 bit")}},
        {oi, "1G", -1, {line("objectindex", "Invalid argument", "1G", "object index", "8 bit")}},
        {oi, "99999999999", -1,
         {line("objectindex", "Numerical result out of range", "99999999999", "object index", "8 bit")}},
        {oi, "65536", 0, {}},  // held as 16 bits, as the box holds it
        {pid, "10", 10, {}},
        {pid, "1a", 26, {}},
        {pid, "x", -1, {line("propertyid", "Invalid argument", "x", "property id", "8 bit")}},
        {start, "10", 16, {}},
        {start, "1A", 26, {}},
        {start, "FFF", 4095, {}},
        {start, "1000", 1000, {}},  // out of range as hex, so read as decimal
        {start, "4095", 4095, {}},
        {start, "4096", -1, {line("startaddress", "Success", "4096", "start address", "12 bit")}},
        {start, "5000", -1, {line("startaddress", "Success", "5000", "start address", "12 bit")}},
        {count, "15", 15, {}},
        {count, "0", 0, {}},
        {count, "16", -1, {line("elementcount", "Success", "16", "element count", "4 bit")}},
        {count, "F", -1, {line("elementcount", "Invalid argument", "F", "element count", "4 bit")}},
        {count, "271", 15, {}},  // held as 8 bits
        {length, "14", 14, {}},
        {length, "255", 255, {}},
        {length, "256", -1, {line("fppayloadlength", "Success", "256", "payload length", "8 bit")}},
        {length, "0E", -1, {line("fppayloadlength", "Invalid argument", "0E", "payload length", "8 bit")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Lines lines;
        EXPECT_EQ(logged([&] { return c.read(c.text); }, lines), c.value);
        EXPECT_EQ(lines, c.lines);
    }
}

// ---- Byte strings -------------------------------------------------------------------------------

TEST_F(SolvoCodec, ByteStrings) {
    SolvoFpPayload buffer;
    buffer.fill(0xEE);
    EXPECT_EQ(convert_hexstringtosolvofppayload(14, "0102030405060708090A0B0C0D0E0F", buffer), 14);
    for (size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], i < 14 ? i + 1 : 0) << i;
    Lines lines;
    EXPECT_EQ(logged([&] { return convert_hexstringtosolvofppayload(15, "00", buffer); }, lines), -1);
    EXPECT_EQ(lines, Lines{"error: Solvoutil->convert_hexstringtosolvofppayload error: datalength shall be maximum 14 "
                           "bytes for APDU frames "});
    // A text shorter than the count: nothing is read past it.
    EXPECT_EQ(convert_hexstringtosolvofppayload(3, "AB1", buffer), 3);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[1], 0x01);
    EXPECT_EQ(buffer[2], 0x00);

    const struct {
        int length;
        const char* text;
        std::string bytes;
    } datagrams[] = {
        {4, "12AB", "12AB"}, {3, "12AB", "12"}, {4, "1Z2B", "012B"}, {4, "ZZ", "0000"},
        {8, "12", "12000000"}, {6, "123", "120300"}, {0, "12", ""},  {-2, "12", ""},
    };
    for (const auto& d : datagrams)
        EXPECT_EQ(convert_solvodatagramtohexstring(convert_hexstringtosolvodatagram(d.length, d.text)), d.bytes)
            << d.length << " " << d.text;

    const struct {
        const char* text;
        int bits;
        std::string bytes;
        Lines lines;
    } payloads[] = {
        {"FF", 1, "FF", {}},       // no masking to the bit length
        {"0102", 16, "0102", {}}, {"0102", 9, "0102", {}},  {"0102", 8, "01", {}},
        {"1", 8, "01", {}},        // a pair cut by the end reads what is there
        {"01", 24, "010000", {}},  // pairs past the text read 0
        {"0G", 8, "(none)",
         {"error: Solvoutil->convert_hexstringtopayload strtol failed with error 'Invalid argument' for payload '0G'"}},
        {"01ZZ", 16, "(none)",
         {"error: Solvoutil->convert_hexstringtopayload strtol failed with error 'Invalid argument' for payload 'ZZ'"}},
        {"FF", 0, "(none)", {}},   {"FF", -8, "(none)", {}},  {nullptr, 8, "(none)", {}},
    };
    for (const auto& p : payloads) {
        SCOPED_TRACE(std::string(p.text ? p.text : "(null)") + " " + std::to_string(p.bits));
        EXPECT_EQ(hex(logged([&] { return convert_hexstringtopayload(p.text, p.bits); }, lines)), p.bytes);
        EXPECT_EQ(lines, p.lines);
    }

    const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(convert_solvodatagramtohexstring(bytes), "0AFF00");
    EXPECT_EQ(convert_solvodatagramtohexstring({}), "");
    EXPECT_EQ(convert_solvopayloadtohexstring(2, bytes), "0AFF");
    EXPECT_EQ(convert_solvopayloadtohexstring(0, bytes), "0A");
    EXPECT_EQ(convert_solvopayloadtohexstring(2, nullptr), std::nullopt);
    EXPECT_EQ(convert_solvodatalengthtohexstring(8), "   8");
    EXPECT_EQ(convert_solvodatalengthtohexstring(255), " 255");
}

TEST_F(SolvoCodec, PropertyResponse) {
    const std::string kHead = "error: Solvoutil->convert_hexstringtosolvopropertyreadparameters ";
    const struct {
        const char* text;
        std::optional<std::vector<std::string>> fields;  // object index, property id, count, start, data
        Lines lines;
    } cases[] = {
        {"0105100A12", std::vector<std::string>{"01", " 5", "1", "0A", "12"}, {}},
        {"993F2FFF0102", std::vector<std::string>{"99", "3F", "2", "FFF", "0102"}, {}},
        {"0105100A", std::nullopt, {kHead + "not enough bytes into property response datagram 0105100A"}},
        {"0A05100A12", std::nullopt, {kHead + "strtol failed with error 'Invalid argument' for ObjectIndex '0A'"}},
        {"01G5100A12", std::nullopt, {kHead + "strtol failed with error 'Invalid argument' for PropertyId 'G5'"}},
        {"0105X00A12", std::nullopt,
         {kHead + "strtol failed with error 'Invalid argument' for NumberOfElement 'X'"}},
        {"010510ZA12", std::nullopt, {kHead + "strtol failed with error 'Invalid argument' for StartAddress '0ZA'"}},
        {nullptr, std::nullopt, {kHead + "not enough bytes into property response datagram (null)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Lines lines;
        const auto read = logged([&] { return convert_hexstringtosolvopropertyreadparameters(c.text); }, lines);
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(read.has_value(), c.fields.has_value());
        if (!read) continue;
        EXPECT_EQ((std::vector<std::string>{read->object_index, read->property_id, read->element_count,
                                            read->start_index, read->data}),
                  *c.fields);
        EXPECT_EQ(read->length, static_cast<int>(read->data.size()));
    }
    // Element data is read up to 255 characters and refused beyond.
    const std::string head = "0105100A";
    EXPECT_TRUE(convert_hexstringtosolvopropertyreadparameters((head + std::string(255, '1')).c_str()));
    Lines lines;
    EXPECT_FALSE(logged([&] { return convert_hexstringtosolvopropertyreadparameters((head + std::string(256, '1')).c_str()); },
                        lines));
    EXPECT_EQ(lines, Lines{kHead + "element data of 256 characters is longer than 255 into property response datagram"});
}

// ---- Single-value encoder ------------------------------------------------------------------------

TEST_F(SolvoCodec, SingleValueEncoder) {
    const std::string kHead = "error: Solvoutil->solvo_encode_payload error: ";
    const struct {
        int code;
        const char* text;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {1017, "0", "00", {}},
        {1017, "7", "07", {}},
        {1017, "8", "(none)", {kHead + "DPT '1017' payload value can be only into range [ 0, 7 ]"}},
        {1018, "-1", "(none)", {kHead + "DPT '1018' payload value can be only into range [ 0, 7 ]"}},
        {1175, "x", "(none)", {kHead + "DPT '1175' payload value can be only into range [ 0, 7 ]"}},
        {1033, "1", "01", {}},
        {1033, "2", "(none)", {kHead + "DPT '1033' payload value can be only into range [ 0, 1 ]"}},
        {1170, "100", "FF", {}},
        {1170, "50", "7F", {}},
        {1170, "0", "00", {}},
        {1170, "101", "(none)", {kHead + "DPTDimmingValue payload value can be only into range [ 0, 100 ]"}},
        {1171, "0", "C037", {}},
        {1171, "100", "000C", {}},
        {1171, "-1", "(none)", {kHead + "DPTDimmingValue63 payload value can be only into range [ 0, 100 ]"}},
        {1172, "50", "93", {}},
        {1172, "0", "47", {}},
        {1172, "100", "E0", {}},
        {1172, "101", "(none)", {kHead + "DPTDimmingValue87 payload value can be only into range [ 0, 100 ]"}},
        {1173, "0", "E04F", {}},
        {1173, "100", "0008", {}},
        {1173, "1x", "(none)", {kHead + "DPTDimmingValue6F payload value can be only into range [ 0, 100 ]"}},
        {1174, "0", "E037", {}},
        {1174, "100", "0009", {}},
        {1174, "", "E037", {}},  // strtol reads the empty text as 0
        {1176, "129", "81", {}},
        {1176, "132", "84", {}},
        {1176, "0", "00", {}},
        {1176, "128", "(none)", {kHead + "DPTFanCoil payload value can be only into values-range [ 0 - 129 - 130 - 132 ]"}},
        {1176, "fast", "(none)", {kHead + "DPTFanCoil payload value is not a valid 8 bits number"}},
        {1177, "8", "08", {}},
        {1177, "1", "(none)", {kHead + "DPTStartStop payload value can be only into values-range [ 0 - 8 ]"}},
        {1177, "", "00", {}},
        {1177, "go", "(none)", {kHead + "DPTStartStop payload value is not a valid 4 bits number"}},
        {1189, "200", "08", {}},
        {1189, "255", "3F", {}},
        {1189, "256", "(none)", {kHead + "DPTQuessaScene payload value can be only into range [ 0, 255 ]"}},
        {1194, "1", "01", {}},
        {1194, "2", "(none)", {kHead + "DPTInfoClimaRequest payload value can be only into range [ 0, 1 ]"}},
        {1001, "1", "(none)", {}},
        {1284, "1", "(none)", {}},
        {1999, "1", "(none)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        Lines lines;
        EXPECT_EQ(hex(logged([&] { return solvo_encode_payload(c.code, c.text); }, lines)), c.bytes);
        EXPECT_EQ(lines, c.lines);
    }
}

// ---- Multi-field encoder ------------------------------------------------------------------------

system2knx slot(const char* address, const char* dpt, const char* field, int32_t bits, int32_t offset,
                const char* current, bool present = true) {
    system2knx s;
    s.IsPresent = present ? 1 : 0;
    s.Element.GroupAddress = address;
    s.Element.Dpt = dpt;
    s.Element.DptFieldName = field;
    s.Element.BitLength = bits;
    s.Element.Offset = offset;
    s.Element.IsValid = 1;
    s.Element.CurrentValue = current;
    return s;
}

// A thermostat set-up of four bytes: season, mode and the central flag in
// byte 0, the set point in byte 1, the temperature in bytes 2 and 3.
std::vector<system2knx> thermostat_slots(const char* season, const char* mode, const char* setpoint = "0") {
    return {
        slot("0A01", "DPTSetupClima", "stagione", 1, 0, season),
        slot("0A01", "DPTSetupClima", "funzionamento", 3, 1, mode),
        slot("0A01", "DPTSetupClima", "centralizzato", 1, 4, "0"),
        slot("0A01", "DPTSetupClima", "setpoint", 8, 8, setpoint),
        slot("0A01", "DPTSetupClima", "temperatura", 16, 16, "0"),
    };
}

TEST_F(SolvoCodec, MultiFieldEncoder) {
    const std::string kSetpoint = "error: Solvoutil->solvo_concat_encode_fields_payload Termostato SetPoint decode "
                                  "value failed! Setpoint value ";
    const std::string kDimming = "error: Solvoutil->solvo_concat_encode_fields_payload error: ";
    // The neighbours of another address or not present are not part of the datapoint.
    const std::vector<system2knx> mixed = {
        slot("0901", "DPT_Control_Dimming", "step", 3, 0, "7"),
        slot("0902", "DPT_Control_Dimming", "step", 3, 0, "5", false),
        slot("0902", "DPT_Control_Dimming", "step", 3, 0, "2"),
        slot("0902", "DPT_Control_Dimming", "direction", 1, 3, "1"),
        slot("0903", "DPT_Control_Dimming", "direction", 1, 3, "1"),
    };
    const std::vector<system2knx> sensor = {
        slot("0B01", "PDTSensoreCorrente", "assorbimento", 8, 0, "16.0"),
        slot("0B01", "PDTSensoreCorrente", "soglia_min", 8, 8, "1.5"),
        slot("0B01", "PDTSensoreCorrente", "soglia_max", 8, 16, "25.59"),
        slot("0B01", "PDTSensoreCorrente", "stato", 8, 24, "3"),
    };
    struct Case {
        const char* name;
        int code;
        std::vector<system2knx> slots;
        int written;
        const char* text;
        std::optional<std::string> hex;
        Lines lines;
    };
    const Case cases[] = {
        {"switch", 1001, {slot("0801", "DPT_Switch", "value", 1, 0, "0")}, 0, "1", "01", {}},
        {"16-bit field", 1024, {slot("0801", "DPT_TimePeriodSec", "value", 16, 0, "0")}, 0, "4660", "1234", {}},
        {"field past the type's bytes", 1001,
         {slot("0801", "DPT_Switch", "value", 1, 0, "1"), slot("0801", "DPT_Switch", "extra", 8, 8, "255")}, 0, "1",
         "01", {}},
        {"run of one address", 1017, mixed, 2, "3", "0B", {}},
        {"written field at the run's end", 1017, mixed, 3, "0", "02", {}},
        {"dimming value 100", 1170, {slot("0801", "DPTDimmingValue", "value", 8, 0, "0")}, 0, "100", "FE", {}},
        {"dimming value 50", 1170, {slot("0801", "DPTDimmingValue", "value", 8, 0, "0")}, 0, "50", "7F", {}},
        {"dimming value 101", 1170, {slot("0801", "DPTDimmingValue", "value", 8, 0, "0")}, 0, "101", std::nullopt,
         {kDimming + "DPTDimmingValue payload value can be only into range [ 0, 100 ]"}},
        {"dimming 63 value 0", 1171, {slot("0801", "DPTDimmingValue63", "value", 16, 0, "0")}, 0, "0", "37C0", {}},
        {"dimming 87 stored value out of range", 1172,
         {slot("0801", "DPTDimmingValue87", "value", 8, 0, "-4"), slot("0801", "DPTDimmingValue87", "value", 8, 8, "1")},
         1, "1", std::nullopt, {kDimming + "DPTDimmingValue87 payload value can be only into range [ 0, 100 ]"}},
        {"dimming 6F other field", 1173, {slot("0801", "DPTDimmingValue6F", "other", 16, 0, "0")}, 0, "500", "01F4", {}},
        {"dimming 7B value 100", 1174, {slot("0801", "DPTDimmingValue7B", "value", 16, 0, "0")}, 0, "100", "0900", {}},
        {"set point in winter", 1190, thermostat_slots("0", "0"), 3, "21.5", "10A50000", {}},
        {"set point in summer", 1190, thermostat_slots("1", "0"), 3, "35", "11FA0000", {}},
        {"set point halves to even", 1190, thermostat_slots("0", "0"), 3, "21.25", "10A20000", {}},
        {"set point of mode 3", 1190, thermostat_slots("0", "3"), 3, "15", "16960000", {}},
        {"season written, set point stored", 1190, thermostat_slots("0", "0", "20"), 0, "1", "11640000", {}},
        {"set point above 15 in mode 3", 1190, thermostat_slots("0", "3"), 3, "21", std::nullopt,
         {"error: Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! Setpoint value 21.0 must be "
          "a value between 0 and 15 ( tipo_funzionamento 3)"}},
        {"set point below 5 in winter", 1190, thermostat_slots("0", "0"), 3, "4.9", std::nullopt,
         {kSetpoint + "4.9 must be a value between 5 and 30 ( stagione 0 )"}},
        {"set point above 35 in summer", 1190, thermostat_slots("1", "0"), 3, "35.5", std::nullopt,
         {kSetpoint + "35.5 must be a value between 10 and 35 ( stagione 1)"}},
        {"unknown season", 1190, thermostat_slots("2", "0"), 3, "21", std::nullopt,
         {"error: Solvoutil->solvo_concat_fields_payload Termostato SetPoint decode value failed! Unknown algorithm "
          "for stagione and tipo_funzionamento"}},
        {"no season", 1191,
         {slot("0A01", "DPTInfoClimaReport", "funzionamento", 3, 1, "0"),
          slot("0A01", "DPTInfoClimaReport", "setpoint", 8, 8, "0")},
         1, "21", std::nullopt,
         {"error: Solvoutil->solvo_concat_fields_payload Termostato SetPoint decode value failed! Fields 'stagione' or "
          "'tipo_funzionamento' not found"}},
        {"no set point", 1192, {slot("0A01", "DPTFancoilSetupClima", "stagione", 1, 0, "0")}, 0, "1", "0100000000",
         {"error: Solvoutil->solvo_concat_fields_payload Termostato SetPoint decode value failed! Fields 'stagione' or "
          "'tipo_funzionamento' not found"}},
        {"current sensor", 1198, sensor, 3, "4", "A00FFF04", {}},
        {"current sensor, threshold written", 1198, sensor, 1, "9.9", "A00FFF03", {}},
        {"written index outside", 1001, {slot("0801", "DPT_Switch", "value", 1, 0, "0")}, 1, "1", std::nullopt, {}},
        {"no elements", 1001, {}, 0, "1", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        EXPECT_EQ(logged([&] { return solvo_concat_encode_fields_payload(c.code, c.slots, c.written, c.text); }, lines),
                  c.hex);
        EXPECT_EQ(lines, c.lines);
    }
}

// ---- Decoder -------------------------------------------------------------------------------------

knx2systemelementsolvoobject field(const char* dpt, const char* name, const char* bits, const char* offset) {
    knx2systemelementsolvoobject f;
    f.Dpt = dpt;
    f.DptFieldName = name;
    f.BitLength = bits;
    f.Offset = offset;
    return f;
}

std::vector<knx2systemelementsolvoobject> thermostat_fields(const char* dpt = "DPTInfoClimaReport") {
    return {field(dpt, "stagione", "1", "0"),      field(dpt, "funzionamento", "3", "1"),
            field(dpt, "centralizzato", "1", "4"), field(dpt, "setpoint", "8", "8"),
            field(dpt, "temperatura", "16", "16")};
}

using Entries = std::vector<std::optional<std::string>>;

TEST_F(SolvoCodec, Decoder) {
    const std::string kWarning = "warning: Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! ";
    const std::vector<knx2systemelementsolvoobject> one = {field("DPT_Switch", "value", "1", "0")};
    const std::vector<knx2systemelementsolvoobject> sensor = {
        field("PDTSensoreCorrente", "assorbimento", "8", "0"), field("PDTSensoreCorrente", "soglia_min", "8", "8"),
        field("PDTSensoreCorrente", "stato", "4", "20"), field("PDTSensoreCorrente", "soglia_max", "12", "24")};
    struct Case {
        const char* name;
        int code;
        std::vector<knx2systemelementsolvoobject> fields;
        const char* payload;
        std::optional<Entries> entries;
        Lines lines;
    };
    const Case cases[] = {
        {"switch", 1001, one, "01", Entries{"1"}, {}},
        {"switch off", 1001, one, "00", Entries{"0"}, {}},
        {"16-bit field", 1024, {field("DPT_TimePeriodSec", "value", "16", "0")}, "1234", Entries{"4660"}, {}},
        {"fields of one byte",
         1017,
         {field("DPT_Control_Dimming", "step", "3", "0"), field("DPT_Control_Dimming", "direction", "1", "3")},
         "0B",
         Entries{"3", "1"},
         {}},
        {"long field off a byte boundary", 1038, {field("PDT_Generic_03", "value", "12", "4")}, "ABCD00",
         Entries{"2765"}, {}},
        {"fields past the payload", 1024,
         {field("DPT_TimePeriodSec", "a", "8", "0"), field("DPT_TimePeriodSec", "b", "8", "8"),
          field("DPT_TimePeriodSec", "c", "8", "16")},
         "12", Entries{"18", "0", std::nullopt}, {}},
        // The window read for a field of no bits is empty; a long field closing with it reads 0 from it.
        {"a field of no bits before a long one", 1040,
         {field("PDT_Generic_05", "a", "0", "15"), field("PDT_Generic_05", "b", "9", "0")}, "FFFF",
         Entries{"0", "0"}, {}},
        {"odd payload", 1024, {field("DPT_TimePeriodSec", "a", "8", "0"), field("DPT_TimePeriodSec", "b", "8", "8")},
         "123", Entries{"18", "3"}, {}},
        {"priority", 1033, one, "1FE", Entries{"254"}, {}},
        {"scaling 100", 1170, one, "FF", Entries{"100"}, {"verbose: conv DPTDimmingValue 100"}},
        {"scaling 50", 1020, one, "7F", Entries{"50"}, {"verbose: conv DPTDimmingValue 50"}},
        {"scaling of no number", 1022, one, "ZZ", Entries{"0"}, {"verbose: conv DPTDimmingValue 0"}},
        {"angle", 1021, one, "FF", Entries{"71"}, {}},
        {"dimming 63", 1171, one, "0C00", Entries{"100"}, {}},
        {"dimming 63 low byte first", 1171, one, "C037", Entries{"-311"}, {}},
        {"dimming 87", 1172, one, "93", Entries{"50"}, {}},
        {"dimming 6F", 1173, one, "0800", Entries{"100"}, {}},
        {"dimming 7B", 1174, one, "37E0", Entries{"0"}, {}},
        {"thermostat in winter", 1191, thermostat_fields(), "10A5013B",
         Entries{"0", "0", "1", "21.5", "21.5"}, {}},
        {"thermostat in summer", 1191, thermostat_fields(), "01FA0000",
         Entries{"1", "0", "0", "35.0", "-10.0"}, {}},
        {"thermostat in mode 3", 1191, thermostat_fields(), "0696013B", Entries{"0", "3", "0", "15.0", "21.5"}, {}},
        // The range holds over the mode-3 reading: 215 is left as it came.
        {"thermostat in mode 3 past 15", 1191, thermostat_fields(), "06D7013B",
         Entries{"0", "3", "0", "215", "21.5"},
         {kWarning + "Setpoint value 215.0 must be a value between 0 and 150 ( tipo_funzionamento 3)"}},
        {"thermostat set point past 250", 1191, thermostat_fields(), "00FB0000",
         Entries{"0", "0", "0", "251", "-10.0"},
         {kWarning + "Setpoint value 251.0 must be a value between 0 and 250 ( stagione 0)"}},
        {"thermostat without season", 1190,
         {field("DPTSetupClima", "funzionamento", "3", "1"), field("DPTSetupClima", "setpoint", "8", "8"),
          field("DPTSetupClima", "temperatura", "16", "16")},
         "00A5013B", Entries{"0", "165", "21.5"},
         {kWarning + "Fields 'stagione' or 'tipo_funzionamento' not found"}},
        {"thermostat with a set point past the payload", 1193, thermostat_fields("DPTFancoilInfoClimaReport"), "00",
         Entries{"0", "0", "0", "5.0", std::nullopt}, {}},
        {"current sensor", 1198, sensor, "A00F30FF", Entries{"16.0", "1.5", "3", "25.5"}, {}},
        {"non-hex payload", 1001, one, "0G", std::nullopt,
         {"error: Solvoutil->solvo_decode_payload strtol failed with error 'Invalid argument' for dpt 'DPT_Switch' "
          "with payload '0G'"}},
        {"window past the box's long", 1029, {field("DPT_Value_Frequency", "value", "32", "0")}, "80000000",
         std::nullopt,
         {"error: Solvoutil->solvo_decode_payload strtol failed with error 'Numerical result out of range' for dpt "
          "'DPT_Value_Frequency' with payload '80000000'"}},
        {"unknown type", 1015, {field("DPT_Trigger", "value", "1", "0")}, "01", std::nullopt,
         {"warning: Solvoutil->solvo_decode_payload decoding payload 01 for unknown DPT 'DPT_Trigger'",
          "console: Solvoutil->solvo_decode_payload decoding payload 01 for unknown DPT 'DPT_Trigger'"}},
        {"code past the table", 1284, one, "01", std::nullopt,
         {"warning: Solvoutil->solvo_decode_payload decoding payload 01 for unknown DPT 'DPT_Switch'",
          "console: Solvoutil->solvo_decode_payload decoding payload 01 for unknown DPT 'DPT_Switch'"}},
        {"no fields", 1001, {}, "01", std::nullopt, {"error: Solvoutil->solvo_decode_payload error objects list is empty"}},
        {"no payload", 1001, one, nullptr, std::nullopt,
         {"error: Solvoutil->solvo_decode_payload error payload to decode is null"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        EXPECT_EQ(logged([&] { return solvo_decode_payload(c.code, c.fields, c.payload); }, lines), c.entries);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(SolvoCodec, DecoderKnowsItsCodes) {
    // The codes without a rule, as listed; every other code of the table but 1284 has one.
    const LengthRange kWithoutRule[] = {{1015, 1016, 0}, {1027, 1028, 0}, {1064, 1064, 0}, {1066, 1066, 0},
                                        {1070, 1072, 0}, {1087, 1087, 0}, {1101, 1101, 0}, {1146, 1146, 0},
                                        {1148, 1154, 0}, {1158, 1164, 0}, {1199, 1280, 0}, {1284, 1284, 0}};
    const std::vector<knx2systemelementsolvoobject> one = {field("any", "value", "8", "0")};
    for (int code = 1000; code <= 1285; ++code) {
        const bool listed = std::any_of(std::begin(kWithoutRule), std::end(kWithoutRule),
                                        [code](const LengthRange& r) { return code >= r.first && code <= r.last; });
        const bool known = code >= 1001 && code <= 1283 && !listed;
        Lines lines;
        const auto entries = logged([&] { return solvo_decode_payload(code, one, "01"); }, lines);
        EXPECT_EQ(entries.has_value(), known) << code;
        if (!known) {
            ASSERT_FALSE(lines.empty()) << code;
            EXPECT_EQ(lines.front(), "warning: Solvoutil->solvo_decode_payload decoding payload 01 for unknown DPT 'any'")
                << code;
        }
    }
}

// ---- Round trips ------------------------------------------------------------------------------

TEST_F(SolvoCodec, RoundTrips) {
    gverbose = 0;
    const std::vector<knx2systemelementsolvoobject> one = {field("DPTDimmingValue", "value", "8", "0")};
    // The percent scale comes back to every level.
    for (const int code : {1170}) {
        for (int level = 0; level <= 100; ++level) {
            const auto bytes = solvo_encode_payload(code, std::to_string(level).c_str());
            ASSERT_TRUE(bytes);
            const auto entries = solvo_decode_payload(code, one, hex(bytes).c_str());
            ASSERT_TRUE(entries);
            EXPECT_EQ((*entries)[0], std::to_string(level)) << code << " " << level;
        }
    }
    // The two-byte scales go out low byte first and are read big-endian: only
    // the byte-swapped text comes back.
    for (const int code : {1171, 1173, 1174}) {
        for (int level = 0; level <= 100; level += 5) {
            const std::string sent = hex(solvo_encode_payload(code, std::to_string(level).c_str()));
            const std::string swapped = sent.substr(2, 2) + sent.substr(0, 2);
            const auto entries = solvo_decode_payload(code, one, swapped.c_str());
            ASSERT_TRUE(entries);
            EXPECT_EQ((*entries)[0], std::to_string(level)) << code << " " << level;
        }
    }

    // Fields of several widths, at and off byte boundaries, back through the walk.
    const std::vector<system2knx> slots = {
        slot("0C01", "PDT_Generic_05", "a", 1, 0, "1"),   slot("0C01", "PDT_Generic_05", "b", 3, 1, "5"),
        slot("0C01", "PDT_Generic_05", "c", 4, 4, "9"),   slot("0C01", "PDT_Generic_05", "d", 16, 8, "4660"),
        slot("0C01", "PDT_Generic_05", "e", 12, 24, "2748"),
    };
    std::vector<knx2systemelementsolvoobject> fields;
    for (const auto& s : slots)
        fields.push_back(field("PDT_Generic_05", s.Element.DptFieldName.c_str(),
                               std::to_string(s.Element.BitLength).c_str(), std::to_string(s.Element.Offset).c_str()));
    const auto hex_text = solvo_concat_encode_fields_payload(1040, slots, 3, "4660");
    ASSERT_TRUE(hex_text);
    EXPECT_EQ(*hex_text, "9B12340ABC");
    EXPECT_EQ(solvo_decode_payload(1040, fields, hex_text->c_str()),
              (Entries{"1", "5", "9", "4660", "2748"}));

    // Thermostat set points in both seasons and in mode 3, every tenth.
    const auto setpoints = thermostat_fields("DPTSetupClima");
    const struct {
        const char* season;
        const char* mode;
        int low;
        int high;
    } ranges[] = {{"0", "0", 50, 300}, {"1", "0", 100, 350}, {"0", "3", 0, 150}};
    for (const auto& r : ranges) {
        for (int tenths = r.low; tenths <= r.high; ++tenths) {
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
            const auto sent = solvo_concat_encode_fields_payload(1190, thermostat_slots(r.season, r.mode), 3, text);
            ASSERT_TRUE(sent) << text;
            const auto entries = solvo_decode_payload(1190, setpoints, sent->c_str());
            ASSERT_TRUE(entries);
            EXPECT_EQ((*entries)[3], text) << r.season << " " << r.mode;
        }
    }

    // Current-sensor thresholds in halves (exact in single precision).
    const std::vector<system2knx> sensor = {slot("0B01", "PDTSensoreCorrente", "assorbimento", 8, 0, "0"),
                                            slot("0B01", "PDTSensoreCorrente", "soglia_max", 8, 8, "0")};
    const std::vector<knx2systemelementsolvoobject> sensor_fields = {
        field("PDTSensoreCorrente", "assorbimento", "8", "0"), field("PDTSensoreCorrente", "soglia_max", "8", "8")};
    for (int tenths = 0; tenths <= 255; tenths += 5) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
        auto slots_now = sensor;
        slots_now[0].Element.CurrentValue = text;
        slots_now[1].Element.CurrentValue = text;
        const auto sent = solvo_concat_encode_fields_payload(1198, slots_now, 0, "ignored");
        ASSERT_TRUE(sent);
        EXPECT_EQ(solvo_decode_payload(1198, sensor_fields, sent->c_str()), (Entries{text, text}));
    }
}

// ---- Field option labels ---------------------------------------------------------------------

folelement label(const char* dpt, const char* field_name, const char* symbol, const char* number, bool present = true) {
    folelement l;
    l.IsPresent = present ? 1 : 0;
    l.Dpt = dpt;
    l.DptFieldName = field_name;
    l.SymValue = symbol;
    l.NumValue = number;
    l.LblValue = symbol;
    return l;
}

TEST_F(SolvoCodec, Labels) {
    const std::vector<folelement> labels = {
        label("DPTFancoil", "speed", "OFF", "0"),       label("DPTFancoil", "speed", "LOW", "129"),
        label("dptfancoil", "SPEED", "HIGH", "132"),    label("DPTFancoil", "speed", "MID", "130", false),
        label("DPTFancoil", "speed", "130", "131"),     label("DPTFancoil", "mode", "AUTO", "1"),
        label("DPTSwitch", "value", "ON", "1"),
    };
    const std::string kToPayload = "warning: Solvoutil->convert_labeltopayload One of parameters is empty or NULL";
    const std::string kToLabel = "warning: Solvoutil->convert_payloadtolabel One of parameters is empty or NULL";
    using Convert = std::optional<std::string> (*)(std::span<const folelement>, const char*, const char*, const char*);
    const struct {
        Convert convert;
        std::span<const folelement> labels;
        const char* type;
        const char* field_name;
        const char* value;
        std::optional<std::string> result;
        Lines lines;
    } cases[] = {
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "LOW", "129", {}},
        {convert_labeltopayload, labels, "DPTFANCOIL", "Speed", "HIGH", "132", {}},
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "129", "129", {}},
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "130", "131", {}},  // a symbol first
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "MID", std::nullopt, {}},  // not present
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "low", std::nullopt, {}},
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "7", std::nullopt, {}},
        {convert_labeltopayload, labels, "DPTFancoil", "angle", "7", "7", {}},
        {convert_labeltopayload, labels, "DPTFancoil", "speed", "", std::nullopt, {kToPayload}},
        {convert_labeltopayload, labels, nullptr, "speed", "LOW", std::nullopt, {kToPayload}},
        {convert_labeltopayload, {}, "DPTFancoil", "speed", "LOW", std::nullopt, {kToPayload}},
        {convert_payloadtolabel, labels, "DPTFancoil", "speed", "129", "LOW", {}},
        {convert_payloadtolabel, labels, "DPTFancoil", "speed", "130", "130", {}},  // its label is not present
        {convert_payloadtolabel, labels, "DPTFancoil", "speed", "LOW", "LOW", {}},
        {convert_payloadtolabel, labels, "DPTSwitch", "value", "1", "ON", {}},
        {convert_payloadtolabel, labels, "DPTSwitch", "", "1", std::nullopt, {kToLabel}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + (c.type ? c.type : "(null)"));
        Lines lines;
        EXPECT_EQ(logged([&] { return c.convert(c.labels, c.type, c.field_name, c.value); }, lines), c.result);
        EXPECT_EQ(lines, c.lines);
    }
}

// ---- The audio profile ------------------------------------------------------------------------------

// The audio bit lengths as its table lists them (a second transcription, so
// a slip in either shows).
// clang-format off
const LengthRange kAudioListedBits[] = {
    {1001, 1015, 1}, {1043, 1046, 1}, {1048, 1048, 1}, {1051, 1051, 1}, {1053, 1053, 1}, {1061, 1066, 1},
    {1104, 1104, 1}, {1165, 1165, 1}, {1168, 1169, 1}, {1199, 1213, 1}, {1216, 1216, 1}, {1223, 1223, 1},
    {1230, 1232, 1}, {1239, 1243, 1}, {1248, 1249, 1}, {1251, 1253, 1}, {1263, 1263, 1},
    {1033, 1033, 2}, {1222, 1222, 2}, {1225, 1225, 2}, {1244, 1244, 2}, {1250, 1250, 2}, {1261, 1262, 2},
    {1017, 1017, 3}, {1224, 1224, 3}, {1247, 1247, 3},
    {1047, 1047, 4}, {1049, 1049, 4}, {1150, 1150, 4}, {1175, 1175, 4}, {1177, 1178, 4}, {1229, 1229, 4},
    {1234, 1234, 4}, {1031, 1031, 6}, {1130, 1130, 6}, {1140, 1140, 7}, {1246, 1246, 7}, {1260, 1260, 7},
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

int audio_listed_bits(int code) {
    for (const auto& r : kAudioListedBits)
        if (code >= r.first && code <= r.last) return r.bits;
    return 0;
}

bool audio_kept(int code) {
    static const int kKept[][2] = {{1001, 1015}, {1017, 1017}, {1019, 1026}, {1028, 1053}, {1056, 1058},
                                   {1061, 1066}, {1068, 1077}, {1092, 1094}, {1096, 1102}, {1104, 1104},
                                   {1106, 1115}, {1120, 1135}, {1140, 1144}, {1146, 1153}, {1155, 1157},
                                   {1165, 1165}, {1168, 1170}, {1175, 1175}, {1177, 1178}, {1189, 1189},
                                   {1195, 1196}, {1199, 1265}};
    for (const auto& r : kKept)
        if (code >= r[0] && code <= r[1]) return true;
    return false;
}

// Every row of the bus table through the audio lookup and lengths: the kept
// rows map to their own code, the others to 1999, and where both codecs give
// a length it is the same one (the two profiles must agree there).
TEST_F(SolvoCodec, AudioTypesAgainstTheBusTable) {
    int kept = 0;
    for (const SolvoType& row : kSolvoTypes) {
        SCOPED_TRACE(row.code);
        const std::string name(row.name);
        const std::string code_text = std::to_string(row.code);
        const int expected = audio_kept(row.code) ? row.code : kSolvoTypeUnknown;
        kept += audio_kept(row.code) ? 1 : 0;
        EXPECT_EQ(convert_hexstringtosolvoaudiodatapointtype(name.c_str()), expected);
        EXPECT_EQ(convert_hexstringtosolvoaudiodatapointtype(code_text.c_str()), expected);
        const int bits = solvoaudio_get_datalengthfromdatapointtype(row.code);
        EXPECT_EQ(bits, audio_listed_bits(row.code));
        const int bytes = solvoaudio_get_bytedatalengthfromdatapointtype(row.code);
        const int expected_bytes = row.code == 1155                         ? 8
                                   : row.code >= 1255 && row.code <= 1259 ? 62
                                                                          : (bits + 7) / 8;
        EXPECT_EQ(bytes, expected_bytes);
        const int bus_bits = get_datalengthfromdatapointtype(row.code);
        const int bus_bytes = get_bytedatalengthfromdatapointtype(row.code);
        if (bits != 0 && bus_bits != 0) {
            EXPECT_EQ(bits, bus_bits);
        }
        if (bytes != 0 && bus_bytes != 0) {
            EXPECT_EQ(bytes, bus_bytes);
        }
    }
    EXPECT_EQ(kept, 199);
    EXPECT_EQ(solvoaudio_get_datalengthfromdatapointtype(kSolvoTypeUnknown), 0);

    struct Case {
        const char* text;
        int code;
        int bits;
        int bytes;
    };
    const Case cases[] = {
        {"DPTSetFrequency", 1233, 16, 2}, {"DPTFancoil", 1999, 0, 0},       {"DPTSAIEnable", 1999, 0, 0},
        {"DPTSetupClima", 1999, 0, 0},    {"dptonoff", 1199, 1, 1},         {"DPTQuessaString", 1255, 500, 62},
        {"1200", 1200, 1, 1},             {"DPTQuessaScene", 1189, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int code = convert_hexstringtosolvoaudiodatapointtype(c.text);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(solvoaudio_get_datalengthfromdatapointtype(code), c.bits);
        EXPECT_EQ(solvoaudio_get_bytedatalengthfromdatapointtype(code), c.bytes);
    }
    Lines lines;
    EXPECT_EQ(logged([] { return convert_hexstringtosolvoaudiodatapointtype(""); }, lines), -1);
    EXPECT_EQ(lines, Lines{"error: Solvoutil->convert_hexstringtosolvoaudiodatapointtype error: empty parameter "
                           "solvoaudiotype"});
}

TEST_F(SolvoCodec, AudioBooleansTextsAndStartIndex) {
    struct Boolean {
        const char* type;
        bool audio;
        bool bus;
    };
    const Boolean booleans[] = {{"DPTSwitch", true, true},          {"DPTClimaForcedOff", false, true},
                                {"DPTLoadManagerOnOff", false, true}, {"DPT_Priority", true, true},
                                {"DPTUpDown", true, true},          {"DPT_Trigger", false, false},
                                {"DPTOnOff", false, false}};
    for (const Boolean& b : booleans) {
        SCOPED_TRACE(b.type);
        EXPECT_EQ(solvoaudio_check_datapointtypeasboolean(b.type), b.audio);
        EXPECT_EQ(check_datapointtypeasboolean(b.type), b.bus);
    }

    struct Text {
        uint16_t address;
        const char* notation;
        const char* audio;
        const char* bus;
    };
    const Text texts[] = {{2049, "3-Level", "1/0/1", " 1/0/  1"},
                          {2049, "2-Level", "1/1", " 1/   1"},
                          {5, "3-level", "0/0/5", " 0/0/  5"}};
    for (const Text& t : texts) {
        SCOPED_TRACE(t.audio);
        EXPECT_EQ(convert_solvoaudiogroupaddresstohexstring(t.address, t.notation), t.audio);
        EXPECT_EQ(convert_solvogroupaddresstohexstring(t.address, t.notation), t.bus);
    }
    EXPECT_EQ(convert_solvoaudiodatalengthtohexstring(8), "8");
    EXPECT_EQ(convert_solvoaudiodatalengthtohexstring(255), "255");
    EXPECT_EQ(convert_solvodatalengthtohexstring(8), "   8");
    Lines lines;
    EXPECT_EQ(logged([] { return convert_solvoaudiogroupaddresstohexstring(40000, "3-Level"); }, lines), std::nullopt);
    EXPECT_EQ(lines, Lines{"error: SolvoAUDIOutil->convert_solvoaudiogroupaddresstohexstring overflow error on first "
                           "'19', cannot convert numeric groupaddress 40000 as string"});
    // The audio readers keep the bus rules, 16 bits included, under their own head.
    EXPECT_EQ(logged([] { return convert_hexstringtosolvoaudiogroupaddress("32/0/0"); }, lines), -1);
    EXPECT_EQ(lines, Lines{"error: SolvoAUDIOutil->convert_hexstringtosolvoaudiogroupaddress error: in 3 level format, "
                           "group address 32/0/0 passes 16 bits"});
    EXPECT_EQ(convert_hexstringtosolvoaudiogroupaddress("1/0/1"), 2049);
    EXPECT_EQ(convert_hexnumstringtosolvoaudiogroupaddress("0A01"), 2561);
    EXPECT_EQ(convert_hexstringtosolvoaudiophysicaladdress("1.1.3"), 0x1103);

    struct Start {
        const char* text;
        int audio;
        int bus;
    };
    const Start starts[] = {{"10", 10, 16}, {"1A", 26, 26}, {"4095", 4095, 4095}, {"FFF", 4095, 4095}};
    for (const Start& s : starts) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(convert_hexstringtosolvoaudiostartaddress(s.text), s.audio);
        EXPECT_EQ(convert_hexstringtosolvostartaddress(s.text), s.bus);
    }
    EXPECT_EQ(logged([] { return convert_hexstringtosolvoaudiostartaddress("xyz"); }, lines), -1);
    EXPECT_EQ(lines, Lines{"error: SolvoAUDIOutil->convert_hexstringtosolvoaudiostartaddress strtol with error "
                           "'Invalid argument' converting 'xyz' incoming start address to 12 bit integer value"});
}

TEST_F(SolvoCodec, AudioEncoders) {
    Lines lines;
    EXPECT_EQ(hex(logged([] { return solvoaudio_encode_payload(1177, "3"); }, lines)), "(none)");
    EXPECT_EQ(lines, Lines{"error: SolvoAUDIOutil->solvoaudio_encode_payload error: DPTStartStop payload value can be "
                           "only into values-range [ 0 - 8 ]"});
    EXPECT_EQ(hex(solvoaudio_encode_payload(1189, "65")), "01");
    EXPECT_EQ(hex(solvoaudio_encode_payload(1233, "1")), "(none)");

    const std::vector<system2knx> memory = {
        slot("0C01", "DPTMemoryControl", "memory", 4, 0, "3"),
        slot("0C01", "DPTMemoryControl", "action", 4, 4, "2"),
    };
    struct Case {
        const char* name;
        int code;
        std::vector<system2knx> slots;
        int written;
        const char* text;
        std::optional<std::string> hex;
    };
    const Case cases[] = {
        {"frequency in hundredths", 1233, {slot("0B01", "DPTSetFrequency", "value", 16, 0, "0")}, 0, "87.5", "222E"},
        {"frequency, stored value", 1233,
         {slot("0B01", "DPTSetFrequency", "value", 16, 0, "104.3"), slot("0B01", "DPTSetFrequency", "x", 1, 0, "0")}, 1,
         "0", "28BE"},
        {"frequency field of one byte", 1233, {slot("0B01", "DPTSetFrequency", "value", 8, 0, "0")}, 0, "1.5", "9600"},
        {"memory action written", 1228, memory, 1, "1", "13"},
        {"memory number written, action 0", 1228, memory, 0, "5", "05"},
        {"an infinite frequency reads as 0", 1233, {slot("0B01", "DPTSetFrequency", "value", 16, 0, "0")}, 0, "1e99",
         "0000"},
        {"no thermostat rule here", 1190, thermostat_slots("0", "0"), 3, "21.5", "00"},
        {"written index outside", 1001, {slot("0801", "DPT_Switch", "value", 1, 0, "0")}, 1, "1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logged([&] { return solvoaudio_concat_encode_fields_payload(c.code, c.slots, c.written, c.text); },
                         lines),
                  c.hex);
        EXPECT_EQ(lines, Lines{});
    }
}

TEST_F(SolvoCodec, AudioDecoder) {
    const std::string kUnknown = "Solvoutil->solvoaudio_decode_payload decoding payload ";
    struct Case {
        const char* name;
        int code;
        std::vector<knx2systemelementsolvoobject> fields;
        const char* payload;
        std::optional<Entries> entries;
        Lines lines;
    };
    const Case cases[] = {
        {"frequency", 1233, {field("DPTSetFrequency", "value", "16", "0")}, "222E", Entries{"87.50"}, {}},
        {"memory frequency", 1236,
         {field("DPTInfoFrequencyMemory", "memory", "4", "0"), field("DPTInfoFrequencyMemory", "Frequency", "16", "8")},
         "0528BE", Entries{"5", "104.30"}, {}},
        {"scaling", 1020, {field("DPT_Scaling", "value", "8", "0")}, "FF", Entries{"100"}, {}},
        {"priority", 1033, {field("DPT_Priority", "value", "2", "0")}, "0103", Entries{"3"}, {}},
        {"audio switch", 1199, {field("DPTOnOff", "value", "1", "0")}, "01", Entries{"1"}, {}},
        {"bus-only type", 1176, {field("DPTFancoil", "speed", "8", "0"), field("DPTFancoil", "x", "8", "8")}, "84",
         Entries{"84", std::nullopt},
         {"warning: " + kUnknown + "84 for unknown DPT 'DPTFancoil'", "console: " + kUnknown + "84 for unknown DPT 'DPTFancoil'"}},
        {"outside the table", 1999, {field("DPTWho", "value", "8", "0")}, "0A", Entries{"0A"},
         {"warning: " + kUnknown + "0A for unknown DPT 'DPTWho'", "console: " + kUnknown + "0A for unknown DPT 'DPTWho'"}},
        {"window no hex", 1001, {field("DPT_Switch", "value", "1", "0")}, "ZZ", std::nullopt,
         {"error: Solvoutil->solvoaudio_decode_payload strtol failed with error 'Invalid argument' for dpt 'DPT_Switch' "
          "with payload 'ZZ'"}},
        {"no fields", 1001, {}, "01", std::nullopt,
         {"error: SolvoAUDIOutil->solvoaudio_decode_payload error objects list is empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        EXPECT_EQ(logged([&] { return solvoaudio_decode_payload(c.code, c.fields, c.payload); }, lines), c.entries);
        EXPECT_EQ(lines, c.lines);
    }
    Lines lines;
    EXPECT_EQ(logged([] { return solvoaudio_decode_payload(1001, std::vector<knx2systemelementsolvoobject>{}, nullptr); },
                     lines),
              std::nullopt);
    EXPECT_EQ(lines, Lines{"error: SolvoAUDIOutil->solvoaudio_decode_payload error payload to decode is null"});
}

}  // namespace solvo_codec_test
