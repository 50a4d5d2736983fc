// The bridges' hex codec, a section's serial settings and the served
// counter's rule, by tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BRIDGEGatewayutil.h"
#include "BRIDGEModules.h"
#include "BRIDGEPESSGatewayutil.h"
#include "BRIDGEPESSutil.h"
#include "BRIDGEutil.h"
#include "bridge_codec.h"
#include "logging.h"
#include "testsupport.h"

namespace {

// Calls the bridge helpers directly, so a failing row points at a conversion or lookup rule rather
// than at a running gateway. Each table pairs an input with its expected result, and a loop puts
// the row's text or name into the failure message. Where a helper also reports on the console, the
// call runs inside capture_stdout and both its result and its printed text are checked. The tests
// that read console text first set the verbosity globals, which are shared by the whole process,
// so they don't depend on the order of the tests.
TEST(BridgeCodec, PayloadTextsGiveTheirBytes) {
    gverbose = 1;
    ghvra_log_level = 3;
    struct Case {
        std::string payload;
        int result;
        std::vector<uint8_t> bytes;
    };
    // Digits are paired from the front, so an odd one left at the end becomes a byte of its own:
    // "ABC" gives AB and then 0C, not 0A BC or AB C0.
    const Case cases[] = {
        {"0a1B", 0, {0x0A, 0x1B}},
        {"ABC", 0, {0xAB, 0x0C}},
        {"G1", 0, {0x00}},  // a first character that is no digit gives 0
        {"1G", 0, {0x01}},  // a later one ends the number
        {"00FF", 0, {0x00, 0xFF}},
        {"F", 0, {0x0F}},
        {"", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Starting at -1 shows that the call wrote the length: the empty payload must leave 0
        // here, although its result is -1.
        int length = -1;
        std::vector<uint8_t> bytes;
        std::string console = hvratest::capture_stdout([&] { EXPECT_EQ(buildbridgedatagram(c.payload, length, bytes), c.result); });
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
        // The warning must come with a negative result and with no other, so a payload with bad
        // digits such as "G1" has to pass without it.
        const bool warned = console.find("BRIDGEutil->buildbridgedatagram: Payload is NULL or empty") != std::string::npos;
        EXPECT_EQ(warned, c.result < 0);
    }
    // The twin has its own function and names itself in its warning, so its empty payload is
    // checked apart from the table.
    int length = -1;
    std::vector<uint8_t> bytes;
    const std::string console = hvratest::capture_stdout([&] { EXPECT_EQ(buildbridgepessdatagram("", length, bytes), -1); });
    EXPECT_NE(console.find("BRIDGEPESSutil->buildbridgepessdatagram: Payload is NULL or empty"), std::string::npos);
}

TEST(BridgeCodec, HexDigitsReadUpToTheirCountCutToOneByte) {
    struct Case {
        int len;
        std::string text;
        uint8_t value;
    };
    // The first number limits how many characters are read, and the low byte of the result is
    // kept: "1234" read as four digits is 0x1234 and gives 0x34, while "1B" read as one digit
    // gives 0x01. Text shorter than the count ends the number early, so "f" gives 0x0F.
    const Case cases[] = {{2, "1B", 0x1B}, {1, "1B", 0x01}, {4, "1234", 0x34}, {2, "f", 0x0F},
                          {2, "z9", 0x00}, {0, "FF", 0x00}, {8, "FFFFFFFFF", 0xFF}};
    for (const Case& c : cases) EXPECT_EQ(convert_bridgestringtohex(c.len, c.text), c.value) << c.len << " " << c.text;
}

TEST(BridgeCodec, BytesBecomeLinesOfUpperCaseHex) {
    const uint8_t bytes[] = {0x00, 0xFF, 0x0A};
    EXPECT_EQ(convert_bridgedatagramtohexstring(3, bytes), "00FF0A");
    EXPECT_EQ(convert_bridgedatagramtohexstring(0, bytes), "");
    // A negative count gives no value at all, which a caller can tell from the empty text of a
    // zero count.
    EXPECT_EQ(convert_bridgedatagramtohexstring(-1, bytes), std::nullopt);
    // The explicit size is needed because the text begins with a zero byte, which would end a
    // plain literal at once. The middle field here counts bytes, 2 for 00FF.
    EXPECT_EQ(bridge::listener_line(std::string("\x00\xFF", 2)), "RECDGRAM|2|00FF\n");
    // The speaker's middle field counts hex digits instead: three bytes give 6.
    EXPECT_EQ(bridge::speaker_line("\x0A\x1B\x2C"), "RECDGRAM|6|0A1B2C\n");
    // Every byte value goes there and back.
    std::string all;
    // The counter is an int because a one-byte counter would wrap after 255 and never reach 256.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::vector<uint8_t> back = bridge::bytes_of(bridge::hex_text(all));
    EXPECT_EQ(std::string(back.begin(), back.end()), all);
}

// Builds a section whose properties stand in the order given. PropertiesNum is both the next free
// slot and the count, so it is raised after each slot is filled.
gwskel::Section section_with(std::initializer_list<std::pair<const char*, const char*>> properties) {
    gwskel::Section s;
    for (const auto& [name, value] : properties) {
        s.Properties[static_cast<size_t>(s.PropertiesNum)] = {name, value};
        ++s.PropertiesNum;
    }
    return s;
}

TEST(BridgeSerialSettings, EachPropertyOrItsDefaultWithItsLine) {
    gverbose = 1;
    ghvra_log_level = 3;
    struct Case {
        const char* what;
        gwskel::Section section;
        const bridge::Family* family;
        std::string device;
        int baud, databits, stopbits;
        char parity;
        int hw, sw;
        // Texts that must appear somewhere in the console output; an empty list checks nothing
        // about it.
        std::vector<std::string> lines;
    };
    const std::string head = "BRIDGEModules->bridgemodules_getserialinfo: ";
    // The parity default appears in its line as 78, the character code of 'N', and "even" is kept
    // as its first letter, 'e'. In the last row the longer lower-case name comes first and is the
    // one used: "9600x" is not numeric, so the baud rate is the default 9600 and not the later
    // 4800. An empty databits value gives 0, not the default 8.
    const Case cases[] = {
        {"none: the defaults", section_with({{"OTHER", "1"}}), &bridge::kBridge, "/dev/ttyS0", 9600, 8, 1, 'N', 0, 0,
         {head + "No serial_device property defined for this gateway: using default '/dev/ttyS0'",
          head + "No serial_baud property defined for this gateway: using default '9600'",
          head + "No serial_parity property defined for this gateway: using default '78'",
          head + "No serial_swcontrol property defined for this gateway: using default '0'"}},
        {"the twin's defaults", section_with({{"OTHER", "1"}}), &bridge::kBridgePess, "/dev/ttyS3", 38400, 8, 1, 'N',
         0, 0,
         {"BRIDGEPESSModules->bridgepessmodules_getserialinfo: No serial_device property defined for this gateway: "
          "using default '/dev/ttyS3'"}},
        {"all given",
         section_with({{"HVRA_BRIDGE_SERIALDEVICE", "/dev/ttyUSB1"}, {"HVRA_BRIDGE_SERIAL_BAUDRATE", "19200"},
                       {"HVRA_BRIDGE_SERIAL_DATABITS", "7"}, {"HVRA_BRIDGE_SERIAL_STOPBITS", "2"},
                       {"HVRA_BRIDGE_SERIAL_PARITY", "even"}, {"HVRA_BRIDGE_SERIAL_HWCONTROL", "1"},
                       {"HVRA_BRIDGE_SERIAL_SWCONTROL", "1"}}),
         &bridge::kBridge, "/dev/ttyUSB1", 19200, 7, 2, 'e', 1, 1, {}},
        {"not numeric, empty, and a longer name first",
         section_with({{"hvra_bridge_serial_baudrate2", "9600x"}, {"HVRA_BRIDGE_SERIAL_BAUDRATE", "4800"},
                       {"HVRA_BRIDGE_SERIAL_DATABITS", ""}}),
         &bridge::kBridge, "/dev/ttyS0", 9600, 0, 1, 'N', 0, 0,
         {head + "Serial_baud property '9600x' is not numeric: using default '9600'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialInfo info;
        const std::string console = hvratest::capture_stdout([&] { info = bridge::serial_info(*c.family, c.section); });
        EXPECT_EQ(info.device, c.device);
        EXPECT_EQ(info.baud, c.baud);
        EXPECT_EQ(info.databits, c.databits);
        EXPECT_EQ(info.stopbits, c.stopbits);
        EXPECT_EQ(info.parity, c.parity);
        EXPECT_EQ(info.hwcontrol, c.hw);
        EXPECT_EQ(info.swcontrol, c.sw);
        for (const std::string& line : c.lines) EXPECT_NE(console.find(line), std::string::npos) << line;
    }
}

TEST(BridgeSections, LookedUpByNameWithoutCaseAndById) {
    std::vector<communication_section> sections(2);
    sections[0].Id = 4;
    sections[0].Name = "BRIDGESERIAL1";
    sections[1].Id = 9;
    sections[1].Name = "BRIDGEETHERNET";
    // The result is the section's Id, not its index. The last argument bounds the search: with 1,
    // the match in the second slot is not found and the result is -1.
    EXPECT_EQ(retrieve_bridgecommunicationsectionidfromname("bridgeethernet", sections, 2), 9);
    EXPECT_EQ(retrieve_bridgecommunicationsectionidfromname("bridgeethernet", sections, 1), -1);
    // The whole name must match; the beginning of "BRIDGESERIAL1" is not enough.
    EXPECT_EQ(retrieve_bridgecommunicationsectionidfromname("BRIDGESERIAL", sections, 2), -1);
    EXPECT_EQ(retrieve_bridgecommunicationsectionnamefromid(4, sections, 2), "BRIDGESERIAL1");
    EXPECT_EQ(retrieve_bridgecommunicationsectionnamefromid(5, sections, 2), std::nullopt);
}

// The general bridge sets its served counter back to 0 once a pass takes it
// above 499,999; the twin for PESS panels never does.
TEST(BridgeServedCounter, TheGeneralBridgeFoldsBackAbove499999) {
    const struct {
        const char* name;
        const gwskel::Traits& traits;
        long from;
        long after;
    } rows[] = {
        {"general, up to the mark", bridge_gateway_traits(), 499998, 499999},
        {"general, above it", bridge_gateway_traits(), 499999, 0},
        {"general, from 0", bridge_gateway_traits(), 0, 1},
        {"PESS twin, above the mark", bridgepess_gateway_traits(), 499999, 500000},
        {"PESS twin, further", bridgepess_gateway_traits(), 2000000, 2000001},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // One is added before the comparison: 499998 becomes 499999 and stays, while 499999 would
        // become 500000 and gives 0 for the general bridge.
        EXPECT_EQ(gwskel::next_served(r.from, r.traits), r.after);
    }
}

}  // namespace
