// The EDP codec and the listener's framer, by the protocol's own examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EDPutil.h"
#include "edp_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

t_edpcommand message(uint8_t major, uint8_t minor, uint32_t sequence, const std::string& payload, uint8_t flags = 0) {
    t_edpcommand c;
    edpcommandstaticinit(c, -1, 69, 2, flags, sequence, 1, 2, major, minor,
                         static_cast<uint16_t>(payload.size() / 2), payload.c_str(), 255, -1);
    return c;
}

Bytes datagram(t_edpcommand c) { return *edpcodec::build_datagram(c); }

// The hexadecimal text of a status text ("1\tZ\tALARM\t0\n").
std::string hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (const unsigned char c : text) {
        snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

TEST(EdpChecksum, RegisterOverAbc) {
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(edpcodec::checksum(abc), 0xDFD0);
}

TEST(EdpDatagram, EmptyPayloadIsTwentyThreeBytesWithFlagsForced) {
    t_edpcommand c = message(1, 3, 0x01020304, "", 0x77);
    int length = 0;
    Bytes d;
    ASSERT_EQ(buildedpdatagram(&c, length, d), 0);
    EXPECT_EQ(length, 21);
    ASSERT_EQ(d.size(), 23u);
    EXPECT_EQ(c.Flags, 8) << "the record's flags are forced too";
    const Bytes head = {21, 0, 0x45, 2, 8, 4, 3, 2, 1, 1, 0, 0, 0, 2, 0, 0, 0, 1, 3};
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 19), head);
    EXPECT_EQ(d[21], 0);
    EXPECT_EQ(d[22], 0);
    const uint16_t sum = edpcodec::datagram_checksum(std::span(d).subspan(2));
    EXPECT_EQ(d[19], sum & 0xFF);
    EXPECT_EQ(d[20], sum >> 8);
}

TEST(EdpDatagram, RoundTripsAndRefusesBrokenOnes) {
    const Bytes good = datagram(message(4, 2, 17, "F00102"));
    t_edpcommand out;
    ASSERT_EQ(buildinfosfromedpdatagram(static_cast<int>(good.size() - 2), good.data() + 2, &out), 0);
    EXPECT_EQ(edpcodec::pipe_line(out), "RECDGRAM|8|17|1|2|4|2|3|F00102\n");
    EXPECT_EQ(out.Priority, 0) << "index, priority and section are left alone";

    struct Case {
        const char* what;
        Bytes bytes;  // from the protocol ID on
    };
    Bytes bad_sum(good.begin() + 2, good.end());
    bad_sum[17] ^= 1;
    Bytes bad_protocol(good.begin() + 2, good.end());
    bad_protocol[0] = 0x46;
    Bytes bad_version(good.begin() + 2, good.end());
    bad_version[1] = 3;
    Bytes beyond(good.begin() + 2, good.end() - 1);  // its length field says 3 payload bytes
    const Case cases[] = {
        {"checksum", bad_sum},       {"protocol", bad_protocol}, {"version", bad_version},
        {"payload beyond", beyond},  {"header cut", Bytes(good.begin() + 2, good.begin() + 12)},
        {"one byte", Bytes{0x45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_edpcommand o;
        EXPECT_EQ(buildinfosfromedpdatagram(static_cast<int>(c.bytes.size()), c.bytes.data(), &o), -1);
    }
    EXPECT_EQ(buildinfosfromedpdatagram(0, good.data(), &out), -1);
    EXPECT_EQ(buildinfosfromedpdatagram(3, good.data() + 2, nullptr), -1);
    t_edpcommand short_text = message(4, 0, 1, "05");
    short_text.PayloadLen = 3;
    int length = 0;
    Bytes d;
    EXPECT_EQ(buildedpdatagram(&short_text, length, d), -1) << "a payload text shorter than its length";
}

TEST(EdpPayload, BuilderByTable) {
    struct Case {
        int major, minor, command, first, last;
        Bytes bytes;
        int result;
    };
    const Case cases[] = {
        {4, 0, 1, 0x0102, 0, {1, 2, 1}, 3},       {4, 0, 15, 7, 0, {15, 7, 0}, 3},
        {4, 0, 5, 1, 632, {5, 1, 0, 0x78, 2}, 5}, {4, 0, 23, 1, 8, {23, 1, 0, 8, 0}, 5},
        {4, 0, 11, 9, 9, {11}, 1},                {4, 0, 28, 9, 9, {28}, 1},
        {5, 0, 1, 0, 0, {1}, 1},                  {4, 0, 17, 1, 1, {}, -1},
        {4, 0, 0, 1, 1, {}, -1},                  {4, 0, 29, 1, 1, {}, -1},
        {4, 1, 5, 1, 1, {}, -1},                  {5, 1, 1, 0, 0, {}, -1},
        {3, 0, 1, 0, 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "-" + std::to_string(c.minor) + " " + std::to_string(c.command));
        Bytes out = {0xAA};
        EXPECT_EQ(buildedpdatagrampayload(c.major, c.minor, c.command, c.first, c.last, out), c.result);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(EdpPayload, RequestOrResponse) {
    const struct {
        uint8_t major, minor;
        int request;
    } cases[] = {{1, 0, 1}, {1, 2, 1}, {1, 1, 0}, {1, 3, 0}, {2, 0, 1}, {2, 1, 0}, {3, 0, 0},
                 {4, 0, 1}, {4, 2, 0}, {10, 0, 1}, {11, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        const t_edpcommand m = message(c.major, c.minor, 0, "");
        EXPECT_EQ(edpdatagram_isrequest(&m), c.request) << int(c.major) << "-" << int(c.minor);
    }
    EXPECT_EQ(edpdatagram_isrequest(nullptr), 0);
}

TEST(EdpStatusText, ZoneStatesAndNumbers) {
    EXPECT_EQ(edpcodec::zone_state_code("OPEN"), 8);
    EXPECT_EQ(edpcodec::zone_state_code("open"), 8);
    EXPECT_EQ(edpcodec::zone_state_code("DISCON"), 3);
    EXPECT_EQ(edpcodec::zone_state_code("ALARM"), 5);
    EXPECT_EQ(edpcodec::zone_state_code("BYPASS"), 0);
    const std::string text = "1\tZ1\tALARM\t0\n12a\tZ\tOPEN\t0\n\n3\tonly two\n40\tZ40\tclosed\t1";
    std::vector<t_edpstatusentry> entries;
    ASSERT_EQ(edpzone_infofromdatagram(static_cast<int>(text.size()), hex(text).c_str(), entries), 3);
    EXPECT_EQ(entries[0].Number, 1);
    EXPECT_EQ(entries[0].Status_Byte, 5);
    EXPECT_EQ(entries[1].Number, -1) << "12a is no number";
    EXPECT_EQ(entries[2].Number, 40) << "an empty line and one of two fields give no entry";
    EXPECT_EQ(entries[2].Status_Byte, 7);
    EXPECT_EQ(edpzone_infofromdatagram(0, "31", entries), -1);
    EXPECT_EQ(edpzone_infofromdatagram(2, "", entries), -1);
}

TEST(EdpStatusText, AreaModesAndTheRoomOfTheTable) {
    const std::string text = "2\tA\t1FF\n3\tA\tzz\n";
    std::vector<t_edpstatusentry> entries;
    ASSERT_EQ(edparea_infofromdatagram(static_cast<int>(text.size()), hex(text).c_str(), entries), 2);
    EXPECT_EQ(entries[0].Status_Byte, 0xFF) << "kept in 8 bits";
    EXPECT_EQ(entries[1].Status_Byte, 0) << "a mode that is not hexadecimal";
    EXPECT_EQ(edparea_infofromdatagram(2, "3G09", entries), -1) << "an area text refuses a bad pair";
    std::string many;
    for (int i = 1; i <= 40; ++i) many += std::to_string(i) + "\tA\t1\n";
    EXPECT_EQ(edparea_infofromdatagram(static_cast<int>(many.size()), hex(many).c_str(), entries), 32);
    // The length given ends the text: the last byte of a payload is not read.
    EXPECT_EQ(edparea_infofromdatagram(5, hex("7\tA\t3\n").c_str(), entries), 1);
    EXPECT_EQ(entries[0].Status_Byte, 3);
    EXPECT_EQ(edparea_infofromdatagram(3, hex("7\tA\t3\n").c_str(), entries), 0) << "two fields give no entry";
}

TEST(EdpStatusText, PanelFlags) {
    const std::string text = hex("ARM=1;FIRE=0");
    const int length = 12;
    EXPECT_EQ(edppanelflag_infofromdatagram(length, text.c_str(), "ARM"), 1);
    EXPECT_EQ(edppanelflag_infofromdatagram(length, text.c_str(), "FIRE"), 0);
    EXPECT_EQ(edppanelflag_infofromdatagram(length, text.c_str(), "FI"), -1) << "E follows FIR";
    EXPECT_EQ(edppanelflag_infofromdatagram(length, text.c_str(), "arm"), -1) << "case-sensitive";
    EXPECT_EQ(edppanelflag_infofromdatagram(length, text.c_str(), "=0"), -1) << "nothing after the text";
    EXPECT_EQ(edppanelflag_infofromdatagram(length, text.c_str(), ""), -1);
    EXPECT_EQ(edppanelflag_infofromdatagram(2, "4G", "A"), -1);
}

// ---- The listener's framer ------------------------------------------------------------------

std::vector<std::string> lines_of(edpcodec::Framer& framer, int* not_enough = nullptr) {
    std::vector<std::string> lines;
    for (int guard = 0; guard < 10000; ++guard) {
        const auto step = framer.next();
        if (step == edpcodec::Framer::Step::Wait) return lines;
        if (step == edpcodec::Framer::Step::NotEnough) {
            if (not_enough != nullptr) ++*not_enough;
            return lines;
        }
        t_edpcommand c;
        const auto frame = framer.frame();
        lines.push_back(edpcodec::decode_datagram(frame, c).fault == edpcodec::DecodeFault::None
                            ? edpcodec::pipe_line(c)
                            : "refused");
    }
    ADD_FAILURE() << "the framer does not stop";
    return lines;
}

TEST(EdpFramer, DatagramsJoinedSplitSpoiltAndSkipped) {
    const Bytes a = datagram(message(1, 2, 100, "AB"));
    const Bytes b = datagram(message(4, 2, 17, "F00102"));
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    {
        SCOPED_TRACE("two in one receive");
        edpcodec::Framer f;
        ASSERT_TRUE(f.append(both));
        EXPECT_EQ(lines_of(f), (std::vector<std::string>{"RECDGRAM|8|100|1|2|1|2|1|AB\n",
                                                         "RECDGRAM|8|17|1|2|4|2|3|F00102\n"}));
        EXPECT_EQ(f.held(), 0u);
    }
    {
        SCOPED_TRACE("one over two receives");
        edpcodec::Framer f;
        int waits = 0;
        ASSERT_TRUE(f.append(std::span(b).first(10)));
        EXPECT_TRUE(lines_of(f, &waits).empty());
        EXPECT_EQ(waits, 1) << "the not-enough warning after the first receive";
        ASSERT_TRUE(f.append(std::span(b).subspan(10)));
        EXPECT_EQ(lines_of(f, &waits).size(), 1u);
    }
    {
        SCOPED_TRACE("a bad checksum, then a good one");
        Bytes spoilt = a;
        spoilt[19] ^= 0xFF;
        spoilt.insert(spoilt.end(), b.begin(), b.end());
        edpcodec::Framer f;
        ASSERT_TRUE(f.append(spoilt));
        EXPECT_EQ(lines_of(f), (std::vector<std::string>{"refused", "RECDGRAM|8|17|1|2|4|2|3|F00102\n"}));
    }
    {
        SCOPED_TRACE("bytes between the length field and the next 0x45 are passed over");
        Bytes skipped = {b[0], b[1], 0x00, 0x13};
        skipped.insert(skipped.end(), b.begin() + 2, b.end());
        edpcodec::Framer f;
        ASSERT_TRUE(f.append(skipped));
        EXPECT_EQ(lines_of(f), (std::vector<std::string>{"RECDGRAM|8|17|1|2|4|2|3|F00102\n"}));
    }
}

TEST(EdpFramer, LengthsThatNeverFitEndInBoundedTime) {
    {
        SCOPED_TRACE("frame length 0");
        edpcodec::Framer f;
        ASSERT_TRUE(f.append(Bytes{0, 0, 0x45, 2, 8}));
        EXPECT_EQ(lines_of(f), std::vector<std::string>{"refused"});
        // What follows is read once the bytes after the empty frame have gone by.
        const Bytes b = datagram(message(4, 2, 17, "F00102"));
        std::vector<std::string> lines;
        for (int i = 0; i < 40 && lines.empty(); ++i) {
            ASSERT_TRUE(f.append(b));
            for (const std::string& l : lines_of(f))
                if (l != "refused") lines.push_back(l);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "RECDGRAM|8|17|1|2|4|2|3|F00102\n");
    }
    {
        SCOPED_TRACE("a length past the buffer, a full buffer of noise, then a datagram");
        edpcodec::Framer f;
        ASSERT_TRUE(f.append(Bytes{0xFF, 0xFF, 0x45, 2}));
        lines_of(f);
        ASSERT_TRUE(f.append(Bytes(f.room(), 0x11)));
        EXPECT_TRUE(lines_of(f).empty());
        // Fed as a listener receives: never more than the room left.
        const Bytes b = datagram(message(4, 2, 18, ""));
        std::vector<std::string> lines;
        for (size_t at = 0; at < b.size();) {
            ASSERT_GT(f.room(), 0u) << "a receive can always go on";
            const size_t n = std::min(f.room(), b.size() - at);
            ASSERT_TRUE(f.append(std::span(b).subspan(at, n)));
            at += n;
            for (const std::string& l : lines_of(f)) lines.push_back(l);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"RECDGRAM|8|18|1|2|4|2|0|\n"}));
    }
    edpcodec::Framer f;
    EXPECT_FALSE(f.append(Bytes(edpcodec::kAssemblyBytes + 1, 0)));
}

}  // namespace
