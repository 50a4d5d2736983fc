// The HESA EVO protocol by its own examples: payloads and datagrams built,
// what the panel sends split and decoded, the listener's framing; and the
// three message lists with the polling phases as step functions of the
// gateway's idle tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "HESAEVOGatewayutil.h"
#include "HESAEVOutil.h"
#include "hesaevo_codec.h"
#include "logging.h"
#include "testsupport.h"

using namespace hevocodec;

namespace {

// A view made from a literal ends at its first NUL, so a datagram with a zero byte cannot be
// written this way. The carriage return is not added here either: a case that wants one spells it
// out in its text.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// ---- Payloads and datagrams ---------------------------------------------------------------------

TEST(HesaevoCodec, PayloadsOfEveryPair) {
    // The payload column is compared for refused cases too, so a fault has to come with an empty
    // text and not with a half-built one.
    struct Case {
        std::string_view header, command, value, code;
        int number;
        BuildFault fault;
        std::string_view payload;
    };
    // The number goes first as three digits, then the value and the code where the pair takes
    // them. A/A with number 3, value 1 and code 1234 gives 003 + 1 + 1234 = 00311234; A/D leaves
    // the value out and gives 0031234; U/K uses neither, so its x is ignored. The length limit
    // counts the whole text: 3 + 1 + 7 = 11 characters.
    const Case cases[] = {
        {"A", "A", "1", "1234", 3, BuildFault::None, "00311234"},
        {"A", "D", "1", "1234", 3, BuildFault::None, "0031234"},
        {"R", "Z", "", "1234", 260, BuildFault::None, "004"},  // the number modulo 256
        {"R", "A", "", "1234", 8, BuildFault::None, "008"},
        {"U", "K", "x", "1234", 251, BuildFault::None, "251"},
        {"P", "F", "", "9", 1, BuildFault::None, "001"},
        {"S", "R", "", "9", 2, BuildFault::None, "002"},
        {"Abc", "Dxyz", "", "1234", 7, BuildFault::None, "0071234"},  // only the first letters count
        {"R", "Z", "", "", 4, BuildFault::NoUserCode, ""},  // a code is needed by every pair
        {"U", "K", "", "", 4, BuildFault::NoUserCode, ""},
        {"", "Z", "", "1", 4, BuildFault::NoHeader, ""},
        {"R", "", "", "1", 4, BuildFault::NoCommand, ""},
        {"X", "Z", "", "1", 4, BuildFault::UnsupportedHeader, ""},
        {"a", "a", "", "1", 4, BuildFault::UnsupportedHeader, ""},  // letters keep their case
        {"R", "X", "", "1", 4, BuildFault::UnsupportedCommand, ""},
        {"A", "A", "1", "1234567", 3, BuildFault::None, "00311234567"},  // 11 characters fit
        {"A", "A", "1", "12345678", 3, BuildFault::TooLong, ""},         // 12 do not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + std::string(c.command) + " " + std::string(c.code));
        // The builder takes the code and the number first, unlike the columns of the table. Four
        // of its arguments are text, so two of them swapped would still compile and would show
        // only as wrong payloads or faults.
        const BuiltText built = build_payload(c.code, c.number, c.header, c.command, c.value);
        EXPECT_EQ(built.fault, c.fault);
        EXPECT_EQ(built.text, c.payload);
    }
}

TEST(HesaevoCodec, DatagramsAreLettersPayloadAndCr) {
    const BuiltText rz = build_datagram('R', 'Z', "004");
    ASSERT_EQ(rz.fault, BuildFault::None);
    // Compared byte by byte, so that the end is proved to be the single byte 0x0D with no line
    // feed after it.
    EXPECT_EQ(bytes(rz.text), (std::vector<uint8_t>{'R', 'Z', '0', '0', '4', 0x0D}));
    EXPECT_EQ(build_datagram('X', 'Z', "004").fault, BuildFault::UnsupportedHeader);
    EXPECT_EQ(build_datagram('R', 'Q', "004").fault, BuildFault::UnsupportedCommand);
    // Two letters, eleven payload characters and the CR make 14 bytes, which fills kDatagramBytes
    // exactly. A twelfth character would need 15, hence the refusal on the next line.
    EXPECT_EQ(build_datagram('A', 'A', std::string(11, '1')).text.size(), kDatagramBytes);
    EXPECT_EQ(build_datagram('A', 'A', std::string(12, '1')).fault, BuildFault::TooLong);

    // The checks below read the printed text, so the level is raised first. It is a global and
    // keeps this value for whatever runs later in the same process.
    ghvra_log_level = 3;
    // Starts at a value no datagram can have, so the 0 expected afterwards shows that the refused
    // call itself wrote the length.
    int length = -1;
    std::string datagram;
    const std::string out = hvratest::capture_stdout([&] {
        std::string payload;
        // 001, the value 1 and the eight digits make 12 characters, one over the limit. The
        // refusal happens with a code in hand, which is what gives the search for 98765432 in the
        // output its point.
        EXPECT_EQ(buildhesaevodatagrampayload("98765432", 1, "A", "A", "1", payload), -1);
        EXPECT_EQ(buildhesaevodatagram('X', 'Z', "004", length, datagram), -1);
    });
    EXPECT_EQ(length, 0);
    EXPECT_NE(out.find("HESAEVOutil->buildhesaevodatagram: Unsupported header 'X'"), std::string::npos) << out;
    EXPECT_EQ(out.find("98765432"), std::string::npos) << "the code of a refused payload is not logged";
}

// ---- What the panel sends -----------------------------------------------------------------------

TEST(HesaevoCodec, SplitterCases) {
    struct Case {
        std::string_view datagram;
        SplitFault fault;
        char header, command;
        std::string_view payload, length;
        bool fail;
    };
    // The length is text and counts the payload alone: RZ012OAOOO plus CR is 11 bytes, less two
    // letters and the CR leaves 8. An event has one letter, no command and no CR, so its 12 bytes
    // leave 11. In the failed area answer the CR ends the datagram and the xx behind it is
    // ignored. In the last case the CR stands where the command letter belongs, which is reported
    // as NoCr.
    const Case cases[] = {
        {"RZ012OAOOO\r", SplitFault::None, 'R', 'Z', "012OAOOO", "8", false},
        {"RZ012&fail\r", SplitFault::None, 'R', 'Z', "012&fail", "8", true},
        {"RA012&FAIL\rxx", SplitFault::None, 'R', 'A', "012&FAIL", "8", true},  // a failed read is 11 bytes
        {"G012 034 005", SplitFault::None, 'G', '\0', "012 034 005", "11", false},
        {"RZ012OAOOOX", SplitFault::NoCr, 0, 0, "", "", false},
        {"", SplitFault::Empty, 0, 0, "", "", false},
        {"G012 034", SplitFault::ShortEvent, 0, 0, "", "", false},
        {"R\r", SplitFault::NoCr, 0, 0, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.datagram));
        // The byte vector is a temporary that is gone after this statement, so the checks below
        // rely on the result holding its own copy of the payload.
        const Split s = split(bytes(c.datagram));
        EXPECT_EQ(s.fault, c.fault);
        EXPECT_EQ(s.central_fail, c.fail);
        // For a refused datagram only the fault and the fail flag are compared; the zeros and
        // empty strings in those rows just fill the columns.
        if (c.fault != SplitFault::None) continue;
        EXPECT_EQ(s.header, c.header);
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.payload, c.payload);
        EXPECT_EQ(s.payloadlen, c.length);
    }
}

TEST(HesaevoCodec, ZoneAndAreaDecoders) {
    struct Case {
        bool zone;
        std::string_view payload;
        int index;
        uint8_t before;
        DecodeFault fault;
        uint8_t after;
    };
    // Zone letters set one bit each: O is bit 0, T bit 1, A bit 2, F bit 3, S bit 4, L bit 5. So
    // OAOOO on 0xC0 gives 0xC0 + 0x01 + 0x04 = 0xC5; only the first O counts, the later ones mean
    // "not set" in their places. For areas an arm letter sets bit 0 plus its own bit (A 2, F 3, S
    // 4, I 5) and ready sets bit 1: stay and ready is 0x01 + 0x10 + 0x02 = 0x13.
    const Case cases[] = {
        {true, "012OAOOO", 12, 0xC0, DecodeFault::None, 0xC5},  // open, alarm; bits 6 and 7 kept
        {true, "012OAOOO", 13, 0xC0, DecodeFault::None, 0xC0},  // another zone's answer
        {true, "012TxFSL", 12, 0x00, DecodeFault::None, 0x3A},  // tamper, fire, supervision lost, low battery
        {true, "012C", 12, 0x1F, DecodeFault::None, 0x00},      // missing characters are no letters
        {true, "012&fail", 12, 0x05, DecodeFault::CentralFail, 0x05},
        {true, "", 12, 0x05, DecodeFault::Empty, 0x05},
        {true, "250OAOOO", 250, 0x00, DecodeFault::PlantBound, 0x00},
        {true, "193OAOOO", 193, 0x00, DecodeFault::PanelBound, 0x00},
        {false, "001S-OO-O-", 1, 0x00, DecodeFault::None, 0x13},  // stay arm, ready
        {false, "001A-TC-A-", 1, 0x00, DecodeFault::None, 0xC5},  // regular arm, trouble, alarm
        {false, "001D-TC-A-", 1, 0xFF, DecodeFault::None, 0xC0},  // disarmed clears bits 0 and 2 to 5
        {false, "001I-xO-x-", 1, 0x00, DecodeFault::None, 0x23},
        {false, "001F-xO-x-", 1, 0x00, DecodeFault::None, 0x0B},
        {false, "009S-OO-O-", 9, 0x00, DecodeFault::PanelBound, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payload) + " for " + std::to_string(c.index));
        // The plant range is wider than what the panel has, 200 zones and 10 areas, so the two
        // bounds can be told apart: zone 250 fails the plant bound, while zone 193 and area 9 pass
        // it and fail the panel's.
        const Decoded d = c.zone ? decode_zone(c.payload, c.index, 1, 200, c.before)
                                 : decode_area(c.payload, c.index, 1, 10, c.before);
        EXPECT_EQ(d.fault, c.fault);
        // Checked after faults as well: a refused answer has to leave the old status byte as it
        // was.
        EXPECT_EQ(d.status, c.after);
    }
    uint8_t status = 0x05;
    {
        // Here the plant range is the narrow one: 50 is a zone the panel can have but lies above
        // 40. The wrapper turns the fault into -1 and a log line, and the caller's byte keeps its
        // value.
        const std::string out = hvratest::capture_stdout(
            [&] { EXPECT_EQ(hesaevozonestatus_decode_payload("8", "050OAOOO", 50, 1, 40, status), -1); });
        EXPECT_NE(out.find("HESAEVOutil->hesaevozonestatus_decode_payload error: index 50 is out of plant bound "
                           "[1;40]"),
                  std::string::npos)
            << out;
        EXPECT_EQ(status, 0x05);
    }
}

TEST(HesaevoCodec, EventDecoder) {
    const Split s = split(bytes("G012 034 005"));
    const Event e = decode_event(s.payload);
    EXPECT_EQ(e.fault, EventFault::None);
    EXPECT_EQ((std::vector<int>{e.group, e.number, e.area}), (std::vector<int>{12, 34, 5}));
    // The fields are read in the order group, number, area, and the fault names the one that could
    // not be read. A payload that ends after two fields therefore fails on the area.
    EXPECT_EQ(decode_event("0x2 034 005").fault, EventFault::Group);
    EXPECT_EQ(decode_event("012 0-4 005").fault, EventFault::Number);
    EXPECT_EQ(decode_event("012 034").fault, EventFault::Area);
    EXPECT_EQ(decode_event("").fault, EventFault::Empty);
}

TEST(HesaevoCodec, SmallHelpers) {
    EXPECT_EQ(retrieve_hesaevozonenumberfromzonestatuspayload("012OAOOO"), 12);
    EXPECT_EQ(retrieve_hesaevozonenumberfromzonestatuspayload(nullptr), -1);
    EXPECT_EQ(convert_hesaevodatagramtohexstring(bytes("RZ\r")), "525A0D");
    EXPECT_EQ(convert_hesaevostringtohex(2, "aF"), 0xAF);
    // Conversion stops at the first character that is no hex digit and keeps what it has, so 3G
    // gives 3 and not an error.
    EXPECT_EQ(convert_hesaevostringtohex(2, "3G"), 0x03);
    ghvra_log_level = 0;
    EXPECT_EQ(extract_hesaevopartitionfrompayload("8;1"), 8);
    EXPECT_EQ(extract_hesaevopartitionfrompayload("9;1"), -1);
    // The partition is the number in front of the semicolon; without one there is nothing to
    // extract, even though 3 would be a valid area.
    EXPECT_EQ(extract_hesaevopartitionfrompayload("3"), -1);
    int number = -1;
    uint8_t status = 0x40;
    convert_hesaevopartitionmanagementrequestpayloadtopartitionstatus("\x1B", "", number, status);
    EXPECT_EQ(number, 3);
    // The status passed in is added to, not replaced: 0x40 stays and bits 0 and 1 join it, which
    // makes 0x43.
    EXPECT_EQ(status, 0x43);
    EXPECT_EQ(hesaevo_retrieveidfromdatagram('R', 'A', "004"), 4);
    EXPECT_EQ(hesaevo_retrieveidfromdatagram('U', 'K', "004"), -1);
}

// ---- The listener's framing ---------------------------------------------------------------------

std::vector<std::string> framed(Framer& framer, std::string_view text) {
    std::vector<std::string> out;
    // Only the frames are passed on; the overflow flag is lost here, so the overflow test calls
    // feed itself.
    for (const auto& f : framer.feed(bytes(text)).frames) out.emplace_back(f.begin(), f.end());
    return out;
}

TEST(HesaevoFraming, FramesByTheirStartLetters) {
    using Frames = std::vector<std::string>;
    // One framer serves the whole test on purpose: each step starts with the bytes the step before
    // left behind, so the order of the steps matters.
    Framer framer;
    // A frame is handed on as soon as it is whole; what follows stays.
    EXPECT_EQ(framed(framer, "RZ012OAOOO\rRA0"), (Frames{"RZ012OAOOO\r"}));
    // The three bytes held are RA0, the beginning of the next area answer, which the following
    // feed completes.
    EXPECT_EQ(framer.fill(), 3u);
    EXPECT_EQ(framed(framer, "01S-OO-O-\r"), (Frames{"RA001S-OO-O-\r"}));
    // Two frames in one read, the bytes in front of them dropped with the first.
    EXPECT_EQ(framed(framer, "xxG012 034 005RZ001COOOO\r"), (Frames{"G012 034 005", "RZ001COOOO\r"}));
    // An event carries no CR and ends by its length of 12 bytes. That is how the R directly behind
    // it is seen as the start of the next frame, with nothing left over at the end.
    EXPECT_EQ(framer.fill(), 0u);
    // An 'R' that opens nothing is passed over.
    EXPECT_EQ(framed(framer, "RXRZ002COOOO\r"), (Frames{"RZ002COOOO\r"}));
    // A start letter alone waits for its second byte.
    EXPECT_TRUE(framed(framer, "R").empty());
    EXPECT_EQ(framed(framer, "Z003COOOO\r"), (Frames{"RZ003COOOO\r"}));
    // Byte at a time.
    std::vector<std::string> got;
    for (const char c : std::string("G001 002 003")) {
        // The first eleven calls must return nothing and the twelfth the whole event. Collecting
        // the results of all calls also shows a frame handed on too early or twice.
        const auto f = framed(framer, std::string(1, c));
        got.insert(got.end(), f.begin(), f.end());
    }
    EXPECT_EQ(got, (Frames{"G001 002 003"}));
}

TEST(HesaevoFraming, BytesWithoutStartLetterFillTheBufferUntilItOverflows) {
    Framer framer;
    EXPECT_TRUE(framer.feed(bytes(std::string(Framer::kBytes, 'x'))).frames.empty());
    // The x bytes open no frame but are still held, so the buffer is full and two more bytes
    // cannot fit. The read is refused as a whole, even though it would begin a valid frame.
    const Framer::Fed fed = framer.feed(bytes("RZ"));
    EXPECT_TRUE(fed.overflow);
    EXPECT_EQ(framer.fill(), Framer::kBytes) << "nothing of an overflowing read is taken";
}

// ---- The three lists and the polling phases ---------------------------------------------------

t_hesaevocommand poll(char command, std::string payload, int section = 7, int index = 0) {
    // The header is fixed to R, as both kinds of poll are read requests; the default section 7 is
    // the one the answers in these tests are matched against.
    return {index, 'R', command, std::move(payload), "HESAEVOGW", section};
}

// Stands in for the gateway's idle loop with a counted clock. The two flags tell which polling
// phases have something to ask; switching one off lets a test time the other alone.
struct Driven {
    t_hesaevolists lists = make_hesaevolists();
    bool zones = true;
    bool areas = true;
    int tick = 0;

    // One idle tick; a due poll is queued as the gateway queues it.
    t_hesaevolists::Tick step() {
        // Counted before the tick runs, so the first tick is number 1 and 0 stays free to mean
        // "did not come".
        ++tick;
        const auto t = lists.idle_tick([this](size_t phase) {
            return phase == hevog::kZonePhase ? zones : phase == hevog::kAreaPhase ? areas : false;
        });
        // A due poll is only put in the queue on this tick. Writing it takes a later tick, which
        // is why Poll and Send come one step apart.
        if (t.step == t_hesaevolists::Step::Poll)
            lists.enqueue_polling(poll(t.phase == hevog::kZonePhase ? 'Z' : 'A', "001"));
        return t;
    }
    // Ticks until `step` comes; the tick it came on, 0 after `limit` ticks.
    int until(t_hesaevolists::Step wanted, int limit = 1000) {
        // The limit counts ticks from this call, while the number returned counts from the
        // creation of the object.
        for (int i = 0; i < limit; ++i)
            if (step().step == wanted) return tick;
        return 0;
    }
};

TEST(HesaevoLists, FirstZonePollQueuedOnThe90thIdleTickAndWrittenOnThe91st) {
    Driven d;
    d.areas = false;
    EXPECT_EQ(d.until(t_hesaevolists::Step::Poll), 90);
    const auto sent = d.step();
    EXPECT_EQ(sent.step, t_hesaevolists::Step::Send);
    EXPECT_EQ(sent.record.Command, 'Z');
    EXPECT_EQ(d.tick, 91);

    Driven a;
    a.zones = false;
    // With steps on ticks 1, 4, 7 and so on, tick 208 = 1 + 3 * 69 is the 70th step of the area
    // counter.
    EXPECT_EQ(a.until(t_hesaevolists::Step::Poll), 208) << "the area counter steps on ticks 1, 4, 7 ...";
}

TEST(HesaevoLists, SilenceBudgetOfAHundredTicksCountedFromEachSend) {
    Driven d;
    d.lists.enqueue_priority(poll('A', "002"));
    d.lists.enqueue_priority(poll('Z', "003"));
    ASSERT_EQ(d.step().step, t_hesaevolists::Step::Send);
    EXPECT_EQ(d.lists.awaiting(), 1u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(d.step().step, t_hesaevolists::Step::Waiting) << "tick " << i + 1;
    // The send is followed by 100 waiting ticks; the 101st only ends the wait and writes nothing.
    // The second request therefore goes out on the tick after that.
    EXPECT_EQ(d.step().step, t_hesaevolists::Step::WaitEnded);
    EXPECT_EQ(d.lists.awaiting(), 0u) << "a request whose wait ended is awaited no more";
    // Its late answer matches nothing.
    EXPECT_FALSE(d.lists.take_answer({0, 'R', 'A', "002O", "HESAEVOLISTENER", 7}));
    const auto next = d.step();
    EXPECT_EQ(next.step, t_hesaevolists::Step::Send);
    EXPECT_EQ(next.record.Command, 'Z');
    // An answer ends the wait at once, and the next budget starts from its own send.
    d.lists.message_handled();
    d.lists.enqueue_priority(poll('A', "004"));
    ASSERT_EQ(d.step().step, t_hesaevolists::Step::Send);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(d.step().step, t_hesaevolists::Step::Waiting) << "tick " << i + 1;
}

TEST(HesaevoLists, TheBudgetCoversAnExchangeAt2400BaudAlsoAtTheDefaultTimeout) {
    // A request of a whole datagram and the longest answer, 10 bits a byte.
    const double exchange_us = (14 + 13) * 10 * 1e6 / 2400;
    for (const long setting : {300L, 1L, 1000L}) {
        const long pass = std::max(setting, hevog::kPassFloorUs);
        EXPECT_GE(static_cast<double>(pass) * (gwskel::kSilenceBudgetTicks + 1), exchange_us) << setting;
    }
    // The sum above holds for the running gateway only if its loop is given the same floor.
    EXPECT_EQ(hesaevo_gateway_traits().timeout_floor_us, hevog::kPassFloorUs);
}

TEST(HesaevoLists, TakesAnswersAndDropsEqualRecords) {
    Driven d;
    // Equal records (payload case aside) are taken once; priority goes first.
    d.lists.enqueue_polling(poll('Z', "001"));
    // The first two differ only in the case of the payload and count as equal; the third has
    // another section and does not. Sending the first takes its equal out of the queue too, so
    // just the record for section 8 remains.
    d.lists.enqueue_priority({0, 'A', 'D', "001ab", "HESAEVOGWSOCKET", 7});
    d.lists.enqueue_priority({0, 'A', 'D', "001AB", "HESAEVOGWSOCKET", 7});
    d.lists.enqueue_priority({0, 'A', 'D', "001AB", "HESAEVOGWSOCKET", 8});
    const auto first = d.step();
    ASSERT_EQ(first.step, t_hesaevolists::Step::Send);
    EXPECT_EQ(first.record.Source, "HESAEVOGWSOCKET");
    EXPECT_EQ(d.lists.priority().size(), 1u);
    EXPECT_EQ(d.lists.priority().front().CommunicationSectionId, 8);

    // The match is by section and command letter, the header not compared.
    EXPECT_FALSE(d.lists.take_answer({0, 'A', 'D', "", "HESAEVOLISTENER", 8})) << "another section";
    EXPECT_FALSE(d.lists.take_answer({0, 'A', 'A', "", "HESAEVOLISTENER", 7})) << "another command";
    // Neither the header X nor the empty payload hinders the match. What comes back is the request
    // that was sent, with its payload 001ab, and it is awaited no longer.
    const auto match = d.lists.take_answer({0, 'X', 'D', "", "HESAEVOLISTENER", 7});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->Payload, "001ab");
    EXPECT_EQ(d.lists.awaiting(), 0u);
    // A message nobody asked for matches nothing: the gateway makes its match up.
    EXPECT_FALSE(d.lists.take_answer({0, 'G', '\0', "012 034 005", "HESAEVOLISTENER", 7}));

    // The same through the lists' named operations.
    std::list<t_hesaevocommand> list;
    hesaevoqueue_enqueueelement(list, poll('Z', "001"));
    hesaevoqueue_enqueueelement(list, poll('A', "001"));
    hesaevoqueue_enqueueelement(list, poll('Z', "001"));
    t_hesaevocommand out;
    ASSERT_EQ(hesaevoqueue_dequeueelement(list, &out), 0);
    EXPECT_EQ(out.Command, 'Z');
    ASSERT_EQ(list.size(), 1u) << "the equal element went with it";
    hesaevolist_addelement(d.lists, poll('Z', "001"));
    hesaevolist_addelement(d.lists, poll('Z', "002"));
    // The empty payload does not narrow the search, so both Z records fit and the one added last
    // is returned.
    EXPECT_EQ(hesaevolist_getelement(d.lists, 'R', 'Z', 7, "").Payload, "002") << "the newest first";
    const t_hesaevocommand none = hesaevolist_getelement(d.lists, 'R', 'A', 7, "");
    // Finding nothing is reported by a record with -1 in both its index and its section, not by an
    // error code.
    EXPECT_EQ((std::vector<int>{none.Gatewaytohesaevo_Inx, none.CommunicationSectionId}), (std::vector<int>{-1, -1}));
}

}  // namespace
