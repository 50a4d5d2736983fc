// alarmbusd's panel link against the panel simulator: on a pseudo-terminal
// (USB and serial; the link opens the slave) and on a loopback port (an
// ETRLAN with its greeting and password). The status and its records on
// both pipes, the link choice and its refusals, the ETRLAN log-in and the
// password kept out of syslog, frames written and answers read whole, split,
// glued, spoilt, or after more noise than the receive buffer holds.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Class_ElMo_Base.h"
#include "elmo_panel_sim.h"
#include "panel_test_kit.h"
#include "testsupport.h"

using namespace hvratest;
using Sim = ElmoPanelSim;
using Bytes = Sim::Bytes;
using namespace std::chrono_literals;

namespace {

// Hex of what a notify pipe holds now, e.g. "01000200" for status 2.
std::string drain(int read_end) {
    std::string hex;
    pollfd p{read_end, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
        uint8_t buf[256];
        const ssize_t n = read(read_end, buf, sizeof buf);
        if (n <= 0) break;
        char digits[3];
        for (ssize_t i = 0; i < n; ++i) {
            snprintf(digits, sizeof digits, "%02X", buf[i]);
            hex += digits;
        }
    }
    return hex;
}

const Bytes kRequest = Sim::frame(1, {0x3F});

// A link on the simulator's loopback port, opened and then established as
// the handshake would leave it.
void establish_tcp(Class_ElMo_Base& link, const Sim& sim, const char* password = nullptr) {
    ASSERT_EQ(link.SetCommunicationToIP("127.0.0.1", sim.port(), password), 1);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    link.SetCommunicationStatus(Class_ElMo_Base::kEstablished);
}

void establish_serial(Class_ElMo_Base& link, const Sim& sim) {
    ASSERT_EQ(link.SetCommunicationToTTY(sim.device_path().c_str(), 9600), 1);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    link.SetCommunicationStatus(Class_ElMo_Base::kEstablished);
}

Bytes read_frame(Class_ElMo_Base& link) {
    Bytes frame;
    int length = 0;
    EXPECT_EQ(link.LocalRead(length, frame), 1) << link.GetErrorString();
    EXPECT_EQ(length, static_cast<int>(frame.size()));
    return frame;
}

}  // namespace

// ---- Status and its records ------------------------------------------------------------------

TEST(ElmoLinkStatus, EachChangeOnBothPipesARepeatNone) {
    Class_ElMo_Base link;
    const int notify = link.ActivateNotify();
    const int connection = link.ActivateConnectionNotify();
    ASSERT_GE(notify, 0);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(link.ActivateNotify(), notify);
    EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kClosed);

    // Without a link type Open opens nothing and the link is Opened.
    EXPECT_EQ(link.ReadyToConnect(), 0);
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kOpened);
    EXPECT_EQ(drain(notify), "01000200");
    EXPECT_EQ(drain(connection), "01000200");

    link.SetCommunicationStatus(Class_ElMo_Base::kOpened);
    EXPECT_EQ(drain(notify), "");
    EXPECT_EQ(drain(connection), "");

    struct Step {
        int status;
        const char* record;
        const char* line;
    };
    const Step steps[] = {
        {Class_ElMo_Base::kHandshaking, "01000300", "Connection Handshaking"},
        {Class_ElMo_Base::kEstablished, "01000000", "Connection Established"},
        {Class_ElMo_Base::kErrorOnWrite, "0100FD00", "Connection Error on Write"},
        {Class_ElMo_Base::kErrorOnRead, "0100FE00", "Connection Error on Read"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        link.SetCommunicationStatus(s.status);
        EXPECT_EQ(drain(notify), s.record);
        EXPECT_EQ(drain(connection), s.record);
        EXPECT_TRUE(wait_for_syslog(s.line));
    }
    ASSERT_EQ(link.Close(), 1);
    EXPECT_EQ(drain(notify), "01000100");
    EXPECT_EQ(drain(connection), "01000100");
    EXPECT_TRUE(wait_for_syslog("Connection Closed"));

    // A disabled pipe is skipped; the other still gets its record.
    link.DisableNotify();
    EXPECT_EQ(link.SendNotify(1, 2), 1);
    link.SetCommunicationStatus(Class_ElMo_Base::kOpened);
    EXPECT_EQ(drain(connection), "01000200");
    EXPECT_TRUE(wait_for_syslog("Notify is Disabled, then skypping."));
}

// ---- Choosing the link ---------------------------------------------------------------------------

TEST(ElmoLinkChoice, SerialLinesOpenAtTheirSpeed) {
    struct Case {
        const char* name;
        bool usb;
        int speed;
        speed_t line;
    };
    const Case cases[] = {{"USB", true, 0, B115200}, {"serial 9600", false, 9600, B9600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim;
        Class_ElMo_Base link;
        ASSERT_EQ(c.usb ? link.SetCommunicationToUSB(sim.device_path().c_str())
                        : link.SetCommunicationToTTY(sim.device_path().c_str(), c.speed),
                  1);
        EXPECT_EQ(link.GetLinkType(), c.usb ? Class_ElMo_Base::kLinkUSB : Class_ElMo_Base::kLinkSerial);
        EXPECT_EQ(link.GetSpeed(), c.usb ? 115200 : c.speed);
        EXPECT_NE(link.ReadyToConnect(), 0);
        ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
        EXPECT_GT(link.GetFD(), 0);
        termios settings{};
        ASSERT_TRUE(sim.line_settings(settings));
        EXPECT_EQ(cfgetospeed(&settings), c.line);
    }
    EXPECT_TRUE(wait_for_syslog("USB Port communication configurated on PORT \""));
    EXPECT_TRUE(wait_for_syslog("\", with speed 9600"));
}

TEST(ElmoLinkChoice, PortsOutOfRangeLeaveTheLinkAsItWas) {
    Sim sim;
    Class_ElMo_Base link;
    ASSERT_EQ(link.SetCommunicationToUSB(sim.device_path().c_str()), 1);
    for (const int port : {0, 70000}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(link.SetCommunicationToIP("127.0.0.1", port, "secret"), 0);
        EXPECT_EQ(link.GetError(), -101);
        EXPECT_EQ(link.GetLinkType(), Class_ElMo_Base::kLinkUSB);
        EXPECT_NE(link.ReadyToConnect(), 0);
    }
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kOpened);
}

TEST(ElmoLinkChoice, ReadyToConnectNamesTheMissingItem) {
    Class_ElMo_Base link;
    EXPECT_EQ(link.SetCommunicationToTTY(nullptr, 9600), 1);
    EXPECT_EQ(link.ReadyToConnect(), 0);
    EXPECT_EQ(link.GetErrorString(), "Missing TTY Port");
    EXPECT_EQ(link.SetCommunicationToUSB(nullptr), 1);
    EXPECT_EQ(link.ReadyToConnect(), 0);
    EXPECT_EQ(link.GetErrorString(), "Missing USB Port");
    EXPECT_EQ(link.SetCommunicationToIP(nullptr, 1000, nullptr), 0);  // the socket takes no address
    EXPECT_EQ(link.ReadyToConnect(), 0);
    EXPECT_EQ(link.GetErrorString(), "Missing IP Address");
}

// ---- The ETRLAN log-in ------------------------------------------------------------------------------

// The greeting's length decides whether the password goes out; what an
// echoing module sends back is logged, and the password never is.
TEST(ElmoLinkEtrlan, PasswordOnlyAfterAFullGreetingAndNeverInTheLog) {
    const std::string password = "Pw7719secret";
    struct Case {
        const char* greeting;
        bool sent;
    };
    const Case cases[] = {{"ETRLAN>\n", false}, {"ETRLAN>\n:", true}, {"Welcome ETRLAN, Password:", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        Sim sim(0);
        sim.etrlan(c.greeting, "%s OK>");
        Class_ElMo_Base link;
        establish_tcp(link, sim, password.c_str());
        ASSERT_EQ(link.LocalWrite(static_cast<int>(kRequest.size()), kRequest.data()), 1) << link.GetErrorString();
        ASSERT_TRUE(sim.wait_frames(1));
        const Bytes raw = sim.received();
        const Bytes request_wire = Sim::wire(kRequest);
        if (c.sent) {
            EXPECT_EQ(sim.passwords(), std::vector<std::string>{password});
            EXPECT_EQ(std::string(raw.begin(), raw.end()), password + "\r" + std::string(request_wire.begin(), request_wire.end()));
            EXPECT_TRUE(wait_for_syslog("Readed from ETRLAN: \"******** OK>\""));
        } else {
            EXPECT_EQ(raw, request_wire);
            EXPECT_TRUE(wait_for_syslog("Password not sent"));
        }
    }
    ASSERT_TRUE(syslog_caught_up());
    std::string captured;
    for (const std::string& line : syslog_lines()) captured += line + "\n";
    EXPECT_TRUE(no_secret_in(captured, {password}));
    EXPECT_NE(captured.find("Tryng To Use Password with ETRLAN"), std::string::npos);
}

// ---- Frames each way -----------------------------------------------------------------------------

TEST(ElmoLinkFrames, WriteNeedsAnEstablishedLinkAndAValidFrame) {
    Sim sim(0);
    Class_ElMo_Base link;
    ASSERT_EQ(link.SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(link.LocalWrite(static_cast<int>(kRequest.size()), kRequest.data()), 0);
    EXPECT_EQ(link.GetError(), -1);

    link.SetCommunicationStatus(Class_ElMo_Base::kHandshaking);
    const Bytes spoilt = Sim::spoilt(kRequest);
    EXPECT_EQ(link.LocalWrite(static_cast<int>(spoilt.size()), spoilt.data()), 0);
    const Bytes escaped = Sim::frame(0x0203, {0x10, 0x3F});
    ASSERT_EQ(link.LocalWrite(static_cast<int>(escaped.size()), escaped.data()), 1);
    ASSERT_TRUE(sim.wait_frames(1));
    // Only the valid frame written while Handshaking reached the panel.
    EXPECT_EQ(sim.received(), Sim::wire(escaped));
    EXPECT_EQ(sim.frames(), std::vector<Bytes>{escaped});
    EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kHandshaking);
}

TEST(ElmoLinkFrames, ReadRefusesBeforeTouchingTheLine) {
    Class_ElMo_Base link;
    Bytes frame;
    int length = 0;
    EXPECT_EQ(link.LocalRead(length, frame), 0);
    EXPECT_EQ(link.GetErrorString(), "Communication is Down");
    EXPECT_TRUE(wait_for_syslog("Error -1: Communication is Down"));
    link.SetCommunicationStatus(Class_ElMo_Base::kEstablished);
    Bytes filled{0x00};
    EXPECT_EQ(link.LocalRead(length, filled), 0);
    EXPECT_EQ(link.GetErrorString(), "Buffer Must Be NULL");
}

// Answers as the panel may send them, over both kinds of line.
TEST(ElmoLinkFrames, AnswersWholeSplitGluedAndSpoilt) {
    const Bytes answer = Sim::frame(1, {0x3F, 0x02, 0x10, 0x03, 0x55});
    const Bytes second = Sim::frame(1, {0x40, 0x01});
    const Bytes answer_wire = Sim::wire(answer);
    const Bytes first_half(answer_wire.begin(), answer_wire.begin() + 5);
    const Bytes second_half(answer_wire.begin() + 5, answer_wire.end());
    struct Case {
        const char* name;
        Sim::Script script;
        std::vector<Bytes> frames;  // read one by one; then a refusal when `refused` is set
        const char* refused;        // Ethernet's text for the refused frame
    };
    const Case cases[] = {
        {"whole", {{answer_wire}}, {answer}, nullptr},
        {"split", {{first_half, second_half}, 100ms}, {answer}, nullptr},
        {"noise before", {{Bytes{0x41, 0x03, 0x42}, answer_wire}}, {answer}, nullptr},
        {"spoilt sum", {{Sim::wire(Sim::spoilt(answer))}}, {}, "Message in Wrong."},
        {"spoilt CRC-16", {{Sim::wire(Sim::spoilt(Sim::extended(1, {0x3F})))}}, {}, "Message in Wrong."},
        {"extended", {{Sim::wire(Sim::extended(1, {0x3F, 0x01}))}}, {Sim::extended(1, {0x3F, 0x01})}, nullptr},
    };
    for (const bool tcp : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tcp ? "TCP " : "serial ") + c.name);
            std::unique_ptr<Sim> sim = tcp ? std::make_unique<Sim>(0) : std::make_unique<Sim>();
            sim->answer(0x3F, c.script);
            Class_ElMo_Base link;
            if (tcp)
                establish_tcp(link, *sim);
            else
                establish_serial(link, *sim);
            ASSERT_EQ(link.LocalWrite(static_cast<int>(kRequest.size()), kRequest.data()), 1);
            for (const Bytes& expected : c.frames) EXPECT_EQ(read_frame(link), expected);
            if (c.refused != nullptr) {
                Bytes frame;
                int length = 0;
                EXPECT_EQ(link.LocalRead(length, frame), 0);
                EXPECT_EQ(link.GetError(), -1);
                EXPECT_TRUE(frame.empty());
                if (tcp)
                    EXPECT_EQ(link.GetErrorString(), c.refused);
                else
                    EXPECT_NE(link.GetErrorString().find("Class_ElMo_Base::Check_Message( ): CRC"), std::string::npos);
                EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kEstablished);
            }
        }
    }
}

// Both frames come in one segment and the panel hangs up after it: had the
// second read gone to the socket, it would have met the end of the link.
TEST(ElmoLinkFrames, TwoFramesInOneSegmentNeedOneSocketRead) {
    const Bytes first = Sim::frame(1, {0x3F, 0x01});
    const Bytes second = Sim::frame(1, {0x3F, 0x02});
    Sim sim(0);
    sim.answer(0x3F, {{Sim::glue(Sim::wire(first), Sim::wire(second))}, 0ms, true});
    Class_ElMo_Base link;
    establish_tcp(link, sim);
    ASSERT_EQ(link.LocalWrite(static_cast<int>(kRequest.size()), kRequest.data()), 1);
    EXPECT_EQ(read_frame(link), first);
    EXPECT_EQ(read_frame(link), second);
    EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kEstablished);
    EXPECT_EQ(link.GetRecvBufferLen(), 0);

    // Now the link reads, and finds the panel gone.
    Bytes frame;
    int length = 0;
    EXPECT_EQ(link.LocalRead(length, frame), 0);
    EXPECT_EQ(link.GetCommunicationStatus(), Class_ElMo_Base::kErrorOnRead);
}

// 600 bytes without a whole frame do not fit the 512-byte buffer: it is cut
// to its last STX, and the frame that STX opened is read once it ends.
TEST(ElmoLinkFrames, MoreNoiseThanTheBufferIsCutToTheLastStx) {
    const Bytes answer = Sim::frame(1, Bytes(120, 0x41));
    const Bytes answer_wire = Sim::wire(answer);
    Bytes noise(600, 0x55);
    noise[50] = Sim::kStx;  // a candidate that never ends
    // The answer's first 100 bytes end the noise.
    std::copy(answer_wire.begin(), answer_wire.begin() + 100, noise.end() - 100);
    const Bytes rest(answer_wire.begin() + 100, answer_wire.end());
    Sim sim(0);
    sim.answer(0x3F, {{noise, rest}, 300ms});
    Class_ElMo_Base link;
    establish_tcp(link, sim);
    ASSERT_EQ(link.LocalWrite(static_cast<int>(kRequest.size()), kRequest.data()), 1);
    EXPECT_EQ(read_frame(link), answer);
    EXPECT_EQ(link.GetRecvBufferLen(), 0);
}
