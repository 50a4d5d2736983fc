// The MondoT frames in both forms, the SET table, the classification of the
// central's statuses, the framers of both links, the rings and the payload
// converters, by tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TUTONDOMondoTModules.h"
#include "TUTONDOMondoTutil.h"
#include "mondot_codec.h"

namespace mondotcodectest {

using mondot::Link;
using Outcome = mondot::SetPlan::Outcome;

// The view of a literal ends before its terminating zero, so no stray byte follows the frame.
std::vector<uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }
std::string chars(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }
// Taking ints lets a row mix numbers and characters such as '#' without narrowing errors; each one
// is cast to a byte.
std::vector<uint8_t> net(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}
// A span has no equality operator, so its bytes are copied into a vector that EXPECT_EQ can
// compare and print.
std::vector<uint8_t> vec(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

// Each row is planned twice, once for each link, because the two forms can differ in frame, in
// queue zone and in what follows the frame.
TEST(MondotSetTable, EveryRowInBothForms) {
    struct Case {
        // The zone and payload are the values passed to plan_set; the frames beside them show what
        // it makes of them.
        int command, zone, payload;
        std::string serial;                 // "" when nothing is queued
        std::vector<uint8_t> network;
        int serial_queue, network_queue;
        std::string follow_up;              // the serial status read behind it, "" none
    };
    // Levels arrive as 0 to 100 and are scaled to the central's steps: for command 15, 100 becomes
    // 80 and 50 becomes 40; for 16, 50 becomes 15; for 18, 100 becomes 12. Command 19 passes its
    // value unscaled. Commands 25, 57 and 92 write 0 as the zone but stay in the queue of zone 3.
    // For command 20 the serial zone 130 becomes 102 in queue 2, while the network keeps 130; zone
    // 7 stays 7 on the serial line and becomes 6 on the network.
    const Case cases[] = {
        {1, 3, 0, "w001,003,000\r", net({1, 3, 0}), 3, 3, "w050,003,000\r"},
        {24, 3, 0, "w024,003,000\r", net({24, 3, 0}), 3, 3, "w050,003,000\r"},
        {5, 3, 0, "w005,003,000\r", net({5, 3, 0}), 3, 3, "w051,003,000\r"},
        {8, 3, 0, "w008,003,000\r", net({8, 3, 0}), 3, 3, "w055,003,000\r"},
        {9, 3, 0, "w009,003,000\r", net({9, 3, 0}), 3, 3, "w054,003,000\r"},
        {12, 3, 0, "w012,003,000\r", net({12, 3, 0}), 3, 3, "w053,003,000\r"},
        {13, 3, 0, "w013,003,000\r", net({13, 3, 0}), 3, 3, "w052,003,000\r"},
        {52, 3, 0, "w052,003,000\r", net({52, 3, 0}), 3, 3, ""},
        {15, 3, 100, "w015,003,080\r", net({15, 3, 80}), 3, 3, "w051,003,000\r"},
        {15, 3, 50, "w015,003,040\r", net({15, 3, 40}), 3, 3, "w051,003,000\r"},
        {16, 3, 100, "w016,003,030\r", net({16, 3, 30}), 3, 3, "w055,003,000\r"},
        {16, 3, 50, "w016,003,015\r", net({16, 3, 15}), 3, 3, "w055,003,000\r"},
        {17, 3, 100, "w017,003,030\r", net({17, 3, 30}), 3, 3, "w054,003,000\r"},
        {18, 3, 100, "w018,003,012\r", net({18, 3, 12}), 3, 3, "w053,003,000\r"},
        {19, 3, 8, "w019,003,008\r", net({19, 3, 8}), 3, 3, "w052,003,000\r"},
        {20, 130, 5, "w020,102,001\r", net({20, 130, 5}), 2, 1, ""},
        {20, 7, 5, "w020,007,001\r", net({20, 6, 5}), 7, 1, ""},
        {25, 3, 0, "w025,000,000\r", net({25, 0, 0}), 3, 3, ""},
        {57, 3, 0, "w057,000,000\r", net({57, 0, 0}), 3, 3, ""},
        {92, 3, 0, "w092,000,000\r", net({92, 0, 0}), 3, 3, ""},
        {27, 3, 1, "w027,003,001\r", net({27, 3, 1}), 3, 3, "w050,003,000\r"},
        {90, 3, 0, "w090,170,170\r", net({90, 150, 150}), 3, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " zone " << c.zone << " payload " << c.payload);
        const mondot::SetPlan serial = mondot::plan_set(c.command, c.zone, c.payload, Link::Serial);
        // An ASSERT ends the whole test, so a row with another outcome leaves the later rows
        // unchecked; the trace above names the row.
        ASSERT_EQ(serial.outcome, Outcome::Queue);
        EXPECT_FALSE(serial.range);
        EXPECT_EQ(chars(serial.frame.view()), c.serial);
        EXPECT_EQ(serial.queue_zone, c.serial_queue);
        EXPECT_EQ(serial.follow_up ? chars(serial.follow_up->view()) : "", c.follow_up);
        // The refresh flag is separate from the follow-up read: commands 20 and 52 have no
        // follow-up and still ask for a refresh on the serial line.
        const bool refresh = !(c.command == 25 || c.command == 57 || c.command == 90 || c.command == 92);
        EXPECT_EQ(serial.refresh, refresh);

        const mondot::SetPlan network = mondot::plan_set(c.command, c.zone, c.payload, Link::Network);
        ASSERT_EQ(network.outcome, Outcome::Queue);
        EXPECT_EQ(vec(network.frame.view()), c.network);
        EXPECT_EQ(network.queue_zone, c.network_queue);
        EXPECT_FALSE(network.follow_up) << "follow-up reads are for the serial line only";
        EXPECT_FALSE(network.refresh);
    }
}

// The range error and the outcome are checked apart, since one doesn't decide the other: a value
// out of range may still be queued, and a frame may be unwritable with no range error at all.
TEST(MondotSetTable, RangesRefusalsAndFieldsTooWide) {
    struct Case {
        int command, zone, payload;
        Link link;
        Outcome outcome;
        std::string range;  // "label low..high" of the range error, "" none
        bool video = false;
    };
    // What makes a frame unwritable depends on the link. Zone 100 has three digits, too many for
    // the serial form, but fits the network's single byte. Payload 121 of command 20 is reported
    // and queued on the serial line, while 300 exceeds a byte on the network. For command 19 a
    // value out of range queues nothing, and 105 has its range marked as video where 9 does not.
    const Case cases[] = {
        {19, 3, 9, Link::Serial, Outcome::NothingQueued, "program 0..8"},
        {19, 3, 105, Link::Network, Outcome::NothingQueued, "program 0..8", true},
        {15, 3, 101, Link::Serial, Outcome::Queue, "volume 0..100"},  // 80.8: still two digits
        {15, 3, -5, Link::Serial, Outcome::Unwritable, "volume 0..100"},
        {20, 3, 121, Link::Serial, Outcome::Queue, "command 1..120"},
        {20, 3, 300, Link::Network, Outcome::Unwritable, "command 1..120"},
        {27, 3, 2, Link::Serial, Outcome::Queue, "Loud 0..1"},
        {15, 100, 50, Link::Serial, Outcome::Unwritable, ""},
        {15, 100, 50, Link::Network, Outcome::Queue, ""},
        {20, 110, 5, Link::Serial, Outcome::Unwritable, ""},  // 1..128 keeps two digits
        {20, 0, 5, Link::Network, Outcome::Unwritable, ""},   // Z - 1 is no byte
        {49, 3, 0, Link::Serial, Outcome::NotInTable, ""},
        {28, 3, 0, Link::Network, Outcome::NotInTable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " zone " << c.zone << " payload " << c.payload);
        const mondot::SetPlan plan = mondot::plan_set(c.command, c.zone, c.payload, c.link);
        EXPECT_EQ(plan.outcome, c.outcome);
        // The optional range is flattened to one string, so a missing range compares as "" and a
        // wrong label or limit shows up in the failure text.
        const std::string range = plan.range ? std::string(plan.range->label) + " " + std::to_string(plan.range->low) +
                                                   ".." + std::to_string(plan.range->high)
                                             : "";
        EXPECT_EQ(range, c.range);
        // The test for a range comes first, so a plan without one counts as not video and nothing
        // absent is read.
        EXPECT_EQ(plan.range && plan.range->video, c.video);
    }
}

// These builders give back an optional frame. The accepted calls are dereferenced at once, so an
// empty result there would be undefined behaviour and not a neat test failure.
TEST(MondotFrames, StatusReadsAndPolls) {
    EXPECT_EQ(chars(mondot::status_read(53, 7, Link::Serial)->view()), "w053,007,000\r");
    EXPECT_EQ(vec(mondot::status_read(53, 7, Link::Network)->view()), net({53, 7, 0}));
    EXPECT_EQ(chars(mondot::zone_poll(12, Link::Serial)->view()), "w050,012,005\r");
    EXPECT_EQ(vec(mondot::zone_poll(12, Link::Network)->view()), net({50, 12, 5}));
    // Source_Number is zero-based; the serial form counts from 1.
    EXPECT_EQ(chars(mondot::supersource_poll(0, Link::Serial)->view()), "w062,001,000\r");
    EXPECT_EQ(vec(mondot::supersource_poll(0, Link::Network)->view()), net({62, 0, 0}));
    // A number too wide for its link gives no frame instead of a cut one: 100 needs a third digit
    // on the serial line, and 256 doesn't fit a byte on the network.
    EXPECT_FALSE(mondot::zone_poll(100, Link::Serial));
    EXPECT_FALSE(mondot::status_read(50, 256, Link::Network));
}

// A status has three possible ends: a name to forward it under, a refusal with the checked value
// and its range, or neither, when it is passed over without a refusal.
TEST(MondotClassification, NamesAndRanges) {
    struct Case {
        int command, number, value;
        Link link;
        std::string name;     // "" not forwarded
        std::string refused;  // "zone volume 81 0..80"
    };
    // Most limits are tried on the edge and one past it, such as 80 and 81 for volume or 232 and
    // 233 for program. Several commands share a name and its limits: 5, 15 and 51 all go by the
    // volume rules. Command 20 counts zones from 0 to 176 instead of 1 to 48. Command 62 is known
    // on the network alone, with sources 0 to 3; on the serial line it gets neither a name nor a
    // refusal.
    const Case cases[] = {
        {50, 1, 255, Link::Serial, "GENERALSTATUSRESPONSE", ""},
        {27, 48, 0, Link::Network, "GENERALSTATUSRESPONSE", ""},
        {50, 49, 0, Link::Serial, "", "zone number 49 1..48"},
        {5, 0, 10, Link::Serial, "", "zone number 0 1..48"},
        {15, 3, 80, Link::Serial, "VOLUMESTATUSRESPONSE", ""},
        {51, 3, 81, Link::Network, "", "zone volume 81 0..80"},
        {16, 3, 31, Link::Serial, "", "zone low 31 0..30"},
        {54, 3, 30, Link::Serial, "HIGHSTATUSRESPONSE", ""},
        {12, 3, 13, Link::Serial, "", "zone balance 13 0..12"},
        {52, 3, 232, Link::Serial, "PROGRAMSTATUSRESPONSE", ""},
        {14, 3, 233, Link::Serial, "", "zone program 233 0..232"},
        {20, 0, 1, Link::Serial, "SUFTIFSTATUSRESPONSE", ""},
        {20, 177, 1, Link::Serial, "", "zone number 177 0..176"},
        {20, 176, 11, Link::Network, "", "zone suf/tif command 11 1..10"},
        {62, 3, 82, Link::Network, "SUPERSOURCESTATUSRESPONSE", ""},
        {62, 4, 82, Link::Network, "", "source number 4 0..3"},
        {62, 0, 82, Link::Serial, "", ""},
        {99, 3, 0, Link::Network, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " number " << c.number << " value " << c.value);
        // The status is filled by hand, so the decoders play no part and values they would not
        // readily give can be tried.
        mondot::Status s;
        s.command = c.command;
        s.number = c.number;
        s.value = c.value;
        const mondot::Class got = mondot::classify(s, c.link);
        EXPECT_EQ(got.name, c.name);
        // The refusal text, the checked value and both limits are joined, so the row also proves
        // which field was refused: number 49 and volume 81 differ in their label.
        const std::string refused = got.refused.empty()
                                        ? ""
                                        : std::string(got.refused) + " " + std::to_string(got.checked) + " " +
                                              std::to_string(got.low) + ".." + std::to_string(got.high);
        EXPECT_EQ(refused, c.refused);
    }
}

// The reader keeps unfinished bytes between calls to feed(), so what matters is the sequence of
// reads and not each one by itself.
TEST(MondotSerialReader, FramesFromTheLine) {
    const std::string general = "!S,050,003,005,038,040,003,006,015,015\r\n";
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> frames;  // all frames, over every read
    };
    // A frame keeps its two closing bytes, in the order they came. In the last row CR and LF
    // arrive in separate reads, and the frame must wait for the second. The "!E" line yields no
    // frame.
    const Case cases[] = {
        {{general}, {general}},
        {{"!S,051,003,000,0", "40\r\n"}, {"!S,051,003,000,040\r\n"}},   // split over two reads
        {{"noise!S,051,003,000,040\n\r"}, {"!S,051,003,000,040\n\r"}},  // LF CR, noise dropped
        {{"!S,051,003,000,040\r\n!S,052,003,000,001\r\n"}, {"!S,051,003,000,040\r\n", "!S,052,003,000,001\r\n"}},
        {{"!E,001\r\n"}, {}},
        {{"!", "S,051,003,000,040\r", "\n"}, {"!S,051,003,000,040\r\n"}},
    };
    for (const Case& c : cases) {
        // Each row has its own reader, so bytes held from one row can't reach the next.
        mondot::SerialReader reader;
        std::vector<std::string> got;
        for (const std::string& read : c.reads)
            for (const auto& f : reader.feed(ascii(read)).frames) got.push_back(chars(f));
        EXPECT_EQ(got, c.frames) << c.reads.front();
    }
    mondot::SerialReader reader;
    // 4000 bytes without a frame are held; 97 more would make 4097, which overflows. The reader
    // then holds nothing, so it can start afresh on the next bytes.
    EXPECT_FALSE(reader.feed(std::vector<uint8_t>(4000, 'x')).overflow);
    EXPECT_TRUE(reader.feed(std::vector<uint8_t>(97, 'x')).overflow);
    EXPECT_EQ(reader.held(), 0u);
}

TEST(MondotSerialReader, DecodesFieldsModulo256) {
    // The third field, 005, announces five extras behind the value 038. The line puts the value
    // and the extras together as one comma-separated payload.
    const auto general = mondot::decode_serial(ascii("!S,050,003,005,038,040,003,006,015,015\r\n"));
    ASSERT_TRUE(general);
    EXPECT_EQ(mondot::listener_line(mondot::classify(*general, Link::Serial).name, *general),
              "RECDGRAM|GENERALSTATUSRESPONSE|50|3|5|38,40,3,6,15,15\n");
    const auto wrapped = mondot::decode_serial(ascii("!S,300,003,000,040\r\n"));
    ASSERT_TRUE(wrapped);
    // A field is cut to a byte: 300 - 256 = 44. The frame still decodes, and refusing an unknown
    // command is left to classify().
    EXPECT_EQ(wrapped->command, 44);
    EXPECT_FALSE(mondot::decode_serial(ascii("!S;051,003,000,040\r\n"))) << "a comma missing";
    EXPECT_FALSE(mondot::decode_serial(ascii("!S,051,003\r\n"))) << "too short for its fields";
    EXPECT_FALSE(mondot::decode_serial(ascii("!S,050,003,005,038\r\n"))) << "five extras announced, none there";
}

// Network frames have no closing bytes. The framer finds the fourth byte, '#' or '!' for an error
// report, and takes the three bytes before it as the start.
TEST(MondotNetworkFramer, FramesByTheirMarker) {
    struct Case {
        std::vector<std::vector<uint8_t>> datagrams;
        std::vector<std::vector<uint8_t>> frames;
        std::vector<bool> errors;
    };
    const Case cases[] = {
        {{net({51, 3, 1, '#', 40})}, {net({51, 3, 1, '#', 40})}, {false}},
        {{net({51, 3, 1, '!', 9})}, {net({51, 3, 1, '!', 9})}, {true}},
        // Without a marker the bytes wait; the frame starts 3 bytes before the
        // later marker, and older bytes go with it.
        {{net({7, 7}), net({51, 3, 1, '#', 40})}, {net({51, 3, 1, '#', 40})}, {false}},
        // A marker too near the start is dropped with what precedes it.
        {{net({1, '#', 51, 3, 1, '#', 40})}, {net({51, 3, 1, '#', 40})}, {false}},
    };
    for (const Case& c : cases) {
        // One framer serves all datagrams of a row, since the waiting bytes of the third row must
        // survive from the first datagram to the second.
        mondot::NetworkFramer framer;
        std::vector<std::vector<uint8_t>> frames;
        std::vector<bool> errors;
        for (const auto& d : c.datagrams)
            for (const auto& f : framer.feed(d).frames) {
                frames.push_back(f.frame);
                errors.push_back(f.error_report);
            }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(errors, c.errors);
        // Nothing may stay behind once a frame is out, or old bytes would be joined to the next
        // datagram.
        EXPECT_EQ(framer.held(), 0u);
    }
    mondot::NetworkFramer framer;
    // The value 1 is no marker, so all 1024 bytes wait in the framer, filling it without overflow;
    // the single byte after them is too many.
    EXPECT_FALSE(framer.feed(std::vector<uint8_t>(1024, 1)).overflow);
    EXPECT_TRUE(framer.feed(net({1})).overflow);
}

TEST(MondotNetworkFramer, DecodesGeneralStatusAndSourceTexts) {
    // The value 38 and the five extras follow the marker as plain bytes and give the same line as
    // the serial frame of this status.
    const mondot::Status general = mondot::decode_network(net({50, 3, 5, '#', 38, 40, 3, 6, 15, 15}));
    EXPECT_EQ(mondot::listener_line("GENERALSTATUSRESPONSE", general),
              "RECDGRAM|GENERALSTATUSRESPONSE|50|3|5|38,40,3,6,15,15\n");
    struct Case {
        std::string raw, cleaned;
    };
    // Quote, bar and newline become blanks. The last two would otherwise break the line sent to
    // the pipe, where a bar parts the fields and a newline ends it. A zero byte ends the text, and
    // at most 127 characters are kept. A name of blanks alone becomes one blank, not an empty
    // text.
    const Case cases[] = {
        {"Radio~One  ", "Radio One"},
        {"Jazz\t", "Jazz "},  // blanks trimmed before tabs become blanks
        {"It's|A\nB", "It s A B"},
        {"   ", " "},
        {std::string("Cut\0here", 8), "Cut"},
        {std::string(200, 'x'), std::string(127, 'x')},
    };
    for (const Case& c : cases) {
        // The four bytes are command, number, third field and marker; the name starts right behind
        // them.
        std::vector<uint8_t> frame = net({62, 1, 0, '#'});
        frame.insert(frame.end(), c.raw.begin(), c.raw.end());
        const mondot::Status s = mondot::decode_network(frame);
        EXPECT_EQ(s.text, c.cleaned) << c.raw;
    }
    // A frame with no name at all also gives one blank, the same as a name of nothing but blanks.
    EXPECT_EQ(mondot::decode_network(net({62, 0, 0, '#'})).text, " ");
}

// These helpers take one complete frame through decoding and classification to the finished line.
// An empty string means there is nothing to write to the pipe.
TEST(MondotListenerLines, BothListenersForwardOrDrop) {
    EXPECT_EQ(mondot_serial_listener_line(ascii("!S,051,003,000,040\r\n")), "RECDGRAM|VOLUMESTATUSRESPONSE|51|3|0|40\n");
    EXPECT_EQ(mondot_serial_listener_line(ascii("!S,005,000,000,040\r\n")), "") << "zone 0";
    EXPECT_EQ(mondot_serial_listener_line(ascii("!S,062,001,000,082\r\n")), "") << "sources only over the network";
    // The first member is the framer's error flag. With true, as in the last case, the frame is
    // dropped although its zone and command would pass.
    EXPECT_EQ(mondot_network_listener_line({false, net({62, 2, 0, '#', 'F', 'M', ' '})}),
              "RECDGRAM|SUPERSOURCESTATUSRESPONSE|62|2|0|FM\n");
    EXPECT_EQ(mondot_network_listener_line({true, net({50, 2, 0, '!', 1})}), "");
}

// The ring takes 59 frames and refuses the 60th with -1. Its dequeue is told the link by the last
// argument: 0 goes with the 13-byte buffer of the serial form, 1 with the 3-byte buffer of the
// network form.
TEST(MondotRings, FiftyNineFramesAndTheLinkLength) {
    t_tutondozonequeue ring(tutondo::kRingSlots);
    const uint8_t frame[13] = {'w', '0', '5', '0', ',', '0', '0', '3', ',', '0', '0', '0', '\r'};
    // Each round puts in 59 + 1 frames and takes out 1 + 59, so the ring is empty again when the
    // next round or the checks below begin.
    for (int round = 0; round < 2; ++round) {  // the second round after the indexes wrapped
        for (int i = 0; i < 59; ++i) ASSERT_EQ(tutondomondotqueue_enqueueelement(ring, frame, 13), 0) << i;
        EXPECT_EQ(tutondomondotqueue_enqueueelement(ring, frame, 13), -1);
        uint8_t out[13] = {};
        ASSERT_EQ(tutondomondotqueue_dequeueelement(ring, out, 0), 0);
        EXPECT_EQ(tutondomondotqueue_enqueueelement(ring, frame, 3), 0) << "one taken, one more fits";
        for (int i = 0; i < 59; ++i) ASSERT_EQ(tutondomondotqueue_dequeueelement(ring, out, 0), 0);
    }
    uint8_t untouched[13];
    // The fill pattern shows that a dequeue from an empty ring returns -1 without writing to the
    // caller's buffer.
    std::fill(std::begin(untouched), std::end(untouched), 0xAA);
    EXPECT_EQ(tutondomondotqueue_dequeueelement(ring, untouched, 1), -1);
    EXPECT_EQ(untouched[0], 0xAA);
    // The temporary vector is gone when this statement ends, so the ring must have copied the
    // three bytes for the dequeue below to find them.
    ASSERT_EQ(tutondomondotqueue_enqueueelement(ring, net({15, 3, 40}).data(), 3), 0);
    uint8_t three[3] = {};
    ASSERT_EQ(tutondomondotqueue_dequeueelement(ring, three, 1), 0);
    EXPECT_EQ(vec(three), net({15, 3, 40}));
}

TEST(MondotConverters, GeneralStatusAndSingleValues) {
    // Every output starts at -1, a value outside the expected results, so a field the converter
    // didn't set can be told from one set to 0.
    int standby = -1, mute = -1, sleep = -1, loud = -1, volume = -1, program = -1, balance = -1, high = -1, low = -1;
    // The first number holds the flags: 38 is 32 + 4 + 2 and gives standby, mute and loud, but not
    // sleep. The others are volume 40, program 3, balance 6, high 15 and low 15, in that order.
    ASSERT_EQ(converttutondomondotpayloadasgeneralstatus("38,40,3,6,15,15", standby, mute, sleep, loud, volume,
                                                         program, balance, high, low),
              0);
    EXPECT_EQ((std::vector<int>{standby, mute, sleep, loud, volume, program, balance, high, low}),
              (std::vector<int>{1, 1, 0, 1, 40, 3, 6, 15, 15}));
    standby = mute = sleep = loud = volume = program = balance = high = low = -1;
    // A status without extras is accepted: the flags are set from 2, which gives standby alone,
    // and the five levels keep their -1.
    ASSERT_EQ(converttutondomondotpayloadasgeneralstatus("2", standby, mute, sleep, loud, volume, program, balance,
                                                         high, low),
              0);
    EXPECT_EQ((std::vector<int>{standby, mute, sleep, loud, volume, program, balance, high, low}),
              (std::vector<int>{1, 0, 0, 0, -1, -1, -1, -1, -1}));
    // One malformed field, "4x", makes the conversion fail as a whole, although the flags before
    // it are readable.
    EXPECT_EQ(converttutondomondotpayloadasgeneralstatus("2,4x", standby, mute, sleep, loud, volume, program, balance,
                                                         high, low),
              -1);

    struct Case {
        int (*convert)(const std::string&, int&);
        std::string payload;
        int result, value;
    };
    // Each limit has a value that passes or one just beyond it that fails. Program is the odd one:
    // 232 comes out as 8, while 9 is refused. A blank inside a number, as in "1 2", is refused
    // too.
    const Case cases[] = {
        {converttutondomondotpayloadasvolume, "80", 0, 80},    {converttutondomondotpayloadasvolume, "81", -1, -1},
        {converttutondomondotpayloadasprogram, "232", 0, 8},   {converttutondomondotpayloadasprogram, "9", -1, -1},
        {converttutondomondotpayloadashigh, "30", 0, 30},      {converttutondomondotpayloadaslow, "31", -1, -1},
        {converttutondomondotpayloadasbalance, "12", 0, 12},   {converttutondomondotpayloadasbalance, "1 2", -1, -1},
    };
    for (const Case& c : cases) {
        int value = -1;
        EXPECT_EQ(c.convert(c.payload, value), c.result) << c.payload;
        // After a refusal the output must still be -1, so a caller's earlier value isn't
        // overwritten by a bad payload.
        EXPECT_EQ(value, c.value) << c.payload;
    }
}

// The factors for 30 and 12 lie slightly above the exact ratio: 30 * 3.334 = 100.02, while 30 *
// 3.333 = 99.99 would drop to 99 if the fraction were cut. The middle value stays right as well:
// 15 * 3.334 = 50.01 gives 50.
TEST(MondotScaling, TopValuesGiveAHundred) {
    EXPECT_EQ(mondot::scaled_for_core(80, 1.25), 100);
    EXPECT_EQ(mondot::scaled_for_core(30, 3.334), 100);
    EXPECT_EQ(mondot::scaled_for_core(12, 8.334), 100);
    EXPECT_EQ(mondot::scaled_for_core(15, 3.334), 50);
}

}  // namespace mondotcodectest
