// The HESA NX protocol by its own examples: frames built and split, the
// checksum, escaping both ways, the listeners' unescaping framer, the area
// management payloads, the status decoders; and the three message lists with
// the four polling phases as step functions of the gateway's idle tick.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "HESANXGatewayutil.h"
#include "HESANXutil.h"
#include "hesanx_codec.h"
#include "logging.h"
#include "testsupport.h"

using namespace hnxcodec;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- Frames --------------------------------------------------------------------------------------

TEST(HesanxCodec, FramesOfTheSentNumbers) {
    struct Case {
        uint8_t number;
        std::string_view payload;
        Bytes frame;  // empty: not built
    };
    const Case cases[] = {
        {kZoneRequest, "3", {0x7E, 0x02, 0x24, 0x03, 0x29, 0x51}},
        {kSystemRequest, "", {0x7E, 0x01, 0x28, 0x29, 0x2A}},
        // A checksum byte 0x7E stays plain in the built frame.
        {kZoneBypass, "61", {0x7E, 0x02, 0x3F, 0x3D, 0x7E, 0xC1}},
        {kZoneRequest, "259", {0x7E, 0x02, 0x24, 0x03, 0x29, 0x51}},  // one byte: 259 keeps its low byte
        {kArea, "0401", {0x7E, 0x03, 0x3E, 0x04, 0x01, 0x46, 0xCF}},
        {kPositiveAck, "", {0x7E, 0x01, 0x1D, 0x1E, 0x1F}},
        {0x41, "1", {}},
        {kZoneStatus, "1", {}},  // a number the gateway reads, never sends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.number));
        const Built built = build_frame(c.number, c.payload);
        EXPECT_EQ(built.ok, !c.frame.empty());
        EXPECT_EQ(built.frame, c.frame);
        int length = -1;
        Bytes named;
        EXPECT_EQ(buildhesanxdatagram(c.number, c.payload, length, named), c.frame.empty() ? -1 : 0);
        EXPECT_EQ(length, static_cast<int>(c.frame.size()));
    }
    // Every sent frame is L + 4 bytes and splits back into its number.
    for (const Sent& s : kSent) {
        const Built built = build_frame(s.number, "00000000000000");
        ASSERT_EQ(built.frame.size(), size_t{s.length} + 4);
        const Split back = split(built.frame);
        EXPECT_EQ(back.fault, SplitFault::None);
        EXPECT_EQ(back.number, s.number);
    }
    const Bytes frame = {0x7E, 0x02, 0x24, 0x03, 0x29, 0x51};
    EXPECT_EQ(hesanx_outgoing_checksum(frame), (std::array<uint8_t, 2>{0x29, 0x51}));
}

TEST(HesanxCodec, SplitChecksTheFrame) {
    struct Case {
        Bytes frame;
        SplitFault fault;
        int number;
        bool ack;
        std::string payloadlen, payload;
    };
    const Case cases[] = {
        {{0x7E, 0x01, 0x28, 0x29, 0x2A}, SplitFault::None, 0x28, false, "1", ""},
        // Bit 7 of the message byte asks for an acknowledgement.
        {{0x7E, 0x02, 0x84, 0x05, 0x8B, 0x14}, SplitFault::None, 4, true, "2", "05"},
        {{0x7E, 0x02, 0x24, 0x03, 0x29, 0x52}, SplitFault::Checksum, 0x24, false, "", ""},
        {{0x7E, 0x02, 0x84, 0x05, 0x14, 0x8B}, SplitFault::Checksum, 4, true, "", ""},  // sums swapped
        {{0x7E, 0x05, 0x24, 0x03}, SplitFault::Truncated, 0, false, "", ""},
        {{0x7E, 0x00, 0x00, 0x00}, SplitFault::Truncated, 0, false, "", ""},
        {{0x7F, 0x01, 0x28, 0x29, 0x2A}, SplitFault::NoStart, 0, false, "", ""},
        {{}, SplitFault::Empty, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_hex(c.frame));
        const Split s = split(c.frame);
        EXPECT_EQ(s.fault, c.fault);
        EXPECT_EQ(s.number, c.number);
        EXPECT_EQ(s.ack, c.ack);
        EXPECT_EQ(s.payloadlen, c.payloadlen);
        EXPECT_EQ(s.payload, c.payload);
    }
    ghvra_log_level = 3;
    uint8_t number = 0;
    bool ack = false;
    std::string length, payload;
    const std::string out = hvratest::capture_stdout([&] {
        EXPECT_EQ(buildinfosfromhesanxdatagram(cases[2].frame, number, ack, length, payload), -1);
    });
    EXPECT_NE(out.find("HESANXutil->buildinfosfromhesanxdatagram error: checksum check failed! [datagram info 36]"),
              std::string::npos)
        << out;
}

TEST(HesanxCodec, EscapingBothWays) {
    const Bytes frame = {0x7E, 0x02, 0x3F, 0x3D, 0x7E, 0xC1};
    const Bytes escaped = {0x7E, 0x02, 0x3F, 0x3D, 0x7D, 0x5E, 0xC1};
    EXPECT_EQ(escape(frame), escaped) << "only the start byte stays plain";
    EXPECT_EQ(strip_escapes(escaped), frame);
    const Bytes with_escape = {0x7E, 0x03, 0x7D, 0x7E, 0x7D};
    const Bytes escaped_twice = {0x7E, 0x03, 0x7D, 0x5D, 0x7D, 0x5E, 0x7D, 0x5D};
    EXPECT_EQ(escape(with_escape), escaped_twice);
    EXPECT_EQ(strip_escapes(escaped_twice), with_escape);
    EXPECT_EQ(count_escapes(escaped_twice), 3u);
    // The longest frame the speaker builds, every byte after the start escaped, needs twice its room.
    const Bytes worst(kLongestSent, 0x7D);
    EXPECT_EQ(escape(worst).size(), 2 * kLongestSent);
}

// ---- The listeners' framer ------------------------------------------------------------------------

TEST(HesanxFramer, UnescapesAcrossReadsAndKeepsWhatFollows) {
    Framer framer(1024, 256);
    // The checksum byte 0x7E comes escaped, its escape byte ending a read.
    auto fed = framer.feed(Bytes{0x7E, 0x02, 0x3F, 0x3D, 0x7D});
    EXPECT_TRUE(fed.frames.empty());
    fed = framer.feed(Bytes{0x5E, 0xC1, 0x7E, 0x01});
    ASSERT_EQ(fed.frames.size(), 1u);
    EXPECT_EQ(fed.frames[0], (Bytes{0x7E, 0x02, 0x3F, 0x3D, 0x7E, 0xC1})) << "an escaped 7E starts no frame";
    EXPECT_EQ(framer.fill(), 2u) << "the next frame's start is kept";
    fed = framer.feed(Bytes{0x28, 0x29});
    EXPECT_TRUE(fed.frames.empty());
    EXPECT_TRUE(fed.incomplete);
    fed = framer.feed(Bytes{0x2A, 0x55, 0x7E, 0x02, 0x84, 0x05, 0x8B, 0x14});
    ASSERT_EQ(fed.frames.size(), 2u);
    EXPECT_EQ(fed.frames[0], (Bytes{0x7E, 0x01, 0x28, 0x29, 0x2A}));
    EXPECT_EQ(fed.frames[1], (Bytes{0x7E, 0x02, 0x84, 0x05, 0x8B, 0x14})) << "a byte between frames is dropped";
    EXPECT_EQ(framer.fill(), 0u);
    // 7D 5D is a 7D.
    fed = framer.feed(Bytes{0x7E, 0x02, 0x04, 0x7D, 0x5D});
    EXPECT_EQ(framer.fill(), 4u);
}

TEST(HesanxFramer, ABadFrameGivesUpOnlyItsStart) {
    Framer framer(1024, 256);
    // A frame cut short by the next frame's start: its length takes in the next frame's bytes.
    const auto fed = framer.feed(Bytes{0x7E, 0x05, 0x24, 0x7E, 0x01, 0x28, 0x29, 0x2A, 0x00});
    ASSERT_EQ(fed.frames.size(), 2u);
    EXPECT_EQ(split(fed.frames[0]).fault, SplitFault::Checksum);
    EXPECT_EQ(fed.frames[1], (Bytes{0x7E, 0x01, 0x28, 0x29, 0x2A}));
}

TEST(HesanxFramer, RoomAndFrameStartsAreBounded) {
    Framer framer(16, 4);
    EXPECT_EQ(framer.feed(Bytes(3, 0x00)).frames.size(), 0u);
    EXPECT_EQ(framer.fill(), 0u) << "bytes before any frame start are not held";
    const Bytes waiting = {0x7E, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(framer.feed(waiting).incomplete);
    EXPECT_TRUE(framer.feed(Bytes(7, 0x00)).overflow);
    EXPECT_EQ(framer.fill(), 10u) << "nothing of an overflowing read is taken";
    framer.clear();
    EXPECT_FALSE(framer.feed(Bytes{0x7E, 0x7E, 0x7E, 0x7E}).too_many);
    framer.clear();
    EXPECT_TRUE(framer.feed(Bytes{0x7E, 0x7E, 0x7E, 0x7E, 0x7E}).too_many);
}

// ---- Area management payloads ---------------------------------------------------------------------

TEST(HesanxCodec, AreaManagementPayloads) {
    struct Case {
        std::string_view command, code;
        int area;
        uint8_t function;
        AreaFault fault;
        Bytes payload;
    };
    const Case cases[] = {
        {"3E", "", 0, 4, AreaFault::None, {0x04, 0x01}},
        {"3E", "", 8, 4, AreaFault::None, {0x04, 0x00}},  // area 8 has no bit of its own
        {"3e", "", 7, 4, AreaFault::None, {0x04, 0x80}},
        {"3E", "", 9, 4, AreaFault::Area, {}},
        {"3D", "12", 1, 2, AreaFault::None, {0x02, 0x02, 0x0C}},
        {"3D", "", 1, 2, AreaFault::Command, {}},
        {"3D", "12", 8, 2, AreaFault::None, {0x02, 0x00, 0x0C}},
        // Two characters a byte, the first in the low nibble; no third pair for four characters.
        {"3C", "1234", 2, 3, AreaFault::None, {0x21, 0x43, 0x00, 0x03, 0x04}},
        {"3C", "123456", 0, 3, AreaFault::None, {0x21, 0x43, 0x65, 0x03, 0x01}},
        {"3C", "12345", 0, 3, AreaFault::None, {0x21, 0x43, 0x05, 0x03, 0x01}},
        {"3C", "1234", 8, 3, AreaFault::Area, {}},
        {"3C", "", 1, 3, AreaFault::Command, {}},
        {"3C", "1234", -1, 3, AreaFault::Area, {}},
        {"3F", "1234", 1, 3, AreaFault::Command, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.code) + " " + std::to_string(c.area));
        const AreaPayload built = build_area_payload(c.code, c.area, c.command, c.function);
        EXPECT_EQ(built.fault, c.fault);
        EXPECT_EQ(built.bytes, c.payload);
    }
}

// ---- Status decoders ------------------------------------------------------------------------------

TEST(HesanxCodec, ZoneAndAreaBytes) {
    struct Case {
        bool zone;
        std::string_view payload;
        int index;
        uint8_t before;
        DecodeFault fault;
        uint8_t after;
    };
    const Case cases[] = {
        // Zone 5, byte 5 = 0x08 (bypassed): bits 0, 2, 3 cleared, 4-7 kept.
        {true, "05000000000800", 5, 0xFF, DecodeFault::None, 0xF2},
        {true, "05000000000100", 5, 0x00, DecodeFault::None, 0x01},
        {true, "05000000004001", 5, 0x00, DecodeFault::None, 0x0C},
        {true, "06000000000800", 5, 0x33, DecodeFault::None, 0x33},  // another zone's answer
        {true, "05", 5, 0x0F, DecodeFault::None, 0x00},              // missing bytes read as 0
        {true, "", 5, 0x0F, DecodeFault::Empty, 0x0F},
        {true, "05000000000800", 201, 0x00, DecodeFault::PlantBound, 0x00},
        {true, "C1000000000800", 193, 0x00, DecodeFault::PanelBound, 0x00},
        // Area: armed and away, armed and stay, night.
        {false, "00400000000000", 0, 0x00, DecodeFault::None, 0x21},
        {false, "00400004000000", 0, 0x00, DecodeFault::None, 0x05},
        {false, "00400000800000", 0, 0x00, DecodeFault::None, 0x41},
        {false, "02040108000004", 2, 0xFF, DecodeFault::None, 0x9A},
        {false, "09000000000000", 9, 0x00, DecodeFault::PanelBound, 0x00},
        // A digit that is not hex reads as 0: "G5" is area 5, as the gateway picks the entry.
        {false, "G5400000000000", 5, 0x00, DecodeFault::None, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payload) + " " + std::to_string(c.index));
        const Decoded d = c.zone ? decode_zone(c.payload, c.index, 0, 200, c.before)
                                 : decode_area(c.payload, c.index, 0, 9, c.before);
        EXPECT_EQ(d.fault, c.fault);
        EXPECT_EQ(d.status, c.after);
    }
    EXPECT_EQ(first_byte("G5400000000000"), 5);
    EXPECT_EQ(first_byte(""), -1);
}

TEST(HesanxCodec, WarningBits) {
    struct Case {
        std::string_view payload;
        int index;
        DecodeFault fault;
        uint8_t value;
    };
    const Case cases[] = {
        {"0001", 0, DecodeFault::None, 1},     // WARNINGNUM 1: bit 0 of byte 1
        {"00FE01", 0, DecodeFault::None, 0},
        {"00FE01", 8, DecodeFault::None, 1},   // bit 0 of byte 2
        {"000080", 15, DecodeFault::None, 1},
        {"00ZZ", 0, DecodeFault::NotHex, 0},
        {"00", 0, DecodeFault::NotHex, 0},
        {"", 0, DecodeFault::Empty, 0},
        {"0001", 89, DecodeFault::PanelBound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payload) + " " + std::to_string(c.index));
        const Decoded d = decode_warning(c.payload, c.index, 0, 100);
        EXPECT_EQ(d.fault, c.fault);
        EXPECT_EQ(d.status, c.value);
    }
}

// ---- The three lists and the polling phases ---------------------------------------------------

t_hesanxcommand request(uint8_t number, std::string payload, std::string source = "HESANXGW", int section = 7) {
    return {0, number, std::move(payload), std::move(source), section};
}
t_hesanxcommand message(uint8_t number, int section = 7) { return {0, number, "", "HESANXLISTENER", section}; }

struct Driven {
    t_hesanxlists lists = make_hesanxlists();
    bool zones = true;
    bool areas = true;
    int tick = 0;

    // One idle tick; a due poll is queued as the gateway queues it.
    t_hesanxlists::Tick step() {
        ++tick;
        const auto t = lists.idle_tick([this](size_t phase) {
            return phase == hnxg::kWarningPhase || (phase == hnxg::kZonePhase && zones) ||
                   (phase == hnxg::kAreaPhase && areas);
        });
        if (t.step == t_hesanxlists::Step::Poll) {
            const uint8_t number = t.phase == hnxg::kZonePhase   ? kZoneRequest
                                   : t.phase == hnxg::kAreaPhase ? kAreaRequest
                                                                 : kSystemRequest;
            lists.enqueue_polling(request(number, "0"));
        }
        return t;
    }
    int until(t_hesanxlists::Step wanted, int limit = 2000) {
        for (int i = 0; i < limit; ++i)
            if (step().step == wanted) return tick;
        return 0;
    }
};

TEST(HesanxLists, FirstPollIsAZoneQueuedOnThe118thIdleTickAndWrittenOnThe119th) {
    Driven d;
    EXPECT_EQ(d.until(t_hesanxlists::Step::Poll), 118);
    const auto sent = d.step();
    EXPECT_EQ(sent.step, t_hesanxlists::Step::Send);
    EXPECT_EQ(sent.record.Command, kZoneRequest);
    EXPECT_EQ(d.tick, 119);
    // The counters stand still while the request is awaited.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(d.step().step, t_hesanxlists::Step::Waiting);

    // Without zones and areas the system status comes first, on its 110th step (tick 437).
    Driven w;
    w.zones = w.areas = false;
    EXPECT_EQ(w.until(t_hesanxlists::Step::Poll), 437);
    EXPECT_EQ(w.step().record.Command, kSystemRequest);
    Driven a;
    a.zones = false;
    EXPECT_EQ(a.until(t_hesanxlists::Step::Poll), 279) << "the area counter steps on ticks 3, 7, 11 ...";
}

TEST(HesanxLists, AnswersMatchByNumberPlus0x20) {
    Driven d;
    d.lists.add_awaiting(request(kZoneRequest, "3"));
    d.lists.add_awaiting(request(kZoneRequest, "3"));  // awaited once
    d.lists.add_awaiting(request(kAreaWithNumber, "020200", "HESANXGWSOCKET"));
    d.lists.add_awaiting(request(kAreaWithCode, "2143000304", "HESANXGWSOCKET"));
    EXPECT_EQ(d.lists.awaiting(), 3u);
    EXPECT_FALSE(d.lists.take_answer(message(kZoneStatus, 8))) << "another section";
    const auto zone = d.lists.take_answer(message(kZoneStatus));
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->Payload, "3");
    // A positive acknowledgement answers 0x3D; nothing answers 0x3C (its key would be 0x1C).
    const auto ack = d.lists.take_answer(message(kPositiveAck));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Command, kAreaWithNumber);
    EXPECT_FALSE(d.lists.take_answer(message(kPositiveAck)));
    EXPECT_EQ(d.lists.awaiting(), 1u);
    // The 0x3C leaves with the wait.
    d.lists.message_handled();
    EXPECT_EQ(d.lists.awaiting(), 0u);

    // The same through the named operations.
    hesanxlist_addelement(d.lists, request(kAreaRequest, "1"));
    hesanxlist_addelement(d.lists, request(kAreaRequest, "2"));
    EXPECT_EQ(hesanxlist_getelement(d.lists, kAreaStatus, 7).Payload, "2") << "the newest first";
    EXPECT_EQ(hesanxlist_getelement(d.lists, kAreaStatus, 7).Payload, "1");
    const t_hesanxcommand none = hesanxlist_getelement(d.lists, kAreaStatus, 7);
    EXPECT_EQ((std::vector<int>{none.Gatewaytohesanx_Inx, none.CommunicationSectionId}), (std::vector<int>{-1, -1}));
    std::list<t_hesanxcommand> list;
    hesanxqueue_enqueueelement(list, request(kZoneRequest, "1"));
    hesanxqueue_enqueueelement(list, request(kAreaRequest, "1"));
    hesanxqueue_enqueueelement(list, request(kZoneRequest, "1"));
    t_hesanxcommand out;
    ASSERT_EQ(hesanxqueue_dequeueelement(list, &out), 0);
    EXPECT_EQ(out.Command, kZoneRequest);
    EXPECT_EQ(list.size(), 1u) << "the equal element went with it";
}

TEST(HesanxLists, TheBudgetCoversAnExchangeAt9600BaudAlsoAtTheDefaultTimeout) {
    // A request escaped at its longest and a system status of 88 warnings, escaped, 10 bits a byte.
    const double exchange_us = (2 * 10 + 2 * 17) * 10 * 1e6 / 9600;
    for (const long setting : {300L, 1L}) {
        const long pass = std::max(setting, hnxg::kPassFloorUs);
        EXPECT_GE(static_cast<double>(pass) * (gwskel::kSilenceBudgetTicks + 1), exchange_us) << setting;
    }
    EXPECT_EQ(hesanx_gateway_traits().timeout_floor_us, hnxg::kPassFloorUs);
}

}  // namespace
