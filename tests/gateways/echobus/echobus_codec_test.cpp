// The ECHOBUS datagram tables: every built command and every refusal, every
// decoded kind with the event lines the listener reports from it, the
// listener's buffer fed in pieces, and the analog payload scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echobus_codec.h"

namespace {

using namespace echobus;

// One call of build_datagram with its expected outcome. All five arguments are text, so range
// checks and the refusal of trailing characters ("3x") are the builder's work. The fields change
// meaning with the command: for ECHOBUS_ZONE, card holds the zone mode word and port holds the
// zone number.
struct BuildCase {
    const char* device;
    const char* card;
    const char* command;
    const char* port;
    const char* value;
    BuildFault fault;
    // Compared only when fault is None; the refusal rows leave it empty as filler.
    Datagram bytes;
};

// The rows sit on both sides of each limit: card 255 passes and 256 is refused, digital port 8 and
// 9, analog port 2 and 3, zone 254 and 255. A bad value gets a different fault by kind: 2 is a
// Value fault on a digital port but a Payload fault on a zone, as 256 is on an analog port.
TEST(EchobusBuild, EveryRowAndRefusal) {
    // A digital command carries its port as the mask 1 << (port - 1), and the last byte repeats
    // that bit when the value is 1: port 4 gives 0x08, then 0x08 or 0x00. An analog command
    // carries the port number itself in the second byte and the value in the last, so 200 becomes
    // 0xC8. A zone's fourth byte is 0xFF for force and 0x00 for ncmd. The zone mode word matches
    // in lower case too, while the device type "digital" is refused.
    const BuildCase cases[] = {
        {"DIGITAL", "3", "ECHOBUS_NCMD", "4", "1", BuildFault::None, {0x55, 0x10, 0x03, 0x08, 0x08}},
        {"DIGITAL", "3", "ECHOBUS_NCMD", "4", "0", BuildFault::None, {0x55, 0x10, 0x03, 0x08, 0x00}},
        {"DIGITAL", "255", "ECHOBUS_FORCE", "8", "1", BuildFault::None, {0x55, 0x22, 0xFF, 0x80, 0x80}},
        // The command word is compared on its leading characters.
        {"DIGITAL", "0", "ECHOBUS_NCMD_EXTRA", "1", "1", BuildFault::None, {0x55, 0x10, 0x00, 0x01, 0x01}},
        {"ANALOGIC", "9", "ECHOBUS_NCMD", "2", "200", BuildFault::None, {0xB7, 0x02, 0x09, 0x00, 0xC8}},
        {"ANALOGIC", "9", "ECHOBUS_FORCE", "1", "0", BuildFault::None, {0xB7, 0x01, 0x09, 0x00, 0x00}},
        {"DIGITAL", "12", "ECHOBUS_POLLING", "NO-PORT", "NO-VALUE", BuildFault::None, {0x55, 0x21, 0x0C, 0, 0}},
        {"ANALOGIC", "12", "ECHOBUS_POLLING", "2", "NO-VALUE", BuildFault::None, {0xB5, 0x02, 0x0C, 0, 0}},
        {"DIGITAL", "ECHOBUSZONE_FORCE", "ECHOBUS_ZONE", "7", "1", BuildFault::None, {0x55, 0x11, 0x07, 0xFF, 0x01}},
        {"ANY", "echobuszone_ncmd", "ECHOBUS_ZONE", "254", "0", BuildFault::None, {0x55, 0x11, 0xFE, 0x00, 0x00}},
        {"ANY", "5", "ECHOBUSCR_RESPONSE", "", "", BuildFault::None, {0x55, 0x46, 0x05, 0, 0}},
        // Refusals.
        {"DIGITAL", "256", "ECHOBUS_NCMD", "1", "1", BuildFault::CardNumber, {}},
        {"DIGITAL", "3x", "ECHOBUS_NCMD", "1", "1", BuildFault::CardNumber, {}},
        {"DIGITAL", "3", "ECHOBUS_NCMD", "9", "1", BuildFault::PortNumber, {}},
        {"DIGITAL", "3", "ECHOBUS_NCMD", "0", "1", BuildFault::PortNumber, {}},
        {"DIGITAL", "3", "ECHOBUS_NCMD", "4", "2", BuildFault::Value, {}},
        {"ANALOGIC", "3", "ECHOBUS_NCMD", "3", "1", BuildFault::PortNumber, {}},
        {"ANALOGIC", "3", "ECHOBUS_NCMD", "1", "256", BuildFault::Payload, {}},
        {"DIGITAL", "ECHOBUSZONE_FORCE", "ECHOBUS_ZONE", "255", "1", BuildFault::ZoneNumber, {}},
        {"DIGITAL", "ECHOBUSZONE_OTHER", "ECHOBUS_ZONE", "7", "1", BuildFault::ZoneMode, {}},
        {"DIGITAL", "ECHOBUSZONE_NCMD", "ECHOBUS_ZONE", "7", "2", BuildFault::Payload, {}},
        {"digital", "3", "ECHOBUS_NCMD", "4", "1", BuildFault::DeviceType, {}},
        {"DIGITAL", "3", "ECHOBUS_SOMETHING", "4", "1", BuildFault::CommandType, {}},
    };
    for (const BuildCase& c : cases) {
        // The rows share one loop body, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.device) + " " + c.card + " " + c.command + " " + c.port + " " + c.value);
        const Built built = build_datagram(c.device, c.card, c.command, c.port, c.value);
        EXPECT_EQ(built.fault, c.fault);
        if (c.fault == BuildFault::None) {
            EXPECT_EQ(built.bytes, c.bytes);
        }
    }
}

// One datagram with what must come out of it at both stages: the decoder's name and slot count,
// and the text lines made from the records.
struct DecodeCase {
    Datagram bytes;
    const char* name;          // empty: no record
    // How many records the walk visits: 8 for a reply on one side of a digital module, 16 when
    // inputs and outputs both come, 1 for the analog status and 0 for requests, which therefore
    // report nothing.
    int slots;
    std::vector<std::string> reported;  // the listener's lines from the scanned slots
};

// What the listener walk reports of a decoded datagram: the lines of the
// scanned, non-empty slots, split at "~".
std::vector<std::string> reported(const Decoded& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.slots_scanned; ++i) {
        const Record& r = d.records[static_cast<size_t>(i)];
        // A reply about some ports leaves the other slots empty. With mask 0x81 only ports 1 and 8
        // survive this test out of eight slots scanned.
        if (r.PortNumber == kEmptySlot) continue;
        const auto lines = event_lines(r);
        // A record may be filled and still have no line, because event_lines answers nothing for
        // command types or ports it does not know.
        if (!lines) continue;
        // One record can stand for several lines joined by "~": the analog status gives an IN line
        // and an OUT line from a single slot. The result is dereferenced unchecked, so the line
        // count must match the number of parts in the text.
        for (int n = 0; n < lines->lines; ++n) out.push_back(*extract_payloadfrommultiple(lines->text, n));
    }
    return out;
}

TEST(EchobusDecode, EveryRowAndItsReportedLines) {
    const std::string in = "ECHOBUS_CHANNEL_IN", out = "ECHOBUS_CHANNEL_OUT";
    // The numbers in the names are the first bytes in decimal: 0x55 0x80 is 85-128 and 0xB6 is
    // 182. In the 85-0 and 85-2 replies the fourth byte selects ports and the fifth gives their
    // state, so 0x81 0x01 reports port 1 on and port 8 off. The presence reply has no mask: the
    // fourth byte is the inputs and the fifth the outputs, and zeros are reported too. In 85-128
    // the fifth byte alone fills both sides: 0x03 turns on ports 1 and 2 as IN and as OUT.
    const DecodeCase cases[] = {
        {{0x55, 0x00, 0x03, 0x02, 0x02}, "Digital Module button simulation Response 85-0", 8,
         {"DIGITAL|3|CMDOUTPUTREPLY|2|" + out + "|1"}},
        {{0x55, 0x00, 0x03, 0x81, 0x01}, "Digital Module button simulation Response 85-0", 8,
         {"DIGITAL|3|CMDOUTPUTREPLY|1|" + out + "|1", "DIGITAL|3|CMDOUTPUTREPLY|8|" + out + "|0"}},
        {{0x55, 0x02, 0x04, 0x10, 0x00}, "Digital Module outs forcing Response 85-2", 8,
         {"DIGITAL|4|FORCEOUTPUTREPLY|5|" + out + "|0"}},
        {{0x55, 0x01, 0x06, 0x01, 0x80}, "Analogic/Digital Module presence Response 85-1", 16,
         {"DIGITAL|6|PRESENCEREPLY|1|" + in + "|1", "DIGITAL|6|PRESENCEREPLY|2|" + in + "|0",
          "DIGITAL|6|PRESENCEREPLY|3|" + in + "|0", "DIGITAL|6|PRESENCEREPLY|4|" + in + "|0",
          "DIGITAL|6|PRESENCEREPLY|5|" + in + "|0", "DIGITAL|6|PRESENCEREPLY|6|" + in + "|0",
          "DIGITAL|6|PRESENCEREPLY|7|" + in + "|0", "DIGITAL|6|PRESENCEREPLY|8|" + in + "|0",
          "DIGITAL|6|PRESENCEREPLY|1|" + out + "|0", "DIGITAL|6|PRESENCEREPLY|2|" + out + "|0",
          "DIGITAL|6|PRESENCEREPLY|3|" + out + "|0", "DIGITAL|6|PRESENCEREPLY|4|" + out + "|0",
          "DIGITAL|6|PRESENCEREPLY|5|" + out + "|0", "DIGITAL|6|PRESENCEREPLY|6|" + out + "|0",
          "DIGITAL|6|PRESENCEREPLY|7|" + out + "|0", "DIGITAL|6|PRESENCEREPLY|8|" + out + "|1"}},
        {{0x55, 0x80, 0x02, 0x00, 0x03}, "Digital Module CR Request 85-128", 16,
         {"DIGITAL|2|REMOTECONTROL|1|" + in + "|1", "DIGITAL|2|REMOTECONTROL|2|" + in + "|1",
          "DIGITAL|2|REMOTECONTROL|3|" + in + "|0", "DIGITAL|2|REMOTECONTROL|4|" + in + "|0",
          "DIGITAL|2|REMOTECONTROL|5|" + in + "|0", "DIGITAL|2|REMOTECONTROL|6|" + in + "|0",
          "DIGITAL|2|REMOTECONTROL|7|" + in + "|0", "DIGITAL|2|REMOTECONTROL|8|" + in + "|0",
          "DIGITAL|2|REMOTECONTROL|1|" + out + "|1", "DIGITAL|2|REMOTECONTROL|2|" + out + "|1",
          "DIGITAL|2|REMOTECONTROL|3|" + out + "|0", "DIGITAL|2|REMOTECONTROL|4|" + out + "|0",
          "DIGITAL|2|REMOTECONTROL|5|" + out + "|0", "DIGITAL|2|REMOTECONTROL|6|" + out + "|0",
          "DIGITAL|2|REMOTECONTROL|7|" + out + "|0", "DIGITAL|2|REMOTECONTROL|8|" + out + "|0"}},
        {{0xB6, 0x01, 0x05, 0x40, 0x80}, "Analogic Module status Response 182", 1,
         {"ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|1|" + in + "|64", "ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|1|" + out + "|128"}},
        // The masters' requests are decoded and report nothing.
        {{0x55, 0x10, 0x03, 0x08, 0x08}, "Digital Module button simulation Request 85-16", 0, {}},
        {{0x55, 0x11, 0x07, 0xFF, 0x01}, "Digital Module Zone datagram 85-17", 0, {}},
        {{0x55, 0x21, 0x03, 0x00, 0x00}, "Analogic/Digital Module presence Request 85-33", 0, {}},
        {{0x55, 0x22, 0x03, 0x08, 0x08}, "Digital Module outs forcing Request 85-34", 0, {}},
        {{0x55, 0x46, 0x03, 0x00, 0x00}, "Digital Module CR Response 85-70", 0, {}},
        {{0xB4, 0x07, 0x03, 0x02, 0x10}, "Analogic Module status Request 180", 0, {}},
        {{0xB5, 0x02, 0x03, 0x00, 0x00}, "Analogic Module status Request 181", 0, {}},
        {{0xB7, 0x02, 0x03, 0x00, 0x10}, "Analogic Module set outputs Request 183", 0, {}},
        // Unknown function or start byte: no record.
        {{0x55, 0x33, 0x03, 0x00, 0x00}, "", 0, {}},
        {{0x12, 0x00, 0x03, 0x00, 0x00}, "", 0, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(hex_of(c.bytes));
        const Decoded d = decode_datagram(c.bytes);
        EXPECT_EQ(d.name, c.name);
        // Checked apart from the lines, since zero slots scanned and slots that are all empty
        // would both give an empty report.
        EXPECT_EQ(d.slots_scanned, c.slots);
        EXPECT_EQ(reported(d), c.reported);
    }
}

// Requests scan no slots, so the line checks above cannot see what was decoded. Their first record
// is filled all the same, and is read here directly.
TEST(EchobusDecode, RecordFieldsOfTheRequests) {
    const Decoded zone = decode_datagram({0x55, 0x11, 0x07, 0x00, 0x01});
    // The mode byte picks the command type: 0x00 gives 32 here and 0xFF gives 33 below.
    EXPECT_EQ(zone.records[0].CommandType, 32);
    // The third byte of a zone datagram goes to ZoneNumber, not to the card. The card field is set
    // to 20, a number that appears in none of the five bytes.
    EXPECT_EQ(zone.records[0].CardNumber, 20);
    EXPECT_EQ(zone.records[0].ZoneNumber, 7);
    EXPECT_EQ(zone.records[0].FBValue, 1);
    EXPECT_EQ(decode_datagram({0x55, 0x11, 0x07, 0xFF, 0x01}).records[0].CommandType, 33);
    const Decoded presence = decode_datagram({0x55, 0x21, 0x03, 0x00, 0x00});
    // A presence request addresses a card of either kind, so its device type is neither the 0 of
    // the analog records nor a digital one, and its port is 0.
    EXPECT_EQ(presence.records[0].DeviceType, 2);
    EXPECT_EQ(presence.records[0].PortNumber, 0);
    const Decoded flag = decode_datagram({0xB4, 0x07, 0x03, 0x02, 0x10});
    EXPECT_EQ(flag.records[0].DeviceType, 0);
    // For 0xB4 the second byte is the flag and the port moves to the fourth byte; for 0xB7 the
    // fourth byte is 0 and the value, 0x10, is in the last.
    EXPECT_EQ(flag.records[0].Flag, 7);
    EXPECT_EQ(flag.records[0].PortNumber, 2);
    EXPECT_EQ(flag.records[0].ZoneNumber, kNoZone);
    EXPECT_EQ(decode_datagram({0xB7, 0x02, 0x03, 0x00, 0x10}).records[0].SBValue, 16);
}

// The records are built by hand, so event_lines is tested without the decoder. A zone line puts
// the zone number where other lines have the port, and names both channel sides at once.
TEST(EchobusDecode, ZoneLinesAndPortsOutsideTheTable) {
    Record zone;
    zone.CommandType = 42;
    zone.ZoneNumber = 9;
    zone.FBValue = 1;
    EXPECT_EQ(event_lines(zone)->text, "DIGITAL|0|CMDZONEREPLY|9|ECHOBUS_CHANNEL_BOTH|1");
    zone.CommandType = 43;
    EXPECT_EQ(event_lines(zone)->text, "DIGITAL|0|FORCEZONEREPLY|9|ECHOBUS_CHANNEL_BOTH|1");
    Record r;
    r.CommandType = 44;
    // One past the sixteen slots of the widest digital reply: no line is made, rather than one
    // with a made-up port.
    r.PortNumber = 17;
    EXPECT_FALSE(event_lines(r));
    // The port is now in range, so it is the command type alone that yields no line.
    r.CommandType = 31;
    r.PortNumber = 1;
    EXPECT_FALSE(event_lines(r));
}

TEST(EchobusText, ExtractHexAndPipeLines) {
    EXPECT_EQ(extract_payloadfrommultiple("A|1", 0), "A|1");
    // Text without "~" is returned whole for any index asked here, while text with "~" gives
    // nothing once the index passes its last part.
    EXPECT_EQ(extract_payloadfrommultiple("A|1", 1), "A|1");
    EXPECT_EQ(extract_payloadfrommultiple("A~B", 0), "A");
    EXPECT_EQ(extract_payloadfrommultiple("A~B", 1), "B");
    EXPECT_FALSE(extract_payloadfrommultiple("A~B", 2));
    const Datagram d{0x55, 0x10, 0x03, 0x0a, 0xff};
    // Two upper-case digits for each byte, with the leading zero kept: 0x0a becomes 0A.
    EXPECT_EQ(hex_of(d), "5510030AFF");
    // Both line builders prefix a tag and end with a newline, which the text of an event line does
    // not have.
    EXPECT_EQ(listener_line("DIGITAL|3|CMDOUTPUTREPLY|2|ECHOBUS_CHANNEL_OUT|1"),
              "RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|ECHOBUS_CHANNEL_OUT|1\n");
    EXPECT_EQ(speaker_line("DIGITAL", "3", "ECHOBUS_NCMD", "4", "1"), "SETVALUE|DIGITAL|3|ECHOBUS_NCMD|4|1\n");
}

TEST(EchobusListenerBuffer, GarbageSplitDatagramsAndNoStartByte) {
    ListenerBuffer buffer;
    // Captures the buffer by reference, so bytes left over from one call are still there for the
    // next.
    auto feed = [&](std::vector<uint8_t> bytes) { return buffer.feed(bytes); };
    // Garbage before the start byte, and a datagram over two reads.
    auto fed = feed({0x01, 0x02, 0x55, 0x00});
    EXPECT_TRUE(fed.datagrams.empty());
    // The two garbage bytes are gone and 0x55 0x00 waits: short_tail counts the bytes of a
    // datagram begun but not complete.
    EXPECT_EQ(fed.short_tail, 2);
    fed = feed({0x03, 0x02, 0x02});
    ASSERT_EQ(fed.datagrams.size(), 1u);
    EXPECT_EQ(fed.datagrams[0], (Datagram{0x55, 0x00, 0x03, 0x02, 0x02}));
    EXPECT_EQ(buffer.held(), 0u);
    // Two datagrams in one read, then a third begun.
    fed = feed({0xB6, 1, 5, 0x40, 0x80, 0x55, 0x00, 0x03, 0x02, 0x02, 0xB7});
    // Eleven bytes make two datagrams of five, and the last byte, 0xB7, is a start byte, so it is
    // held rather than dropped.
    EXPECT_EQ(fed.datagrams.size(), 2u);
    EXPECT_EQ(buffer.held(), 1u);
    // 2,000 bytes without a start byte, five at a time as the listener
    // reads: dropped, nothing overflows, and a datagram after them is taken.
    ListenerBuffer quiet;
    for (int i = 0; i < 400; ++i) {
        const uint8_t none[5] = {0x00, 0x11, 0x22, 0x33, 0x44};
        const auto f = quiet.feed(none);
        // The assertions sit inside the loop so that a failure stops at the read that caused it,
        // not after all 400.
        ASSERT_FALSE(f.overflow);
        ASSERT_TRUE(f.datagrams.empty());
    }
    EXPECT_EQ(quiet.held(), 0u);
    const uint8_t datagram[5] = {0x55, 0x02, 0x04, 0x10, 0x00};
    EXPECT_EQ(quiet.feed(datagram).datagrams.size(), 1u);
}

TEST(EchobusListenerBuffer, MoreThanItHoldsAtOnce) {
    ListenerBuffer buffer;
    // None of these bytes is a start byte, yet the feed overflows: the size limit counts garbage
    // as well, before it could be dropped.
    const std::vector<uint8_t> big(ListenerBuffer::kCapacity + 1, 0x00);
    EXPECT_TRUE(buffer.feed(big).overflow);
}

// One scaling call with its limits and value as text; a refused row expects an empty result text
// beside its fault.
struct ScaleCase {
    const char* start;
    const char* end;
    const char* value;
    ScaleFault fault;
    const char* text;
};

TEST(EchobusScale, EncodeIsTheInverseOfDecode) {
    // Encoding maps start..end onto 0..255 and cuts off the fraction: 50 in 0..100 is 127.5 and
    // gives 127, and -10..10 puts 10 at 255. Equal limits are refused because the span would be a
    // zero divisor. An empty limit and trailing characters ("1a") are refused too, each under the
    // fault of its own argument.
    const ScaleCase encode[] = {
        {"0", "100", "50", ScaleFault::None, "127"},
        {"0", "100", "100", ScaleFault::None, "255"},
        {"20", "30", "25", ScaleFault::None, "127"},
        {"20", "30", "20", ScaleFault::None, "0"},
        {"-10", "10", "10", ScaleFault::None, "255"},
        {"10", "10", "10", ScaleFault::EqualLimits, ""},
        {"x", "10", "1", ScaleFault::Start, ""},
        {"0", "", "1", ScaleFault::End, ""},
        {"0", "10", "1a", ScaleFault::Value, ""},
    };
    for (const ScaleCase& c : encode) {
        SCOPED_TRACE(std::string(c.start) + " " + c.end + " " + c.value);
        const Scaled s = echobus_encode_payload(c.start, c.end, c.value);
        EXPECT_EQ(s.fault, c.fault);
        EXPECT_EQ(s.text, c.text);
    }
    // Decoding is start + value * (end - start) / 255, printed with two decimals: 51 in 0..100
    // gives 20.00. Because encoding truncates, 50 comes back as 49.80, which is why the round trip
    // below uses limits where one step is exactly 1.
    EXPECT_EQ(echobus_decode_payload("20", "30", "255").text, "30.00");
    EXPECT_EQ(echobus_decode_payload("0", "100", "51").text, "20.00");
    EXPECT_EQ(echobus_decode_payload("0", "100", "x").fault, ScaleFault::Value);
    // The round trip lands on the value within one step of the module's scale.
    EXPECT_EQ(echobus_decode_payload("0", "255", echobus_encode_payload("0", "255", "77").text).text, "77.00");
}

}  // namespace
