// The TECHNOLIFEdom gateway on a serial section: the bus played on a
// pseudo-terminal, the plant of two cards on a real main manager, a scripted
// core. Commands by a table with their answers and the datagrams the bus
// reads; what the bus reports reaching the core once; the remote-control
// answers; a refused report sent again.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <string_view>
#include <vector>

#include "technolifedom_gateway_kit.h"
#include "testsupport.h"

using namespace tldgtest;
using namespace std::chrono_literals;

namespace {

const std::string kBusDevice = "/dev/ttyS3";

class TechnolifedomGateway : public GatewayFixture {
protected:
    void start_serial() {
        ASSERT_NO_FATAL_FAILURE(
            start(section_rows(7, "technolifedomserial1", {"HVRA_TECHNOLIFEdom_SERIALDEVICE=" + kBusDevice})));
        // The listener has opened the line once its COMMOK went by.
        ASSERT_TRUE(hvratest::wait_until(
            [&] { return gateway_.printed("From TECHNOLIFEdom bus listener 'technolifedomserial1' 'COMMOK|"); }));
        // The speaker's set-up of the line discards what the line holds unread,
        // so bytes from the bus wait until it reads its pipe.
        ASSERT_TRUE(hvratest::wait_until(
            [&] { return hvratest::child_reading(gateway_.pid(), "pipe:", bus_.terminal()) > 0; }));
    }
    // Every datagram written so far, waiting for `count` bytes at most 10 s.
    std::vector<uint8_t> on_the_bus(size_t count) { return bus_.received(count); }

    hvratest::PanelLine bus_{kBusDevice};
};

TEST_F(TechnolifedomGateway, CommandsAnswerAndReachTheBus) {
    ASSERT_NO_FATAL_FAILURE(start_serial());
    struct Case {
        const char* what;
        std::string request;
        int code;
        std::vector<std::string> lines;  // what the speaker was given, in order
    };
    const Case cases[] = {
        {"SETVALUE on a digital output of use type 4", request("100", "201", "UNKNOWN", "SETVALUE", "1"), 0,
         {"TECHNOLIFEdom_NCMD|DIGITAL|3|TECHNOLIFEdom_NCMD|1|-1|1.00\n"}},
        {"FORCE, the property in lower case, no closing line",
         request("100", "201", "unknown", "TECHNOLIFEdom_FORCE", "0", "\n"), 0,
         {"TECHNOLIFEdom_FORCE|DIGITAL|3|TECHNOLIFEdom_FORCE|1|-1|0.00\n"}},
        {"a zone of type 2", request("400", "-", "UNKNOWN", "TECHNOLIFEdom_ZONE", "1"), 0,
         {"SETVALUE|DIGITAL|12|TECHNOLIFEdom_ZONE_FORCE|-1|-1|1.00\n"}},
        {"RGB FF0000", request("110", "211", "UNKNOWN", "TECHNOLIFEdom_RGB_SETVALUE", "FF0000"), 0,
         {"TECHNOLIFEdom_RGB_SETVALUE|ANALOGIC|5|TECHNOLIFEdom_RGB_SETVALUE|2|-1|63488\n"}},
        {"a property at address 300", request("110", "216", "301", "TECHNOLIFEdom_PROPERTY_SETVALUE", "21"), 0,
         {"TECHNOLIFEdom_PROPERTY_SETVALUE|ANALOGIC|5|TECHNOLIFEdom_PROPERTY_SETVALUE|6|300|21.00\n"}},
        {"DIMMERONOFF on the RGB channel, repeated for its components",
         request("110", "211", "UNKNOWN", "TECHNOLIFEdom_DIMMERONOFF", "1"), 0,
         {"GETVALUE|ANALOGIC|5|TECHNOLIFEdom_POLLING|2|UNKNOWN|1\n",
          "TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|5|TECHNOLIFEdom_DIMMERONOFF|2|-1|1.00\n",
          "TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|5|TECHNOLIFEdom_DIMMERONOFF|3|-1|1\n",
          "TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|5|TECHNOLIFEdom_DIMMERONOFF|4|-1|1\n"}},
        {"POLLING", request("110", "214", "UNKNOWN", "TECHNOLIFEdom_POLLING", "0"), 0,
         {"TECHNOLIFEdom_POLLING|ANALOGIC|5|TECHNOLIFEdom_POLLING|5|-1|0.00\n"}},
        {"no line feed after Value", request("100", "201", "UNKNOWN", "SETVALUE", "1", ""), 2104, {}},
        {"a line after Value that is not empty", request("100", "201", "UNKNOWN", "SETVALUE", "1", "\nx\n"), 2104,
         {}},
        {"an id that names nothing", request("999", "201", "UNKNOWN", "SETVALUE", "1"), 2104, {}},
        {"no command for a digital input of use type 3", request("100", "202", "UNKNOWN", "SETVALUE", "1"), 2104, {}},
        {"a bad value", request("110", "211", "UNKNOWN", "TECHNOLIFEdom_RGB_SETVALUE", "red"), 2104, {}},
        {"a thermostat mode", request("110", "214", "UNKNOWN", "TECHNOLIFEdom_THERMOMODE_SETVALUE", "1"), 2104, {}},
        {"another request word",
         request("100", "201", "UNKNOWN", "SETVALUE", "1", "\n\n", "SENDTECHNOLIFEdomOTHER"), 2108, {}},
        {"no such section",
         request("100", "201", "UNKNOWN", "SETVALUE", "1", "\n\n", "SENDTECHNOLIFEdomDATAGRAM", "OTHER"), 2110, {}},
    };
    std::vector<uint8_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.request), answer(c.code));
        for (const std::string& line : c.lines) {
            const std::vector<uint8_t> d = datagram_of(line);
            expected.insert(expected.end(), d.begin(), d.end());
        }
        EXPECT_EQ(on_the_bus(expected.size()), expected);
    }
    EXPECT_TRUE(gateway_.printed("[hvrad] New request on local TECHNOLIFEdomGateway socket <"));
    EXPECT_TRUE(gateway_.printed("error: channel number 2  set to NOT USED"));
    EXPECT_TRUE(gateway_.printed("invalid argument for Command Type parameter 'TECHNOLIFEdom_THERMOMODE_SETVALUE' "
                                 "(unsupported)"));
}

TEST_F(TechnolifedomGateway, WhatTheBusReportsReachesTheCoreOnce) {
    ASSERT_NO_FATAL_FAILURE(start_serial());
    // Card 3's outputs: port 1 on (port 3 is no channel of the plant), twice.
    ASSERT_TRUE(bus_.send(wire("5500030005")));
    ASSERT_TRUE(hvratest::wait_until([&] { return reports_of("201").size() == 1; }));
    ASSERT_TRUE(bus_.send(wire("5500030005")));
    // The RGB565 status of card 5's port 2 (its colour, and its components'
    // parts), heard after the repeated status.
    ASSERT_TRUE(bus_.send(wire("3C0205F800")));
    ASSERT_TRUE(hvratest::wait_until([&] { return reports_of("211").size() == 1; }));
    EXPECT_EQ(reports_of("211"), std::vector<std::string>{"F80000|TECHNOLIFEdom_CHANNEL"});
    EXPECT_EQ(reports_of("212"), std::vector<std::string>{"0.00|TECHNOLIFEdom_CHANNEL"});
    EXPECT_EQ(reports_of("213"), std::vector<std::string>{"0.00|TECHNOLIFEdom_CHANNEL"});
    EXPECT_EQ(reports_of("201"), std::vector<std::string>{"1|TECHNOLIFEdom_CHANNEL"}) << "the repeated status";
}

TEST_F(TechnolifedomGateway, DimmerOffReportsZeroAndTheNextOnPolls) {
    ASSERT_NO_FATAL_FAILURE(start_serial());
    // Card 5's outputs all off: the dimmer at port 5 (level 50) and the
    // components (10, 20) are dimmers too; the RGB channel was off already.
    ASSERT_TRUE(bus_.send(wire("5500050000")));
    ASSERT_TRUE(hvratest::wait_until([&] { return reports_of("214").size() == 1; }));
    EXPECT_EQ(reports_of("214"), std::vector<std::string>{"0|TECHNOLIFEdom_CHANNEL"});
    EXPECT_TRUE(reports_of("211").empty());
    // Port 5 on again: the dimmer's level is asked for, not reported.
    ASSERT_TRUE(bus_.send(wire("5500050010")));
    const std::vector<uint8_t> poll = datagram_of("GETVALUE|ANALOGIC|5|TECHNOLIFEdom_POLLING|5|UNKNOWN|0\n");
    ASSERT_FALSE(poll.empty());
    EXPECT_EQ(on_the_bus(poll.size()), poll);
    EXPECT_EQ(reports_of("214").size(), 1u);
}

TEST_F(TechnolifedomGateway, AReportTheCoreRefusesIsSentAgainWithTheNextEqualStatus) {
    ASSERT_NO_FATAL_FAILURE(start_serial());
    hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(13, {}), fsmcodec::plain_reply(0, {})});
    ASSERT_TRUE(bus_.send(wire("5500030001")));
    ASSERT_TRUE(hvratest::wait_until([&] { return reports_of("201").size() == 1; }));
    ASSERT_TRUE(bus_.send(wire("5500030001")));
    ASSERT_TRUE(hvratest::wait_until([&] { return reports_of("201").size() == 2; }));
    ASSERT_TRUE(bus_.send(wire("5500030001")));
    ASSERT_TRUE(bus_.send(wire("3C0205F800")));
    ASSERT_TRUE(hvratest::wait_until([&] { return reports_of("211").size() == 1; }));
    EXPECT_EQ(reports_of("201"), (std::vector<std::string>{"1|TECHNOLIFEdom_CHANNEL", "1|TECHNOLIFEdom_CHANNEL"}));
    const std::string out = gateway_.output();
    size_t refusals = 0;
    for (size_t at = out.find("error notifying incoming datagram to fsmcore"); at != std::string::npos;
         at = out.find("error notifying incoming datagram to fsmcore", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 1u) << "one line for the refusal, none for its retry";
}

TEST_F(TechnolifedomGateway, TwoCardsAskingForTheirRemoteControlAnswerInOnePass) {
    ASSERT_NO_FATAL_FAILURE(start_serial());
    ASSERT_TRUE(bus_.send(wire("5580030100" "5580050100")));
    const std::vector<uint8_t> three =
        datagram_of("SETVALUE|DIGITAL|3|TECHNOLIFEdom_CR_RESPONSE|NO-VALUE|NO-VALUE|NO-VALUE\n");
    const std::vector<uint8_t> five =
        datagram_of("SETVALUE|DIGITAL|5|TECHNOLIFEdom_CR_RESPONSE|NO-VALUE|NO-VALUE|NO-VALUE\n");
    ASSERT_FALSE(three.empty());
    std::vector<uint8_t> both = three;
    both.insert(both.end(), five.begin(), five.end());
    EXPECT_EQ(on_the_bus(both.size()), both);
}

TEST_F(TechnolifedomGateway, IdleLoopAndKeepAlive) {
    ASSERT_NO_FATAL_FAILURE(start_serial());
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    EXPECT_EQ(core_.named("PROCESSKEEPALIVERESPONSE").front().params.at(0), "TECHNOLIFEdomGateway");
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("[hvrad] TLDG: Nothing to process in the last 005 seconds"); }));
}

}  // namespace
