// Frames of the Solvo bus to the listener's RECDGRAM lines, or to the line a
// skipped frame leaves; and the pacing of the property-read and
// function-property managers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SolvoModules.h"
#include "logging.h"
#include "solvo_bus_link.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A standard frame from 1.1.1 without its check octet (the parser reads none):
// to `destination` (a group when `group`), the 10-bit service code, the data
// bytes after the service byte (none: the value sits in its low six bits).
Bytes frame(bool group, uint16_t destination, uint16_t service, const Bytes& data) {
    Bytes bytes = {0xBC, 0x11, 0x01, static_cast<uint8_t>(destination >> 8), static_cast<uint8_t>(destination & 0xFF),
                   static_cast<uint8_t>((group ? 0x80 : 0x00) | 0x60 | (data.size() + 1)),
                   static_cast<uint8_t>(service >> 8), static_cast<uint8_t>(service & 0xFF)};
    for (const uint8_t b : data) bytes.push_back(b);
    return bytes;
}

constexpr uint16_t kGroup101 = 0x0801;   // 1/0/1
constexpr uint16_t kDevice112 = 0x1102;  // 1.1.2

struct Case {
    const char* what;
    Bytes bytes;
    std::string line;  // the RECDGRAM line, or for a skipped frame the text of its log line
};

// The log lines at every level, as the console shows them.
std::string logged(const std::function<void()>& fn) {
    const int verbose = gverbose, level = ghvra_log_level;
    gverbose = 1;
    ghvra_log_level = 3;
    std::string out = hvratest::capture_stdout(fn);
    gverbose = verbose;
    ghvra_log_level = level;
    return out;
}

// The console's colours tell the levels apart.
const std::string kError = "\33[0;31m[hvrad] ", kWarning = "\33[0;33m[hvrad] ", kVerbose = "\33[0;34m";

TEST(SolvoFrames, ToLinesOrSkipped) {
    // Skipped frames are warnings, but an acknowledge (verbose debug) and a poll frame (an error).
    const std::string head = "Solvoutil->buildsolvostructfromSolvodatagram incoming frame ";
    const std::string skip = kWarning + head;
    Bytes truncated = frame(false, kDevice112, 0x3D6, {0x01, 0x0B, 0x10, 0x01, 0x12});
    truncated.pop_back();
    const Case cases[] = {
        {"short group write", frame(true, kGroup101, 0x081, {}), "RECDGRAM|1.1.1| 1/0/  1|MULTICASTGROUP|   6|01\n"},
        {"short group value of six bits", frame(true, kGroup101, 0x0BF, {}),
         "RECDGRAM|1.1.1| 1/0/  1|MULTICASTGROUP|   6|3F\n"},
        {"long group response", frame(true, 0x7FFF, 0x040, {0x0C, 0x1A}),
         "RECDGRAM|1.1.1|15/7/255|MULTICASTGROUP|  16|0C1A\n"},
        {"property response", frame(false, kDevice112, 0x3D6, {0x01, 0x0B, 0x10, 0x01, 0x12}),
         "RECDGRAM|1.1.1|1.1.2|UNICASTPROPERTY|  40|010B100112\n"},
        {"function-property state response", frame(false, kDevice112, 0x2C9, {0x03, 0x34, 0x00, 0x07}),
         "RECDGRAM|1.1.1|1.1.2|UNICASTFUNCTION|  32|03340007\n"},
        {"acknowledge", {0xCC}, kVerbose + head + "of type LL_ACK, skip"},
        {"poll data", {0xF0, 0x11, 0x01}, kError + head + "of type L_Poll_Data, skip"},
        {"group read", frame(true, kGroup101, 0x000, {}), skip + "of type APCI_GroupValue_Read, skip"},
        {"group class 3", frame(true, kGroup101, 0x0C0, {}), skip + "multicast type 3 unsupported, skip"},
        {"function-property command", frame(false, kDevice112, 0x2C7, {0x03, 0x34}),
         skip + "of type APCI_FunctionPropertyCommand, skip"},
        {"function-property state read", frame(false, kDevice112, 0x2C8, {0x03, 0x34}),
         skip + "of type APCI_FunctionPropertyState_Read, skip"},
        {"property read", frame(false, kDevice112, 0x3D5, {0x01, 0x0B, 0x10, 0x01}),
         skip + "of type APCI_PropertyValue_Read, skip"},
        {"property write", frame(false, kDevice112, 0x3D7, {0x01, 0x0B, 0x10, 0x01, 0x12}),
         skip + "of type APCI_PropertyValue_Write, skip"},
        {"individual code without a rule", frame(false, kDevice112, 0x300, {}), skip + "type 768 unsupported, skip"},
        {"under eight bytes", {0xBC, 0x11, 0x01, 0x08, 0x01, 0xE1, 0x00}, skip + "of 7 bytes shorter than its length"},
        {"shorter than its length field", truncated, skip + "of 12 bytes shorter than its length"},
        {"empty", {}, skip + "of 0 bytes shorter than its length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_solvodatagram record;
        int built = -2;
        std::optional<std::string> line;
        const std::string out = logged([&] {
            built = buildsolvostructfromSolvodatagram(static_cast<int>(c.bytes.size()), c.bytes.data(), &record);
            if (built == 0) line = solvo_listener_line("head", record, "frame");
        });
        if (c.line.rfind("RECDGRAM", 0) == 0) {
            ASSERT_EQ(built, 0) << out;
            EXPECT_EQ(line.value_or("none"), c.line) << out;
        } else {
            EXPECT_EQ(built, -1);
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
}

// The audio line's parser: its own head, its bus twin's levels.
TEST(SolvoFrames, TheAudioTwinSkipsUnderItsHeadAtTheSameLevels) {
    const std::string head = "SolvoAUDIOutil->buildsolvoaudiostructfromSolvoAUDIOdatagram incoming frame ";
    const Case cases[] = {
        {"acknowledge", {0xCC}, kVerbose + head + "of type LL_ACK, skip"},
        {"poll data", {0xF0, 0x11, 0x01}, kError + head + "of type L_Poll_Data, skip"},
        {"group read", frame(true, kGroup101, 0x000, {}), kWarning + head + "of type APCI_GroupValue_Read, skip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_solvoaudiodatagram record;
        int built = -2;
        const std::string out = logged([&] {
            built =
                buildsolvoaudiostructfromSolvoAUDIOdatagram(static_cast<int>(c.bytes.size()), c.bytes.data(), &record);
        });
        EXPECT_EQ(built, -1);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST(SolvoFrames, RecordOfAnIndividualAndOfASkippedFrame) {
    const Bytes response = frame(false, kDevice112, 0x3D6, {0x01, 0x0B, 0x10, 0x01, 0x12});
    t_solvodatagram record;
    ASSERT_EQ(solvo_read_frame(response, record).verdict, KnxFrameVerdict::Accepted);
    EXPECT_EQ(record.DatagramType, kSolvoPropertyValue);
    EXPECT_EQ(record.FromPhisycalAddress, 0x1101);
    EXPECT_EQ(record.ToPhisycalAddress, kDevice112);
    EXPECT_EQ(record.ToGroupAddress, -1);
    EXPECT_EQ(record.RawPayloadLength, 5);
    EXPECT_EQ(record.RawPayloadBitLength, 40);
    EXPECT_EQ(record.CodedPayloadSize, -1);

    // A skipped read keeps its class and nothing else.
    ASSERT_EQ(solvo_read_frame(frame(true, kGroup101, 0x000, {}), record).verdict, KnxFrameVerdict::Service);
    EXPECT_EQ(record.DatagramType, kSolvoGroupValue);
    EXPECT_EQ(record.FromPhisycalAddress, -1);
    EXPECT_EQ(record.ToGroupAddress, -1);
    EXPECT_TRUE(record.RawPayload.empty());
}

TEST(SolvoFrames, AGroupAddressTheLineCannotWriteDropsTheFrame) {
    const Bytes bytes = frame(true, 0x8001, 0x081, {});
    t_solvodatagram record;
    ASSERT_EQ(buildsolvostructfromSolvodatagram(static_cast<int>(bytes.size()), bytes.data(), &record), 0);
    std::optional<std::string> line;
    const std::string out = logged([&] { line = solvo_listener_line("LISTENER", record, "BC1101800181"); });
    EXPECT_FALSE(line);
    EXPECT_NE(out.find("LISTENER error: convert_solvogroupaddresstohexstring failed, continuing on the next incoming "
                       "datagram"),
              std::string::npos)
        << out;
}

TEST(SolvoPacing, ByDeviceAndAfterEachLine) {
    using std::chrono::milliseconds;
    struct Step {
        const char* destination;
        milliseconds wait;
    };
    const Step property_reads[] = {{"0.0.0", milliseconds(500)}, {"1.1.5", milliseconds(50)},
                                   {"1.1.5", milliseconds(500)}, {"1.1.5", milliseconds(500)},
                                   {"1.1.6", milliseconds(50)},  {"1.1.5", milliseconds(50)}};
    std::string previous = "0.0.0";
    for (const Step& s : property_reads)
        EXPECT_EQ(solvo_wait_before(kPropertyReadPacing, previous, s.destination), s.wait) << s.destination;
    EXPECT_EQ(kPropertyReadPacing.after, milliseconds(0));

    previous = "0.0.0";
    EXPECT_EQ(solvo_wait_before(kFunctionPropertyPacing, previous, "1.1.5"), milliseconds(0));
    EXPECT_EQ(solvo_wait_before(kFunctionPropertyPacing, previous, "1.1.5"), milliseconds(0));
    EXPECT_EQ(kFunctionPropertyPacing.after, milliseconds(50));
}

}  // namespace
