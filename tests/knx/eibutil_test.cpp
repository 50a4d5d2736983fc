// The KNX codec: one table per family of functions (addresses, the EIS type
// table, the encoder, the decoder, the text helpers), each row with the exact
// line it logs or none; round trips per type; the EIS 9 trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "EIButil.h"
#include "testsupport.h"
#include "logging.h"

namespace {

// The texts of the error and info lines one call printed on the console.
struct Console {
    std::vector<std::string> errors;
    std::vector<std::string> infos;
};

// Splits the captured output at newlines and sorts each line by its colour codes. A last line
// without a newline still counts: end becomes out.size(), so start moves past the end and the loop
// stops. A line that is neither error nor info, an empty one included, fails the running test, but
// the rest is still read.
Console read_console(const std::string& out) {
    static const std::string kErrorHead = "\33[0;31m[hvrad] ";
    static const std::string kInfoHead = "\33[1;30m\33[0;39m ";
    static const std::string kTail = "\33[0;39m";
    Console console;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // The error head is searched for anywhere in the line, so other output may stand before
        // it. The info head below must start the line, because rfind with position 0 tests only
        // the prefix.
        if (const size_t at = line.find(kErrorHead); at != std::string::npos) {
            const size_t text = at + kErrorHead.size();
            // When the line has no kTail after the text, the unsigned subtraction gives a very
            // large count and substr takes everything to the end of the line. An error without the
            // closing colour code therefore keeps its full text.
            console.errors.push_back(line.substr(text, line.rfind(kTail) - text));
        } else if (line.rfind(kInfoHead, 0) == 0) {
            console.infos.push_back(line.substr(kInfoHead.size()));
        } else {
            ADD_FAILURE() << "unexpected console line: " << line;
        }
    }
    return console;
}

// Runs fn exactly once with stdout captured and hands back its result; the decltype only names the
// type and calls nothing. The result type must be default constructible and assignable, so a void
// fn does not compile. The console argument is replaced as a whole on each call, so a test can use
// one Console for several calls without clearing it.
template <class Fn>
auto logged(Fn fn, Console& console) {
    decltype(fn()) result{};
    console = read_console(hvratest::capture_stdout([&] { result = fn(); }));
    return result;
}

// The one error line expected, or none for "".
void expect_error(const Console& console, const std::string& line) {
    // Calling front() on the empty vector cannot happen here: the streamed message is evaluated
    // only when the assertion fails, and then there is at least one error. The other branch
    // compares the whole list, so a second error line fails the row even if the first one matches.
    // Info lines are not looked at.
    if (line.empty())
        EXPECT_TRUE(console.errors.empty()) << console.errors.front();
    else
        EXPECT_EQ(console.errors, std::vector<std::string>{line});
}

// A refusal and an empty result stay apart: no value gives "(none)", which can never be
// hexadecimal text, while an empty vector gives "".
std::string hex(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? convert_eibdatagramtohexstring(*bytes) : "(none)";
}

// The fields follow std::tm: mon counts from 0 and year from 1900, so the defaults mean 1 January
// 2024. Nothing works out the weekday from the date, so wday (0 is Sunday) is whatever the caller
// passes, even if the two do not agree.
std::tm clock_at(int wday, int hour, int min, int sec, int mday = 1, int mon = 0, int year = 124) {
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_mday = mday;
    t.tm_mon = mon;
    t.tm_year = year;
    return t;
}

// Gives each test the same logging set-up before its first call. The expected console lines depend
// on it, both the errors that the tables list and the mantissa trace of type 13.
class KnxCodec : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        gverbose = 0;
        ghvra_ipaddress.reset();
    }
    void TearDown() override { ghvra_log_level = saved_level_; }
    // Initialised while the fixture object is built, which googletest does before SetUp, so it
    // holds the level from before the test and not the 3 set there. googletest builds a new object
    // for each test.
    const int saved_level_ = ghvra_log_level;
};

const std::string kGroup3 =
    "EIButil->convert_hexstringtoeibgroupaddress error: in 3 level format, group addresses must live between "
    "0/0/0 and 15/7/255";
const std::string kGroup2 =
    "EIButil->convert_hexstringtoeibgroupaddress error: in 2 level format, group addresses must live between "
    "0/0 and 15/2047";
const std::string kPhysical =
    "EIButil->convert_hexstringtoeibphysicaladdress error: physical addresses must live between 0.0.0 and 15.15.255";

TEST_F(KnxCodec, AddressTexts) {
    // Both parsers decay to the same pointer type, so one table can hold rows for either, and
    // comparing c.parse with group is enough to name the parser in the trace.
    const auto group = convert_hexstringtoeibgroupaddress;
    const auto physical = convert_hexstringtoeibphysicaladdress;
    // A three-level group address packs 5, 3 and 8 bits: 1/2/3 is 1*2048 + 2*256 + 3 = 2563. With
    // two levels the lower 11 bits are one number, so 1/2047 is 2048 + 2047 = 4095. A physical
    // address packs 4, 4 and 8 bits: 1.1.20 is 4096 + 256 + 20 = 4372.
    struct Case {
        int32_t (*parse)(const char*);
        const char* text;
        // The type is wider than 16 bits so that -1 can mean refusal while 65535 remains a valid
        // address.
        int32_t address;
        // Only a number out of range logs a line. Malformed text is refused silently: too few
        // tokens, an empty token, a wrong separator, trailing letters or null. A bad token also
        // wins over a range fault, so 70000/x/1 logs nothing. Tokens after the last one needed are
        // ignored, as in 1/2/3/4.
        std::string line;
    };
    const Case cases[] = {
        {group, "1/2/3", 2563, ""},
        {group, "0/0/0", 0, ""},
        {group, "15/7/255", 32767, ""},
        // Main groups reach 31 although the message says 15.
        {group, "31/7/255", 65535, ""},
        {group, "32/0/0", -1, kGroup3},
        {group, "0/8/0", -1, kGroup3},
        {group, "0/0/256", -1, kGroup3},
        {group, "-1/0/0", -1, kGroup3},
        // A token above 16 bits is refused, not taken modulo 65536 (which made this 1/0/0).
        {group, "65537/0/0", -1, kGroup3},
        {group, "99999999999999999999/0/0", -1, kGroup3},
        {group, "1/2047", 4095, ""},
        {group, "1/2", 2050, ""},
        {group, "31/2047", 65535, ""},
        {group, "32/0", -1, kGroup2},
        {group, "0/2048", -1, kGroup2},
        {group, "65536/0", -1, kGroup2},
        {group, "1/2/3/4", 2563, ""},
        {group, "1/2/3/", 2563, ""},
        {group, " 1/2/3", 2563, ""},
        {group, "1", -1, ""},
        {group, "", -1, ""},
        {group, nullptr, -1, ""},
        {group, "1/x/3", -1, ""},
        {group, "1/2/3x", -1, ""},
        {group, "1//3", -1, ""},
        {group, "/1/2", -1, ""},
        {group, "70000/x/1", -1, ""},
        {group, "1.1.20", -1, ""},
        {physical, "1.1.20", 4372, ""},
        {physical, "0.0.0", 0, ""},
        {physical, "15.15.255", 65535, ""},
        {physical, "16.0.0", -1, kPhysical},
        {physical, "0.16.0", -1, kPhysical},
        {physical, "0.0.256", -1, kPhysical},
        {physical, "70000.0.0", -1, kPhysical},
        {physical, "1.1.20.7", 4372, ""},
        {physical, "1.1", -1, ""},
        {physical, "1.1.x", -1, ""},
        {physical, "1..20", -1, ""},
        {physical, "", -1, ""},
        {physical, nullptr, -1, ""},
        {physical, "1/1/20", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parse == group ? "group " : "physical ") + (c.text ? c.text : "(null)"));
        Console console;
        EXPECT_EQ(logged([&] { return c.parse(c.text); }, console), c.address);
        expect_error(console, c.line);
    }
}

TEST_F(KnxCodec, AddressNumbers) {
    // The '32' in the message is the main group that 65536 would have: 65536 / 2048 = 32, one more
    // than five bits can hold. Both notations share this limit and this text.
    const std::string kOverflow =
        "EIButil->convert_eibgroupaddresstohexstring overflow error on first '32', cannot convert numeric "
        "groupaddress as string";
    const std::string kNotation =
        "EIButil->convert_eibgroupaddresstohexstring undefined groupaddress level notation, cannot convert as string";
    // The same number reads differently in each notation: 2563 leaves 515 after the main group 1
    // is taken off, which is 1/515 with two levels and 1/2/3 with three, as 515 = 2*256 + 3. The
    // notation is matched without regard to case but must match in full, so a trailing blank is
    // refused.
    struct Case {
        uint32_t address;
        const char* notation;
        std::optional<std::string> text;
        std::string line;
    };
    const Case cases[] = {
        {2563, "3-Level", "1/2/3", ""},     {2563, "3-level", "1/2/3", ""},        {2563, "2-Level", "1/515", ""},
        {2563, "2-LEVEL", "1/515", ""},     {0, "3-Level", "0/0/0", ""},          {65535, "3-Level", "31/7/255", ""},
        {65535, "2-Level", "31/2047", ""},  {65536, "3-Level", std::nullopt, kOverflow},
        {65536, "2-Level", std::nullopt, kOverflow},
        {2563, "4-Level", std::nullopt, kNotation}, {2563, "3-Level ", std::nullopt, kNotation},
        {2563, nullptr, std::nullopt, kNotation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " " + (c.notation ? c.notation : "(null)"));
        Console console;
        EXPECT_EQ(logged([&] { return convert_eibgroupaddresstohexstring(c.address, c.notation); }, console), c.text);
        expect_error(console, c.line);
    }
    EXPECT_EQ(convert_eibphysicaladdresstohexstring(4372), "1.1.20");
    EXPECT_EQ(convert_eibphysicaladdresstohexstring(65535), "15.15.255");
    EXPECT_EQ(convert_eibphysicaladdresstohexstring(0), "0.0.0");

    // Every group address comes back through both notations, every physical address too.
    for (uint32_t a = 0; a <= 65535; a += 7) {
        // The step of 7 takes samples from 0 to 65534. Because 7 shares no factor with 256 or
        // 2048, each possible lower part still turns up in both notations. The ASSERT on text must
        // come before it is dereferenced, and it ends the test at the first failure.
        for (const char* notation : {"3-Level", "2-Level"}) {
            const auto text = convert_eibgroupaddresstohexstring(a, notation);
            ASSERT_TRUE(text);
            ASSERT_EQ(convert_hexstringtoeibgroupaddress(text->c_str()), static_cast<int32_t>(a)) << *text;
        }
        const std::string physical = convert_eibphysicaladdresstohexstring(static_cast<uint16_t>(a));
        ASSERT_EQ(convert_hexstringtoeibphysicaladdress(physical.c_str()), static_cast<int32_t>(a)) << physical;
    }
}

TEST_F(KnxCodec, TypeTableAsWritten) {
    // A bytes value of 0 does not mean that there is no data: those types put a value of 1 to 4
    // bits into the APCI byte, and bits holds its width. Code 20 has 0 in both columns, since its
    // size depends on the structure sent. A boolean of -1 marks a code outside the table.
    struct Row {
        uint8_t code;
        const char* long_name;
        const char* short_code;
        int bytes;
        int bits;
        int boolean;
    };
    const Row rows[] = {
        {1, "EIS_1_Switching", "1", 0, 1, 1},
        {2, "EIS_2_DimmingPosition", "2P", 0, 1, 1},
        {3, "EIS_2_DimmingControl", "2C", 0, 4, 0},
        {4, "EIS_2_DimmingValue", "2V", 1, 8, 0},
        {5, "EIS_3_Time", "3", 3, 24, 0},
        {6, "EIS_4_Date", "4", 3, 24, 0},
        {7, "EIS_5_Value", "5", 2, 16, 0},
        {8, "EIS_6_Scaling", "6", 1, 8, 0},
        {9, "EIS_7_DriveControlMove", "7M", 0, 1, 1},
        {10, "EIS_7_DriveControlStep", "7S", 0, 1, 1},
        {11, "EIS_8_PriorityPosition", "8P", 0, 1, 1},
        {12, "EIS_8_PriorityControl", "8C", 0, 2, 0},
        {13, "EIS_9_FloatValue", "9", 4, 32, 0},
        {14, "EIS_10_16BitCounterValue", "10", 2, 16, 0},
        {15, "EIS_11_32BitCounterValue", "11", 4, 32, 0},
        {16, "EIS_12_Access", "12", 4, 32, 0},
        {17, "EIS_13_ASCIICharacter", "13", 1, 8, 0},
        {18, "EIS_14_8BitCounterValue", "14", 1, 8, 0},
        {19, "EIS_15_CharacterString", "15", 14, 112, 0},
        {20, "EIS_UNDEF", "EIS_UNDEF", 0, 0, 0},
        {43, "HVRA_200_Solvo-4BytesTemperature", "HVRA_200_Solvo-4BytesTemperature", 4, 32, 0},
        {59, "HVRA_300_EIS_15_ASCIICharacterString", "HVRA_300_EIS_15_ASCIICharacterString", 14, 112, 0},
        {60, "HVRA_301_DPT_DateTime", "HVRA_301_DPT_DateTime", 8, 64, 0},
        // Codes outside the table.
        {0, "NO_EIS", "NO_EIS", 0, 0, -1},
        {21, "NO_EIS", "NO_EIS", 0, 0, -1},
        {255, "NO_EIS", "NO_EIS", 0, 0, -1},
    };
    const std::string kNotAType = "EIButil->check_eistypeasboolean error converting eistype into numeric value";
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.code));
        EXPECT_STREQ(convert_eistypetohexstring(r.code), r.long_name);
        EXPECT_STREQ(convert_eistypetoshortstring(r.code), r.short_code);
        EXPECT_EQ(get_datalengthfromeistype(r.code), r.bytes);
        EXPECT_EQ(get_datalengthfromeistypeforeibd(r.code), r.bits);
        // Codes outside the table only have the fallback name and zero lengths to check. They have
        // no name of their own to read back, so the checks below do not apply to them.
        if (r.boolean < 0) continue;
        // The output names read back, except the structures' "EIS_UNDEF".
        const uint8_t back = r.code == kEisUndef ? kEisNone : r.code;
        EXPECT_EQ(convert_hexstringtoeistype(r.long_name), back);
        EXPECT_EQ(convert_hexstringtoeistype(r.short_code), back);
        Console console;
        // check_eistypeasboolean takes text and looks up the type first. "EIS_UNDEF" reads back as
        // no type, so code 20 returns 0 and also logs an error. A 0 alone therefore does not tell
        // a type that is not boolean from an unknown name; only the logged line does.
        EXPECT_EQ(logged([&] { return check_eistypeasboolean(r.short_code); }, console), r.code == 20 ? 0 : r.boolean);
        expect_error(console, r.code == 20 ? kNotAType : "");
    }

    // Names are matched in full and without regard to case, so "EIS_1" and "1 " give 0 although
    // "1" is valid. The four spellings for 100 and 101 all lead to code 20, and the numbers 200,
    // 300 and 301 are accepted as input although the type table prints the long names for them. An
    // unknown name is not logged here.
    const struct {
        const char* text;
        uint8_t code;
    } inputs[] = {
        {"HVRA_100_3-SetPointsChain", 20}, {"100", 20}, {"HVRA_101_8bit-StatusByte", 20}, {"101", 20},
        {"hvra_101_8bit-statusbyte", 20},  {"200", 43}, {"300", 59},  {"301", 60},
        {"eis_1_switching", 1},            {"2p", 2},   {"7m", 9},    {"EIS_UNDEF", 0},
        {"", 0},                           {nullptr, 0}, {"21", 0},   {"EIS_1", 0},
        {"1 ", 0},                         {"EIS_1_Switching2", 0},
    };
    for (const auto& in : inputs) {
        Console console;
        EXPECT_EQ(logged([&] { return convert_hexstringtoeistype(in.text); }, console), in.code)
            << (in.text ? in.text : "(null)");
        EXPECT_TRUE(console.errors.empty());
    }
    Console console;
    EXPECT_EQ(logged([] { return check_eistypeasboolean("bogus"); }, console), 0);
    expect_error(console, kNotAType);

    // Several types share a length, so the way back from bits to a type is a fixed choice: 16
    // gives 7 and not 14, and 24 gives 5 and not 6. Only the low eight bits of the length count:
    // 264 - 256 = 8 gives type 4, and -248 + 256 = 8 gives it too. Lengths without an entry give
    // 20.
    const struct {
        int bits;
        uint8_t type;
    } lengths[] = {{1, 1},  {6, 1},   {2, 12},   {4, 3},   {8, 4},   {16, 7}, {24, 5}, {32, 13},
                   {112, 19}, {0, 20}, {3, 20},  {64, 20}, {113, 20}, {264, 4}, {257, 1}, {-248, 4}};
    for (const auto& l : lengths) EXPECT_EQ(get_eistypefromdatalength(l.bits), l.type) << l.bits;
}

std::string encode_error(const std::string& tail) { return "EIButil->encode_payload error: " + tail; }

// Each row runs the encoder once and compares the bytes as hexadecimal text together with the
// logged error. A refusal always shows as "(none)", but not every refusal logs: a null text, type
// 16 and codes outside the type table come back empty without a line.
TEST_F(KnxCodec, EncodePayload) {
    // Used for a day above 7 and for text that is no number. The lower-case "no-value" ends here
    // too, because the words that ask for the present time are matched with their case. In the
    // bytes the day takes the top three bits and the hour the lower five: 3:14:30:05 gives 3*32 +
    // 14 = 0x6E, then 0x1E and 0x05.
    const std::string kEis3Dw =
        encode_error("EIS_3 payload token DW value can be only into range [ 0=No_Day, 1=Monday, 2=Tuesday, ..., 7=Sunday ]");
    // EIS 5 stores hundredths as an 11-bit mantissa times 2^E. 21 is 2100, too large for 2047, so
    // E = 1 and the mantissa is 1050 (0x41A), giving 0C1A. A negative mantissa is in two's
    // complement: -1 is 2048 - 100 = 0x79C plus the sign bit, 879C. Halves round away from zero,
    // so 40.95 becomes 2047.5, then 2048, which needs E = 2 and gives 1400.
    const std::string kEis5 = encode_error("EIS_5 payload value conversion failed");
    // EIS 9 has three messages, depending on the part of the number that fails. The integer part
    // must fit a signed 32-bit number, so 2147483648 is refused, and exponents are accepted in
    // neither part. Surplus mantissa bits are cut off and not rounded: 2147483647 gives 4EFFFFFF,
    // where rounding to nearest would give 4F000000.
    const std::string kEis9 = encode_error("EIS_9 payload value conversion failed");
    const std::string kEis9Int = encode_error("EIS_9 payload value (integer part) not a number");
    const std::string kEis9Dec = encode_error("EIS_9 payload value (decimal part) not a number");
    // Logged for types 43 and 60, which the type table knows but the encoder does not write. Type
    // 16 is in the table as well, yet it is refused without a line.
    const std::string kUnmanaged = encode_error("payload unmanaged");
    // Types 19 and 59 always yield 14 bytes, so a two-byte text needs twelve bytes of padding.
    // Hexadecimal text is read in pairs, and a single digit left at the end becomes a byte of its
    // own: 414 gives 41 04.
    const std::string kZeros12 = "000000000000000000000000";  // twelve zero bytes
    struct Case {
        // For type 20 the number of tokens between semicolons picks the layout: three are set
        // points of two bytes each, eight are the bits of a status byte with the highest first, so
        // 1;0;0;0;0;0;0;1 is 0x81. Other counts are refused and reported as the width found. An
        // empty token still counts, and the message then names its place.
        uint8_t type;
        // The set points of type 20 accept at most 15 characters each: 000000000000021 passes, and
        // one more zero is refused. They keep sign and magnitude, unlike type 7, so -3 is 300
        // (0x12C) with the top bit set, 812C, and -0.001 keeps its sign as 8000. They also cut
        // instead of rounding, which is why 671088.63 still fits as 7FFF here.
        const char* text;
        // For type 4 a percentage is scaled to 255 and cut: 50 gives 127.5 and so 7F, 1 gives 2.55
        // and so 02. For type 6 the year keeps two digits, with 90 to 99 for the 1990s and 0 to 89
        // for the years from 2000: 1999 is 0x63, 2089 is 0x59 and 1990 is 0x5A.
        std::string bytes;  // hexadecimal, "(none)" for no result
        std::string line;
    };
    const Case cases[] = {
        // One value in the APCI byte
        {1, "1", "01", ""},
        {1, "0", "00", ""},
        {1, "", "00", ""},
        {1, "2", "(none)", encode_error("EIS_1 payload value can be only into range [ 0, 1 ]")},
        {1, "1x", "(none)", encode_error("EIS_1 payload value can be only into range [ 0, 1 ]")},
        {1, "-1", "(none)", encode_error("EIS_1 payload value can be only into range [ 0, 1 ]")},
        {2, "2", "(none)", encode_error("EIS_2_P payload value can be only into range [ 0, 1 ]")},
        {9, "1", "01", ""},
        {9, "2", "(none)", encode_error("EIS_7_M payload value can be only into range [ 0, 1 ]")},
        {10, "2", "(none)", encode_error("EIS_7_S payload value can be only into range [ 0, 1 ]")},
        {11, "2", "(none)", encode_error("EIS_8_P payload value can be only into range [ 0, 1 ]")},
        {3, "15", "0F", ""},
        {3, "16", "(none)", encode_error("EIS_2_C payload value can be only into range [ 0, +15 ]")},
        {12, "3", "03", ""},
        {12, "4", "(none)", encode_error("EIS_8_C payload value can be only into range [ 0, +3 ]")},
        // One byte
        {4, "50", "7F", ""},
        {4, "100", "FF", ""},
        {4, "1", "02", ""},
        {4, "0", "00", ""},
        {4, "101", "(none)", encode_error("EIS_2_V payload value can be only into range [ 0, 100 ]")},
        {8, "255", "FF", ""},
        {8, "256", "(none)", encode_error("EIS_6 payload value can be only into range [ 0, 255 ]")},
        {17, "65", "41", ""},
        {17, "127", "7F", ""},
        {17, "128", "(none)", encode_error("EIS_13 payload value can be only into range [ 0, 127 ]")},
        {18, "255", "FF", ""},
        {18, "256", "(none)", encode_error("EIS_14 payload value can be only into range [ 0, 255 ]")},
        // Counters
        {14, "258", "0102", ""},
        {14, "65535", "FFFF", ""},
        {14, "65536", "(none)",
         encode_error("cannot convert datagram into numeric rapresentation of EIS_10 (2-byte payload)")},
        {14, "x", "(none)", encode_error("cannot convert datagram into numeric rapresentation of EIS_10 (2-byte payload)")},
        {15, "16909060", "01020304", ""},
        {15, "2147483647", "7FFFFFFF", ""},
        {15, "2147483648", "(none)",
         encode_error("cannot convert datagram into numeric rapresentation of EIS_11 (4-byte payload)")},
        {15, "-1", "(none)", encode_error("cannot convert datagram into numeric rapresentation of EIS_11 (4-byte payload)")},
        // EIS 3 time
        {5, "3:14:30:05", "6E1E05", ""},
        {5, "0:10:00:00", "0A0000", ""},
        {5, "7:23:59:59", "F73B3B", ""},
        {5, "1:2:3:4:5", "220304", ""},
        {5, "1:24:00:00", "(none)", encode_error("EIS_3 payload token HH value can be only into range [ 0, 23 ]")},
        {5, "8:00:00:00", "(none)", kEis3Dw},
        {5, "x:00:00:00", "(none)", kEis3Dw},
        {5, "no-value", "(none)", kEis3Dw},
        {5, "1:00:60:00", "(none)", encode_error("EIS_3 payload token MM value can be only into range [ 0, 59 ]")},
        {5, "1:00:00:60", "(none)", encode_error("EIS_3 payload token SS value can be only into range [ 0, 59 ]")},
        {5, "01:00:00:000", "(none)", encode_error("EIS_3 payload value is longer than DW:HH:MM:SS format")},
        {5, "1:02:03", "(none)", encode_error("EIS_3 payload token SS value NULL")},
        {5, "1::03:04", "(none)", encode_error("EIS_3 payload token HH value NULL")},
        {5, "", "(none)", encode_error("EIS_3 payload token DW value NULL")},
        // EIS 4 date
        {6, "31-12-1999", "1F0C63", ""},
        {6, "01-01-2000", "010100", ""},
        {6, "01-01-1990", "01015A", ""},
        {6, "31-12-2089", "1F0C59", ""},
        {6, "01-01-1989", "(none)", encode_error("EIS_4 payload token YYYY value can be only into range [ 1990 , 2089 ]")},
        {6, "01-01-2090", "(none)", encode_error("EIS_4 payload token YYYY value can be only into range [ 1990 , 2089 ]")},
        {6, "00-01-2000", "(none)", encode_error("EIS_4 payload token DD value can be only into range [ 1, 31 ]")},
        {6, "32-01-2000", "(none)", encode_error("EIS_4 payload token DD value can be only into range [ 1, 31 ]")},
        {6, "01-13-2000", "(none)", encode_error("EIS_4 payload token MM value can be only into range [ 1, 12 ]")},
        {6, "01-01", "(none)", encode_error("EIS_4 payload token YYYY value NULL")},
        {6, "01-01-20000", "(none)", encode_error("EIS_4 payload value is longer than DD-MM-YYYY format")},
        // EIS 5
        {7, "21", "0C1A", ""},
        {7, "-1", "879C", ""},
        {7, "0", "0000", ""},
        {7, "", "0000", ""},
        {7, "0.01", "0001", ""},
        {7, "20.47", "07FF", ""},
        {7, "40.95", "1400", ""},
        {7, "-40.95", "8800", ""},
        {7, "670760.96", "7FFF", ""},
        {7, "670924.79", "7FFF", ""},
        {7, "-671088.63", "F800", ""},
        // Beyond four exponent bits: refused instead of wrapping into the sign bit.
        {7, "670924.80", "(none)", kEis5},
        {7, "-671088.64", "(none)", kEis5},
        {7, "1e10", "(none)", kEis5},
        {7, "inf", "(none)", kEis5},
        {7, "nan", "(none)", kEis5},
        {7, "1.5x", "(none)", kEis5},
        {7, "1e-400", "(none)", kEis5},
        // A negative value that truncates to zero is a zero, not the sign bit alone (-20.48).
        {7, "-0.001", "0000", ""},
        // EIS 9
        {13, "1.5", "3FC00000", ""},
        {13, "-2", "C0000000", ""},
        {13, "0", "00000000", ""},
        {13, "0.5", "3F000000", ""},
        {13, "100", "42C80000", ""},
        {13, "3.14", "4048F5C2", ""},
        {13, "2147483647", "4EFFFFFF", ""},
        {13, "-2147483648", "CF000000", ""},
        // The smallest normal number, then half of it: a zero with the value's sign.
        {13, "0.000000000000000000000000000000000000011754943508222875", "00800000", ""},
        {13, "0.0000000000000000000000000000000000000058774717541114375", "00000000", ""},
        {13, "-0.0000000000000000000000000000000000000058774717541114375", "80000000", ""},
        {13, "1e5", "(none)", kEis9Int},
        {13, "2147483648", "(none)", kEis9Int},
        {13, "1.5e3", "(none)", kEis9Dec},
        {13, "1.12345678901", "(none)", kEis9Dec},
        {13, "x", "(none)", kEis9},
        {13, "nan", "(none)", kEis9Int},
        // EIS 15 as hexadecimal text
        {19, "4142", "4142" + kZeros12, ""},
        {19, "414", "4104" + kZeros12, ""},
        {19, "", "0000000000000000000000000000", ""},
        {19, "FFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFF", ""},
        {19, "FFFFFFFFFFFFFFFFFFFFFFFFFFFF00", "(none)",
         encode_error("EIS_15 payload value cannot be longer than 14 bytes")},
        {19, "4G", "(none)", encode_error("cannot convert EIS_15 payload into numeric rapresentation")},
        {19, "-1", "(none)", encode_error("cannot convert EIS_15 payload into numeric rapresentation")},
        // Type 20: three set points, sign and magnitude
        {20, "20.5;21;-3", "0C010C1A812C", ""},
        {20, "1;2;000000000000021", "006400C80C1A", ""},
        {20, "671088.63;0;-671088.63", "7FFF0000FFFF", ""},
        {20, "-0.001;0;0", "800000000000", ""},
        {20, "671088.64;0;0", "(none)", encode_error("EIS_5 payload value conversion failed in 6 byte structure (1-2)")},
        {20, "1;1234567890123456;2", "(none)",
         encode_error("EIS_5 payload value conversion failed in 6 byte structure (3-4)")},
        {20, "1;2;0000000000000021", "(none)",
         encode_error("EIS_5 payload value conversion failed in 6 byte structure (5-6)")},
        {20, "x;1;2", "(none)", encode_error("EIS_5 payload value conversion failed in 6 byte structure (1-2)")},
        {20, ";1;2", "(none)", encode_error("payload not in normal form x;y;z for 6 byte data structure (1-2)")},
        {20, "1;;2", "(none)", encode_error("payload not in normal form x;y;z for 6 byte data structure (3-4)")},
        {20, "1;2;", "(none)", encode_error("payload not in normal form x;y;z for 6 byte data structure (5-6)")},
        // Type 20: the status byte
        {20, "1;0;0;0;0;0;0;1", "81", ""},
        {20, "0;1;0;0;0;0;0;0", "40", ""},
        {20, "2;0;0;0;0;0;0;0", "(none)",
         encode_error("EIS_1 payload value can be only into range [ 0, 1 ] for status byte (bit 8 MSB)")},
        {20, "0;0;0;0;0;0;x;0", "(none)",
         encode_error("EIS_1 payload value can be only into range [ 0, 1 ] for status byte (bit 2)")},
        {20, "0;0;0;0;0;0;0;2", "(none)",
         encode_error("EIS_1 payload value can be only into range [ 0, 1 ] for status byte (bit 1)")},
        {20, ";0;0;0;0;0;0;0", "(none)",
         encode_error("payload not in normal form a;b;c;d;e;f;g;h for status byte data structure (bit 8 MSB)")},
        {20, "0;0;;0;0;0;0;0", "(none)",
         encode_error("payload not in normal form a;b;c;d;e;f;g;h for status byte data structure (bit 6)")},
        {20, "0;0;0;0;0;0;0;", "(none)",
         encode_error("payload not in normal form a;b;c;d;e;f;g;h for status byte data structure (bit 1 LSB)")},
        {20, "1;1", "(none)",
         encode_error("no multidimension variable using EIS_UNDEF as data type, check data! (variable width found 2)")},
        {20, "1", "(none)",
         encode_error("no multidimension variable using EIS_UNDEF as data type, check data! (variable width found 1)")},
        // Type 59: UTF-8 to ISO-8859-1
        {59, "Gr\xE2\x82\xACn", "4772806E00000000000000000000", ""},
        {59, "\xC3\xA9\xC2\xA3", "E9A3" + kZeros12, ""},
        {59, "ABCDEFGHIJKLMN", "4142434445464748494A4B4C4D4E", ""},
        {59, "ABCDEFGHIJKLMNO", "(none)",
         encode_error("EIS_15 (ISO-8859-1) payload value cannot be longer than 14 bytes")},
        {59, "\xE2\x82\xAD", "(none)", encode_error("EIS_15 (ISO-8859-1) unsupported char conversion")},
        {59, "\xF0\x9F\x98\x80", "(none)", encode_error("EIS_15 (ISO-8859-1) unsupported char conversion")},
        {59, "A\xC3", "(none)", encode_error("EIS_15 (ISO-8859-1) unsupported char conversion")},
        // No encoder
        {16, "1", "(none)", ""},
        {43, "20", "(none)", kUnmanaged},
        {60, "x", "(none)", kUnmanaged},
        {0, "1", "(none)", ""},
        {21, "1", "(none)", ""},
        {1, nullptr, "(none)", ""},
    };
    // A fixed clock keeps the table independent of the day it runs on. No row here asks for the
    // present time, so its value does not show in the expected bytes.
    const std::tm now = clock_at(3, 12, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " '" + (c.text ? c.text : "(null)") + "'");
        Console console;
        // The call has to finish before expect_error runs, since logged fills console as a side
        // effect of computing the bytes.
        EXPECT_EQ(hex(logged([&] { return encode_payload_at(c.type, c.text, now); }, console)), c.bytes);
        expect_error(console, c.line);
    }
}

// Checks the words that ask for the present time against clocks passed in. Both words do the same
// for types 5 and 6, and the tm fields must be shifted to the bus format on the way.
TEST_F(KnxCodec, TimeAndDateNow) {
    struct Case {
        uint8_t type;
        const char* text;
        std::tm now;
        const char* bytes;
    };
    // Sunday is 0 in std::tm but 7 on the bus, so 8 o'clock gives 7*32 + 8 = 0xE8. The month gains
    // one and the year drops its century: mon 1 and year 124 become 0x02 and 24 = 0x18, while year
    // 99 stays 0x63.
    const Case cases[] = {
        {5, "NO-VALUE", clock_at(0, 8, 0, 0), "E80000"},  // Sunday is day 7
        {5, "NO-PAYLOAD", clock_at(3, 14, 30, 5), "6E1E05"},
        {6, "NO-VALUE", clock_at(4, 0, 0, 0, 29, 1, 124), "1D0218"},
        {6, "NO-PAYLOAD", clock_at(4, 0, 0, 0, 31, 11, 99), "1F0C63"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(encode_payload_at(c.type, c.text, c.now)), c.bytes) << c.text;
    // The plain form reads the clock.
    EXPECT_EQ(encode_payload(5, "NO-VALUE")->size(), 3u);
    // The result depends on the moment of the run, so only the length can be checked.
    EXPECT_EQ(encode_payload(6, "NO-PAYLOAD")->size(), 3u);
}

TEST_F(KnxCodec, Eis9TraceIsOneLinePerMantissaBit) {
    Console console;
    ASSERT_EQ(hex(logged([] { return encode_payload(13, "1.5"); }, console)), "3FC00000");
    // This must stop the test on failure, because the checks below index into infos. The trace
    // runs from bit 22 down to bit 0, the 23 stored mantissa bits of a single-precision number;
    // 1.5 is binary 1.1, so only bit 22 is set.
    ASSERT_EQ(console.infos.size(), 23u);
    EXPECT_EQ(console.infos.front(), " --- mbinary[22]=1");
    EXPECT_EQ(console.infos[1], " --- mbinary[21]=0");
    EXPECT_EQ(console.infos.back(), " --- mbinary[0]=0");
    // Zero and the flushed tiny values trace too; a refused text does not.
    logged([] { return encode_payload(13, "0"); }, console);
    EXPECT_EQ(console.infos.size(), 23u);
    logged([] { return encode_payload(13, "0.00000000000000000000000000000000000000001"); }, console);
    EXPECT_EQ(console.infos.size(), 23u);
    // The console is replaced by each call, so an empty list here shows that the refused text
    // printed nothing, not that the earlier lines were cleared.
    logged([] { return encode_payload(13, "1e5"); }, console);
    EXPECT_TRUE(console.infos.empty());
    logged([] { return encode_payload(7, "21"); }, console);
    EXPECT_TRUE(console.infos.empty());
}

// Builds the one line that a failed number conversion logs. The type appears under its long name,
// and the tail names the part of a structure that failed; it stays empty for plain values.
std::string decode_error(const char* error, const char* type, const char* payload, const char* tail = "") {
    return std::string("EIButil->decode_payload strtol failed with error '") + error + "' for eistype '" + type +
           "' with payload '" + payload + "'" + tail;
}

TEST_F(KnxCodec, DecodePayload) {
    // These are the texts that the GNU C library gives for ERANGE and EINVAL. Other C libraries
    // may word them differently, and the rows compare them letter by letter. A value that parses
    // but is too large for its type is reported with the range text too, such as 02 for type 1.
    const char* kRange = "Numerical result out of range";
    const char* kInvalid = "Invalid argument";
    struct Case {
        uint8_t type;
        const char* payload;
        // An empty text is a result, while nullopt is a refusal. Type 17 with 00 gives "", since a
        // zero character ends the text, and type 16 gives "" for its payload. Type 20 refuses an
        // empty payload, and an odd number of digits for type 19 is refused without a line. Codes
        // outside the type table return the payload unchanged.
        std::optional<std::string> text;
        std::string line;
    };
    // Several outputs have a fixed width: type 4 pads to three characters and type 13 to eight, so
    // callers see leading blanks. 0x7F is 127*100/255 = 49.8 and prints as " 50". Types 7 and 13
    // ignore surplus high digits, so 10C1A reads as 0C1A. The 670760.94 for 7FFF is 670760.96 held
    // in single precision, where the nearest number is 670760.9375. Both infinities print as INF,
    // without a sign.
    const Case cases[] = {
        {1, "01", "1", ""},
        {1, "00", "0", ""},
        {1, "02", std::nullopt, decode_error(kRange, "EIS_1_Switching", "02")},
        {1, "0G", std::nullopt, decode_error(kInvalid, "EIS_1_Switching", "0G")},
        {11, "1", "1", ""},
        {3, "0F", "15", ""},
        {3, "10", std::nullopt, decode_error(kRange, "EIS_2_DimmingControl", "10")},
        {12, "03", "3", ""},
        {12, "04", std::nullopt, decode_error(kRange, "EIS_8_PriorityControl", "04")},
        {4, "FF", "100", ""},
        {4, "80", " 50", ""},
        {4, "7F", " 50", ""},
        {4, "00", "  0", ""},
        {4, "100", std::nullopt, decode_error(kRange, "EIS_2_DimmingValue", "100")},
        {8, "FF", "255", ""},
        {18, "FF", "255", ""},
        {18, "-1", std::nullopt, decode_error(kRange, "EIS_14_8BitCounterValue", "-1")},
        {14, "FFFF", "65535", ""},
        {14, "10000", std::nullopt, decode_error(kRange, "EIS_10_16BitCounterValue", "10000")},
        {15, "7FFFFFFF", "2147483647", ""},
        {15, "80000000", std::nullopt, decode_error(kRange, "EIS_11_32BitCounterValue", "80000000")},
        {17, "41", "A", ""},
        {17, "00", "", ""},
        {17, "80", std::nullopt, decode_error(kRange, "EIS_13_ASCIICharacter", "80")},
        // Time drops the day; date years below 90 are this century.
        {5, "6E1E05", "14:30:05", ""},
        {5, "E80000", "08:00:00", ""},
        {5, "xx", std::nullopt, decode_error(kInvalid, "EIS_3_Time", "xx")},
        {6, "1F0C63", "31-12-1999", ""},
        {6, "010100", "01-01-2000", ""},
        {6, "01015A", "01-01-1990", ""},
        {6, "1F0C59", "31-12-2089", ""},
        // EIS 5
        {7, "0C1A", "21.00", ""},
        {7, "879C", "-1.00", ""},
        {7, "0000", "0.00", ""},
        {7, "07FF", "20.47", ""},
        {7, "1400", "40.96", ""},
        {7, "8800", "-40.96", ""},
        {7, "7FFF", "670760.94", ""},
        {7, "F800", "-671088.62", ""},
        {7, "10C1A", "21.00", ""},
        {7, "FFFFFFFFF", std::nullopt, decode_error(kRange, "EIS_5_Value", "FFFFFFFFF")},
        // EIS 9
        {13, "3FC00000", "    1.50", ""},
        {13, "C0000000", "   -2.00", ""},
        {13, "00000000", "    0.00", ""},
        {13, "80000000", "   -0.00", ""},
        {13, "00800000", "    0.00", ""},
        {13, "47C35000", "100000.00", ""},
        {13, "13FC00000", "    1.50", ""},
        {13, "7F800000", "INF", ""},
        {13, "FF800000", "INF", ""},
        {13, "7FC00000", "NAN", ""},
        {13, "00000001", "DEN", ""},
        {13, "7FFFFFFFFFFFFFFFF", std::nullopt, decode_error(kRange, "EIS_9_FloatValue", "7FFFFFFFFFFFFFFFF")},
        // EIS 15: the pair at character 28 always follows a blank.
        {19, "4142000000000000000000000000", "41 42 00 00 00 00 00 00 00 00 00 00 00 00 ", ""},
        {19, "41420000000000000000000000004344", "41 42 00 00 00 00 00 00 00 00 00 00 00 00 43", ""},
        {19, "414200000000000000000000000", std::nullopt, ""},
        // Type 20
        {20, "81", "1;0;0;0;0;0;0;1", ""},
        {20, "00", "0;0;0;0;0;0;0;0", ""},
        {20, "XY", std::nullopt, decode_error(kInvalid, "EIS_UNDEF", "XY", " for status byte structure (bit 8 MSB)")},
        {20, "0C1A0C1A812C", "21.00;21.00;-3.00", ""},
        {20, "0C010C1A812C", "20.50;21.00;-3.00", ""},
        {20, "0C1A0C1AXX2C", std::nullopt,
         decode_error(kInvalid, "EIS_UNDEF", "0C1A0C1AXX2C", " for 6 byte structure (5-6)")},
        {20, "123", std::nullopt, ""},
        {20, "", std::nullopt, ""},
        // Type 43
        {43, "0000812C", "20.00", ""},
        {43, "00000000", "-10.00", ""},
        {43, "FFFF80FF", "41.10", ""},
        // Type 59: ISO-8859-1 to UTF-8, up to the first zero byte
        {59, "4772806E", "Gr\xE2\x82\xACn", ""},
        {59, "E9A3C0", "\xC3\xA9\xC2\xA3\xC3\x80", ""},
        {59, "41004200", "A", ""},
        {59, "", "", ""},
        {59, "414243444546474849505152535455", std::nullopt,
         "EIButil->decode_payload error: EIS_15 ASCII payload value cannot be longer than 14 bytes"},
        {59, "4G", std::nullopt,
         "EIButil->decode_payload error: cannot convert EIS_15 ASCII payload into numeric rapresentation"},
        // Not read
        {16, "12345678", "", ""},
        {60, "0102030405060708", std::nullopt,
         decode_error(kRange, "HVRA_301_DPT_DateTime", "0102030405060708", " for 8 byte structure")},
        {0, "ABC", "ABC", ""},
        {200, "anything", "anything", ""},
        {1, nullptr, std::nullopt, "EIButil->decode_payload error payload to decode is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " '" + (c.payload ? c.payload : "(null)") + "'");
        Console console;
        EXPECT_EQ(logged([&] { return decode_payload(c.type, c.payload); }, console), c.text);
        expect_error(console, c.line);
    }
}

// What comes back through the bytes, per type: exact where the format holds
// the value, within one step of the format where it does not.
TEST_F(KnxCodec, RoundTrips) {
    // Encodes the text, turns the bytes into the hexadecimal form that the decoder reads, and
    // decodes that. Both halves run under one capture, so an error from either fails the check. If
    // the encoder refuses, back stays empty and the caller's comparison or ASSERT_TRUE reports it.
    // The inner function returns 0 only because logged needs a result to store.
    const auto round_trip = [](uint8_t type, const std::string& text) {
        std::optional<std::string> back;
        Console console;
        logged(
            [&] {
                // No text passed to this helper asks for the present time, so a zeroed clock is
                // enough.
                const auto bytes = encode_payload_at(type, text.c_str(), std::tm{});
                if (bytes) back = decode_payload(type, convert_eibdatagramtohexstring(*bytes).c_str());
                return 0;
            },
            console);
        EXPECT_TRUE(console.errors.empty()) << text << ": " << console.errors.front();
        return back;
    };
    const struct {
        uint8_t type;
        long high;
    } integers[] = {{1, 1}, {2, 1}, {3, 15}, {8, 255}, {9, 1}, {10, 1}, {11, 1}, {12, 3}, {14, 65535}, {18, 255}};
    // The step is 1 up to a limit of 299, so the small types are tried with each of their values.
    // For 65535 it is 1 + 218 = 219, which makes 300 samples and ends at 65481; the limit itself
    // has its own row in the encoder table.
    for (const auto& t : integers)
        for (long v = 0; v <= t.high; v += 1 + t.high / 300)
            ASSERT_EQ(round_trip(t.type, std::to_string(v)), std::to_string(v)) << int(t.type);
    for (const long v : {0L, 1L, 65536L, 2147483647L}) EXPECT_EQ(round_trip(15, std::to_string(v)), std::to_string(v));
    // All 101 percentages survive, although the encoder cuts. One step of the byte is about 0.39
    // percent, so the loss is below half a percent and rounding on the way back restores the
    // number. 50 becomes 127, then 49.8, then 50.
    for (int v = 0; v <= 100; ++v) {
        char shown[8];
        snprintf(shown, sizeof shown, "%3d", v);
        ASSERT_EQ(round_trip(4, std::to_string(v)), shown);
    }
    // Starts at 1 because the value 0 decodes to an empty text, which would not equal a string
    // holding one zero character.
    for (int v = 1; v <= 127; ++v) ASSERT_EQ(round_trip(17, std::to_string(v)), std::string(1, static_cast<char>(v)));

    // These are texts that may come back in another spelling: the time loses its day, and numbers
    // gain two decimals. -273.15 is -27315 hundredths, which needs E = 4; -27315 / 16 rounds to
    // -1707, and -1707 * 16 = -27312 gives -273.12. In the UTF-8 literals a hexadecimal escape
    // takes in each hexadecimal digit that follows it, so a letter from a to f right after one
    // would change the byte.
    const struct {
        uint8_t type;
        const char* text;
        const char* back;
    } texts[] = {
        {5, "3:14:30:05", "14:30:05"},
        {5, "0:00:00:00", "00:00:00"},
        {6, "31-12-1999", "31-12-1999"},
        {6, "01-01-2089", "01-01-2089"},
        {7, "21", "21.00"},
        {7, "-273.15", "-273.12"},
        {13, "-1234.5", "-1234.50"},
        {19, "0102030405060708090A0B0C0D0E", "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E "},
        {20, "20.5;21;-3", "20.50;21.00;-3.00"},
        {20, "1;0;1;1;0;0;1;0", "1;0;1;1;0;0;1;0"},
        {59, "Gr\xC3\xBCn \xE2\x82\xAC\xC2\xA9", "Gr\xC3\xBCn \xE2\x82\xAC\xC2\xA9"},
    };
    for (const auto& t : texts) EXPECT_EQ(round_trip(t.type, t.text), t.back) << int(t.type) << " " << t.text;

    // EIS 5 and the set points: within one mantissa step (0.01 x 2^E) of the
    // value, over the whole range, both signs.
    for (double v = -671000.0; v <= 671000.0; v += 977.31) {
        // The three scales reach small, middle and large exponents. The outer loop ends at
        // 670846.63, since the next step would pass 671000. That matters: type 7 refuses values
        // from 670924.80 upwards, so another step or limit can make the round trip fail.
        for (const double value : {v, v / 1000.0, v / 100000.0}) {
            char text[32];
            snprintf(text, sizeof text, "%.2f", value);
            // The encoder sees the text with two decimals, so the comparison must start from that
            // number and not from value, which may have more digits.
            const double written = std::strtod(text, nullptr);
            const auto eis5 = round_trip(7, text);
            ASSERT_TRUE(eis5) << text;
            // Finds the smallest E for which the hundredths stay below 2048 * 2^E. For 273.15 that
            // is 27315, at least 2048 * 8 = 16384 but below 2048 * 16 = 32768, so E = 4 and the
            // permitted error is 0.16 + 0.01 = 0.17.
            int exponent = 0;
            while (std::fabs(written) * 100 >= 2048.0 * std::ldexp(1.0, exponent)) ++exponent;
            // One mantissa step, and the hundredth that the truncated hundredfold may lose.
            const double step = 0.01 * std::ldexp(1.0, exponent) + 0.01;
            ASSERT_NEAR(std::strtod(eis5->c_str(), nullptr), written, step) << text;
            const std::string three = std::string(text) + ";0;" + text;
            const auto setpoints = round_trip(20, three);
            ASSERT_TRUE(setpoints) << three;
            // strtod stops at the first semicolon, so this compares the first of the three set
            // points.
            ASSERT_NEAR(std::strtod(setpoints->c_str(), nullptr), written, step) << three;
        }
    }
    // EIS 9: truncated to 24 significant bits.
    for (double v = -1.0e6; v <= 1.0e6; v += 7777.77) {
        char text[32];
        snprintf(text, sizeof text, "%.2f", v);
        const auto back = round_trip(13, text);
        ASSERT_TRUE(back) << text;
        const double written = std::strtod(text, nullptr);
        // Cutting to 24 bits loses less than about 1.2e-7 of the value, which the relative part
        // covers with room to spare. The 0.01 covers the rounding to two decimals in the decoded
        // text, which matters most near zero. strtod skips the blanks that pad short numbers.
        ASSERT_NEAR(std::strtod(back->c_str(), nullptr), written, 0.01 + std::fabs(written) * 1e-6) << text;
    }
}

TEST_F(KnxCodec, TextHelpers) {
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00, 0x81};
    EXPECT_EQ(convert_eibdatagramtohexstring(bytes), "0AFF0081");
    EXPECT_EQ(convert_eibdatagramtohexstring({}), "");
    EXPECT_EQ(convert_eibpayloadtohexstring(2, bytes), "0AFF");
    // A value in the APCI byte has data length 0 and still one byte.
    EXPECT_EQ(convert_eibpayloadtohexstring(0, bytes + 3), "81");
    EXPECT_EQ(convert_payloadtohexstring(4, bytes), "0AFF0081");
    EXPECT_EQ(convert_eibpayloadtohexstring(1, nullptr), std::nullopt);
    EXPECT_EQ(convert_payloadtohexstring(1, nullptr), std::nullopt);

    // Digits are taken in pairs, and a single digit at the end is dropped, so 0A1 gives only 0A,
    // unlike the encoder for type 19, which keeps it. Within a pair, reading ends at the first
    // character that is no hexadecimal digit: G1 gives 0 and 1G gives 1. A blank counts as such a
    // character, so " F" is 0 too. Nothing reports bad input.
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;
    } datagrams[] = {
        {"0A1bFF", {0x0A, 0x1B, 0xFF}}, {"0A1", {0x0A}}, {"G1", {0x00}}, {"1G", {0x01}}, {"", {}}, {" F", {0x00}},
    };
    for (const auto& d : datagrams) EXPECT_EQ(convert_hexstringtoeibdatagram(d.text), d.bytes) << d.text;

    // Both functions print only the low eight bits of the length: 264 - 256 = 8, -1 is 255, and
    // 1000 - 3*256 = 232. The second one pads to four characters.
    EXPECT_EQ(convert_datalengthtohexstring(8), "8");
    EXPECT_EQ(convert_datalengthtohexstring(264), "8");
    EXPECT_EQ(convert_datalengthtohexstring(-1), "255");
    EXPECT_EQ(convert_eibdatalengthtohexstring(8), "   8");
    EXPECT_EQ(convert_eibdatalengthtohexstring(1000), " 232");

    // The whole text must be a number that fits, though leading blanks are allowed. Failure is -1
    // because 0 is a valid length. A null text logs the same line with nothing in its place, which
    // leaves two blanks in a row.
    const struct {
        const char* text;
        int value;
        bool logged;
    } lengths[] = {{"14", 14, false}, {"  14", 14, false}, {"0", 0, false}, {"14x", -1, true},
                   {"", -1, true},    {"x", -1, true},     {nullptr, -1, true}, {"99999999999", -1, true}};
    for (const auto& l : lengths) {
        Console console;
        EXPECT_EQ(logged([&] { return convert_hexstringtodatalength(l.text); }, console), l.value);
        expect_error(console, l.logged ? std::string("EIButil->convert_hexstringtodatalength: error converting "
                                                     "datalength ") +
                                             (l.text ? l.text : "") + " into numeric value"
                                       : "");
    }

    // The flag is printed inverted, 0 as "1" and 1 as "0", and any other number passes through as
    // it is. Priorities behave alike: 0 to 3 have names, and numbers outside that range are
    // printed as digits.
    EXPECT_EQ(convert_eibrepeatflagtohexstring(0), "1");
    EXPECT_EQ(convert_eibrepeatflagtohexstring(1), "0");
    EXPECT_EQ(convert_eibrepeatflagtohexstring(5), "5");
    EXPECT_EQ(convert_eibroutingcounttohexstring(6), "6");
    const char* priorities[] = {"SYSTEM", "NORMAL", "URGENT", "LOW", "4", "-1"};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(convert_eibprioritytohexstring(p), priorities[p]);
    EXPECT_EQ(convert_eibprioritytohexstring(-1), "-1");
}

TEST_F(KnxCodec, SectionPropertyByPrefix) {
    struct Property {
        std::string Name, Value;
    };
    // The lookup works with this local struct, so it depends only on the member names
    // PropertiesNum, Properties, Name and Value and not on one particular section type.
    struct Section {
        int PropertiesNum = 0;
        Property Properties[10];
    } section;
    section.Properties[0] = {"HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION", "2-Level"};
    section.Properties[1] = {"HVRA_EIBD_EIBDTPUART_LOCATIONURL", "local:/tmp/eib"};
    section.Properties[2] = {"HVRA_EIBD_EIBDTPUART_LOCATIONURL_2", "ip:127.0.0.1"};
    section.Properties[3] = {"HVRA_HIDDEN", "beyond the count"};
    section.PropertiesNum = 3;

    // The name asked for only has to be a prefix of a stored name, without regard to case, and the
    // first match in array order wins. This name fits entries 1 and 2 and returns entry 1; if the
    // two were swapped, it would return the ip address instead. A name longer than the stored one
    // does not match.
    EXPECT_EQ(get_eibproperty_byname("hvra_eibd_eibdtpuart_locationurl", section), "local:/tmp/eib");
    EXPECT_EQ(get_eibproperty_byname("HVRA_EIBGROUPS", section), "2-Level");
    EXPECT_EQ(get_eibproperty_byname("HVRA_EIBD_EIBDTPUART_LOCATIONURL_2", section), "ip:127.0.0.1");
    EXPECT_EQ(get_eibproperty_byname("HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION_X", section), std::nullopt);
    // The entry is in the array, but PropertiesNum is 3, so the search stops before index 3.
    EXPECT_EQ(get_eibproperty_byname("HVRA_HIDDEN", section), std::nullopt);
    EXPECT_EQ(get_eibproperty_byname(nullptr, section), std::nullopt);
    section.PropertiesNum = 40;  // a count beyond the array reads only the array
    EXPECT_EQ(get_eibproperty_byname("HVRA_HIDDEN", section), "beyond the count");
    // With a count of 0 nothing is searched, although "HVRA" is a prefix of all the stored names.
    section.PropertiesNum = 0;
    EXPECT_EQ(get_eibproperty_byname("HVRA", section), std::nullopt);
}

}  // namespace
