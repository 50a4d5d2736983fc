// The listener's assembly buffer and the speaker's text, fed as the bus and
// the gateway feed them: in pieces, with junk, glued together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "technolifedom_stream.h"

namespace {

using tldom::ListenerBuffer;
using tldom::SpeakerText;
using Kind = ListenerBuffer::Step::Kind;

// Feeds `bytes` and runs the search until it waits: the datagrams taken in
// hexadecimal, a "partial(<length>)" for a wait on a cut datagram.
std::vector<std::string> feed(ListenerBuffer& buffer, const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    buffer.append(bytes);
    for (;;) {
        const ListenerBuffer::Step step = buffer.next();
        if (step.kind == Kind::Wait) return out;
        if (step.kind == Kind::Partial) {
            out.push_back("partial(" + std::to_string(step.length) + ")");
            return out;
        }
        out.push_back(tldom::hex_of(step.datagram));
    }
}

using Lines = std::vector<std::string>;

TEST(TechnolifedomListenerBuffer, DatagramsByTheirStartBytes) {
    ListenerBuffer serial(ListenerBuffer::Mode::Serial);
    EXPECT_EQ(feed(serial, {0xB6, 0x02, 0x05}), Lines{"partial(3)"});
    EXPECT_EQ(feed(serial, {0x17, 0x2A}), Lines{"B60205172A"}) << "the second read completes it";
    EXPECT_EQ(serial.fill(), 0u) << "used up exactly: emptied";

    EXPECT_EQ(feed(serial, {0x01, 0x02, 0x55, 0x00, 0x03}), Lines{"partial(3)"}) << "junk before a start byte";
    EXPECT_EQ(feed(serial, {0x00, 0x05}), Lines{"5500030005"});

    // A card number that is itself a start byte does not start a third datagram.
    EXPECT_EQ(feed(serial, {0x55, 0x00, 0x55, 0x00, 0x05}), Lines{"5500550005"});
    EXPECT_EQ(feed(serial, {0xB6, 0x02, 0x05, 0x17, 0x2A, 0x55, 0x00, 0x03, 0x00, 0x01}),
              (Lines{"B60205172A", "5500030001"}));
}

TEST(TechnolifedomListenerBuffer, BytesWithoutAStartByte) {
    ListenerBuffer serial(ListenerBuffer::Mode::Serial);
    EXPECT_EQ(feed(serial, {0x01, 0x02, 0x03}), Lines{});
    EXPECT_EQ(serial.fill(), 0u) << "a serial search drops them";

    ListenerBuffer ethernet(ListenerBuffer::Mode::Ethernet);
    EXPECT_EQ(feed(ethernet, {0x01, 0x02, 0x03}), Lines{});
    EXPECT_EQ(ethernet.fill(), 3u) << "an Ethernet search keeps them";
    EXPECT_EQ(feed(ethernet, {0x55, 0x46, 0x06, 0x00, 0x00}), Lines{"5546060000"});
    EXPECT_EQ(ethernet.fill(), 0u);

    ListenerBuffer full(ListenerBuffer::Mode::Ethernet);
    const std::vector<uint8_t> junk(ListenerBuffer::kBytes - 2, 0x01);
    feed(full, junk);
    EXPECT_TRUE(full.fits(2));
    EXPECT_FALSE(full.fits(3)) << "the caller ends the listener on an overflow";
}

TEST(TechnolifedomSpeakerText, LinesOfSevenFields) {
    SpeakerText text;
    text.append("SETVALUE|DIGITAL|3|TECHNOLIFEdom_NCMD|2|NO-VALUE|1\nSETVALUE|ANALOGIC|4|TECHNOLIFEdom_NCMD|2|NO-");
    SpeakerText::Next n = text.next();
    ASSERT_EQ(n.kind, SpeakerText::Next::Kind::Line);
    EXPECT_EQ(n.fields[1], "DIGITAL");
    EXPECT_EQ(n.fields[6], "1");
    EXPECT_EQ(text.next().kind, SpeakerText::Next::Kind::None) << "a line cut between two reads waits";
    text.append("VALUE|7|8\n");
    n = text.next();
    ASSERT_EQ(n.kind, SpeakerText::Next::Kind::Line);
    EXPECT_EQ(n.fields[5], "NO-VALUE");
    EXPECT_EQ(n.fields[6], "7|8") << "the last field runs to the line feed";
    EXPECT_TRUE(text.text().empty());
}

TEST(TechnolifedomSpeakerText, AMissingFieldDropsTheRest) {
    const struct {
        const char* text;
        const char* missing;
    } cases[] = {
        {"SETVALUE|DIGITAL|3|TECHNOLIFEdom_NCMD|2|1\nSETVALUE|DIGITAL|3|TECHNOLIFEdom_NCMD|2|0|1\n", "Value"},
        {"SETVALUE|DIGITAL|3\n", "CommandType"},
        {"SETVALUE||3|TECHNOLIFEdom_NCMD|2|0|1\n", "DeviceType"},
        {"\n", "Request"},
    };
    for (const auto& c : cases) {
        SpeakerText text;
        text.append(c.text);
        const SpeakerText::Next n = text.next();
        EXPECT_EQ(n.kind, SpeakerText::Next::Kind::Missing) << c.text;
        EXPECT_EQ(n.missing, c.missing) << c.text;
        EXPECT_TRUE(text.text().empty()) << "the lines after it go too";
    }
}

TEST(TechnolifedomSpeakerText, HoldsAtMost4095Bytes) {
    SpeakerText text;
    text.append(std::string(5000, 'x'));
    EXPECT_EQ(text.text().size(), 4095u);
    EXPECT_EQ(text.room(), 0u);
}

}  // namespace
