// LINTRONIC frames: the checksum and builder against the units' own example,
// the speaker's line, and the reader of the units' line fed in every way a
// serial line cuts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lintronic_codec.h"

using namespace lintronic;

namespace {

TEST(LintronicFrames, BuiltWithTheDigitSum) {
    struct Case {
        std::string device, command, payload, frame;
    };
    const Case cases[] = {
        // 48+49+48+48+48+48+53 = 342, modulo 256 = 86.
        {"01", "005", "", "<0100005086>"},
        // Letters are sent but not summed: 48*5 + 49 = 289, modulo 256 = 33.
        {"0A", "00B", "x1", "<0A0000Bx1033>"},
        {"99", "999", "9999", "<99009999999097>"},
        {"", "", "", "<00096>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(build_frame(c.device, c.command, c.payload), c.frame);
    }
    EXPECT_EQ(frame_checksum("<0100005"), 86);
}

TEST(LintronicFrames, SpeakerLinesOnePerCommand) {
    EXPECT_EQ(speaker_line("01", "005", ""), "01|005|\n");
    struct Case {
        std::string line;
        CommandFault fault;
        Command command;
    };
    const Case cases[] = {
        {"01|005|", CommandFault::None, {"01", "005", ""}},
        {"01|005|77|rest", CommandFault::None, {"01", "005", "77"}},
        {"01|005", CommandFault::Payload, {}},
        {"01", CommandFault::Command, {}},
        {"", CommandFault::Device, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandRead read = read_command(c.line);
        EXPECT_EQ(read.fault, c.fault);
        if (c.fault != CommandFault::None) continue;
        EXPECT_EQ(read.command.device, c.command.device);
        EXPECT_EQ(read.command.command, c.command.command);
        EXPECT_EQ(read.command.payload, c.command.payload);
    }
}

std::vector<std::string> feed_all(FrameReader& reader, const std::vector<std::string>& reads) {
    std::vector<std::string> frames;
    for (const std::string& r : reads)
        for (std::string& f : reader.feed(r).frames) frames.push_back(std::move(f));
    return frames;
}

TEST(LintronicFrames, ReaderKeepsDigitsAndCutsAtTheEnd) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"whole", {"<0100005086>"}, {"<0100005086>"}},
        {"noise between digits over three reads", {"<01\r\n", "2a3\n", "4>"}, {"<01234>"}},
        {"byte at a time", {"<", "1", "2", ">"}, {"<12>"}},
        {"two in one read", {"<12><34>"}, {"<12>", "<34>"}},
        {"the next frame begins after the end", {"<12>\r\n<3", "4>"}, {"<12>", "<34>"}},
        {"nothing but noise", {"abc\r\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader;
        EXPECT_EQ(feed_all(reader, c.reads), c.frames);
    }
    EXPECT_EQ(code_of("<0100005086>"), "0100005086");
    EXPECT_EQ(code_of(">"), "");
}

TEST(LintronicFrames, AFrameThatNeverEndsIsDropped) {
    FrameReader reader;
    const FrameReader::Fed first = reader.feed(std::string(kFrameCharacters - 1, '7'));
    EXPECT_EQ(first.dropped, 0u);
    EXPECT_EQ(reader.held(), kFrameCharacters - 1);
    // The 1023rd character without a ">": all of them go, and the reader starts afresh.
    const FrameReader::Fed second = reader.feed("7<5>");
    EXPECT_EQ(second.dropped, kFrameCharacters);
    EXPECT_EQ(second.frames, std::vector<std::string>{"<5>"});
    EXPECT_EQ(reader.held(), 0u);
}

}  // namespace
