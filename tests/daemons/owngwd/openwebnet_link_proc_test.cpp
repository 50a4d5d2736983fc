// owngwd's OpenWebNet link against a gateway simulator on the loopback and
// a pseudo-terminal: the openings of both sessions with and without a
// password, every refusal with its text and both sockets closed, the
// wrapped start frames, the side statuses and their announcements, and the
// serial line's settings as the device node shows them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "OpenWebNetClass.h"
#include "own_gateway_sim.h"
#include "pseudo_terminal.h"
#include "testsupport.h"

using namespace hvratest;
using Sim = OwnGatewaySim;

namespace {

// Hex of what a notification channel holds now (without waiting), e.g.
// "03000400" for (3, 4).
std::string drain(int read_end) {
    std::string hex;
    char digits[3];
    pollfd p{read_end, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
        unsigned char buf[256];
        const ssize_t n = read(read_end, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            snprintf(digits, sizeof digits, "%02X", buf[i]);
            hex += digits;
        }
    }
    return hex;
}

// A link set up for the simulator (IP), the command side in use.
void aim(OpenWebNetClass& link, const Sim& sim, int type = OpenWebNetClass::kIP) {
    ASSERT_EQ(link.SetCommunicationType(type), 1);
    ASSERT_EQ(link.SetIPAddress("127.0.0.1"), 1);
    ASSERT_EQ(link.SetIPPort(sim.port()), 1);
    ASSERT_EQ(link.SetOWNPassword("12345"), 1);
}

bool all_closed_by_link(const Sim& sim, size_t count) {
    return sim.wait_for([count](const std::vector<Sim::Connection>& cs) {
        if (cs.size() != count) return false;
        for (const auto& c : cs)
            if (!c.closed_by_peer) return false;
        return true;
    });
}

TEST(OpenWebNetLinkTest, BothSessionsOpenWithOrWithoutAPassword) {
    struct Case {
        const char* nonce;
        const char* answered_for;  // the nonce text the code is computed from
    };
    for (const Case c : {Case{"", ""}, Case{"603356072", "603356072"}, Case{"0012", "12"}}) {
        SCOPED_TRACE(c.nonce);
        Sim::Script script;
        script.nonce = c.nonce;
        // The link answers a nonce without its leading zeros; whether a
        // gateway computes its code so too is unknown, so this one accepts.
        if (std::string(c.nonce) != c.answered_for) script.password_reply = Sim::kAck;
        Sim sim(script);
        OpenWebNetClass link;
        aim(link, sim);
        ASSERT_EQ(link.EnableWrite(true), 1);
        ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
        EXPECT_EQ(link.GetStatusRead(), 255);
        EXPECT_EQ(link.GetStatusWrite(), 255);
        EXPECT_EQ(link.GetStatus(), 255);

        const auto connections = sim.connections();
        ASSERT_EQ(connections.size(), 2u);
        EXPECT_EQ(connections[0].session, Sim::Session::Event);
        EXPECT_EQ(connections[1].session, Sim::Session::Command);
        EXPECT_EQ(sim.received(0).substr(0, 7), "*99*1##");
        EXPECT_EQ(sim.received(1).substr(0, 7), "*99*0##");
        for (const auto& connection : connections) {
            if (*c.nonce == '\0') {
                EXPECT_EQ(connection.password_answer, "");
                continue;
            }
            EXPECT_EQ(connection.password_answer,
                      "*#" + std::to_string(Sim::expected_code("12345", c.answered_for)) + "##");
        }
        if (*c.nonce != '\0') {
            // The answer leaves at least 50 ms after the nonce arrived.
            const auto record = sim.record();
            std::chrono::steady_clock::time_point nonce_sent, answer_came;
            for (const auto& chunk : record) {
                if (chunk.connection != 1) continue;
                if (chunk.from_gateway && chunk.bytes == std::string("*#") + c.nonce + "##") nonce_sent = chunk.at;
                if (!chunk.from_gateway && chunk.bytes.rfind("*#", 0) == 0) answer_came = chunk.at;
            }
            EXPECT_GE(answer_came - nonce_sent, std::chrono::milliseconds(50));
        }
        EXPECT_EQ(link.Close(), 1);
        EXPECT_EQ(link.GetStatus(), 0);
        EXPECT_TRUE(all_closed_by_link(sim, 2));
    }
}

// A refused opening: the text, the side closed, and every socket the link
// made closed again.
struct Refusal {
    const char* name;
    std::function<void(Sim::Script&)> gateway;
    std::function<bool(OpenWebNetClass&)> open;
    const char* text;
    size_t connections;
};

TEST(OpenWebNetLinkTest, RefusalsCloseWhatWasOpenedWithTheirTexts) {
    const auto open_write = [](OpenWebNetClass& l) { return l.OpenWrite(); };
    const auto open_read = [](OpenWebNetClass& l) { return l.OpenRead(); };
    const auto open_both = [](OpenWebNetClass& l) { return l.EnableWrite(true) == 1 && l.Open() == 1; };
    const Refusal cases[] = {
        {"greeting refused, command", [](Sim::Script& s) { s.greeting = Sim::kNack; }, open_write,
         "Gateway Refuse Connection on Write, then closing it", 1},
        {"greeting refused, event", [](Sim::Script& s) { s.greeting = Sim::kNack; }, open_read,
         "Gateway Refuse Connection, then closing it", 1},
        {"greeting short, command", [](Sim::Script& s) { s.greeting = "*#*"; }, open_write,
         "Failed Reading on Write Socket", 1},
        {"greeting short, event", [](Sim::Script& s) { s.greeting = "*#*"; }, open_read, "Failed Reading on Socket",
         1},
        {"silent gateway", [](Sim::Script& s) { s.silent = true; }, open_write, "Failed Reading on Write Socket", 1},
        {"start refused", [](Sim::Script& s) { s.command_start_reply = Sim::kNack; }, open_write,
         "Gateway Refuse Connection, then closing it", 1},
        {"start reply short", [](Sim::Script& s) { s.event_start_reply = "*#"; }, open_read,
         "Failed Reading on Socket", 1},
        {"wrong password",
         [](Sim::Script& s) {
             s.nonce = "603356072";
             s.password = "54321";
         },
         open_write, "Wrong Password", 1},
        {"event session refused in Open", [](Sim::Script& s) { s.event_start_reply = Sim::kNack; }, open_both,
         "Failure in Opening Read Socket", 1},
        {"command session refused in Open", [](Sim::Script& s) { s.command_start_reply = Sim::kNack; }, open_both,
         "Failure in Opening Write Socket", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Script script;
        c.gateway(script);
        Sim sim(script);
        OpenWebNetClass link;
        aim(link, sim);
        EXPECT_FALSE(c.open(link));
        EXPECT_EQ(link.GetError(), -1);
        EXPECT_EQ(link.GetErrorString(), c.text);
        EXPECT_EQ(link.GetStatusRead(), 0);
        EXPECT_EQ(link.GetStatusWrite(), 0);
        EXPECT_TRUE(all_closed_by_link(sim, c.connections));
    }
}

TEST(OpenWebNetLinkTest, AReplyOutOfTheProtocolLeavesTheSideConnectedUntilClosed) {
    for (const bool in_greeting : {true, false}) {
        SCOPED_TRACE(in_greeting ? "greeting" : "start reply");
        Sim::Script script;
        // (A reply "*#...##" to the start frame would be a nonce.)
        (in_greeting ? script.greeting : script.event_start_reply) = in_greeting ? "*#*5##" : "*1*1*21##";
        Sim sim(script);
        OpenWebNetClass link;
        aim(link, sim);
        EXPECT_FALSE(link.OpenRead());
        EXPECT_EQ(link.GetErrorString(), "Code Error");
        EXPECT_EQ(link.GetStatusRead(), 4);
        EXPECT_EQ(link.GetStatus(), 4);
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(link.GetErrorString(), "Communication not FullClosed, can't open");
        EXPECT_FALSE(sim.connections().at(0).closed_by_peer);
        EXPECT_EQ(link.Close(), 1);
        EXPECT_EQ(link.GetStatus(), 0);
        EXPECT_TRUE(all_closed_by_link(sim, 1));
    }
}

TEST(OpenWebNetLinkTest, WrappedSessionsCarryTheGatewaysNumberAndNoPassword) {
    Sim::Script script;
    script.nonce = "603356072";  // never asked through an F459
    Sim sim(script);
    OpenWebNetClass link;
    aim(link, sim, OpenWebNetClass::kWrapped);
    EXPECT_FALSE(link.OpenRead());
    EXPECT_EQ(link.GetErrorString(), "Wrong WRAPPED ID");
    ASSERT_EQ(link.SetyoUUsID(3), 1);
    ASSERT_EQ(link.EnableWrite(true), 1);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    EXPECT_EQ(link.GetStatus(), 255);
    EXPECT_EQ(sim.received(0), "*990*3*99*1##");
    EXPECT_EQ(sim.received(1), "*990*3*99*0##");
    for (const auto& c : sim.connections()) {
        EXPECT_EQ(c.wrapped_id, 3);
        EXPECT_EQ(c.password_answer, "");
    }
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("OpenWebNetClass::OpenRead(): STARTSTRING==\"*990*3*99*1##\" size=13"));
}

TEST(OpenWebNetLinkTest, WrappedRefusalsAndShortRepliesNameTheirSide) {
    struct Case {
        const char* reply;
        bool write;
        const char* text;
    };
    const Case cases[] = {
        {Sim::kNack, true, "Gateway Refuse Connection on Write, then closing it"},
        {Sim::kNack, false, "Gateway Refuse Connection, then closing it"},
        {"*#*", true, "Failed Reading on Socket"},
        {"*#*", false, "Failed Reading on Read Socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + (c.write ? " write" : " read"));
        Sim::Script script;
        (c.write ? script.command_start_reply : script.event_start_reply) = c.reply;
        Sim sim(script);
        OpenWebNetClass link;
        aim(link, sim, OpenWebNetClass::kWrapped);
        ASSERT_EQ(link.SetyoUUsID(0), 1);
        EXPECT_FALSE(c.write ? link.OpenWrite() : link.OpenRead());
        EXPECT_EQ(link.GetErrorString(), c.text);
        EXPECT_TRUE(all_closed_by_link(sim, 1));
    }
    // Anything but the plain refusal opens: a longer reply that starts with it too.
    Sim::Script script;
    script.command_start_reply = "*#*0##*#*0##";
    Sim sim(script);
    OpenWebNetClass link;
    aim(link, sim, OpenWebNetClass::kWrapped);
    ASSERT_EQ(link.SetyoUUsID(7), 1);
    EXPECT_TRUE(link.OpenWrite());
}

TEST(OpenWebNetLinkTest, OpeningsThatNeverReachAGateway) {
    // A port where nothing listens.
    UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(probe.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(probe.get(), reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int dead_port = ntohs(a.sin_port);
    probe.reset();

    struct Case {
        const char* name;
        std::function<void(OpenWebNetClass&)> setup;
        const char* text;
    };
    const Case cases[] = {
        {"no type", [](OpenWebNetClass&) {}, "Wrong Communication Type"},
        {"no address", [](OpenWebNetClass& l) { l.SetCommunicationType(OpenWebNetClass::kIP); },
         "Missing IP Address"},
        {"no port",
         [](OpenWebNetClass& l) {
             l.SetCommunicationType(OpenWebNetClass::kIP);
             l.SetIPAddress("127.0.0.1");
         },
         "Wrong IP Port"},
        {"bad address",
         [](OpenWebNetClass& l) {
             l.SetCommunicationType(OpenWebNetClass::kIP);
             l.SetIPAddress("300.1.2.3");
             l.SetIPPort(20000);
         },
         "Wrong IP Address!"},
        {"nobody listens",
         [dead_port](OpenWebNetClass& l) {
             l.SetCommunicationType(OpenWebNetClass::kIP);
             l.SetIPAddress("127.0.0.1");
             l.SetIPPort(dead_port);
         },
         "Connect Fail (111): Connection refused"},
        {"no serial port", [](OpenWebNetClass& l) { l.SetCommunicationType(OpenWebNetClass::kTTY); },
         "Missing TTY Port"},
        {"no serial speed",
         [](OpenWebNetClass& l) {
             l.SetCommunicationType(OpenWebNetClass::kTTY);
             l.SetTTYPort("/dev/ttyS0");
         },
         "Wrong TTY Speed"},
        {"no such device",
         [](OpenWebNetClass& l) {
             l.SetCommunicationType(OpenWebNetClass::kTTY);
             l.SetTTYPort("/dev/no-such-tty");
             l.SetTTYSpeed(9600);
         },
         "Can't Open TTY port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWebNetClass link;
        c.setup(link);
        EXPECT_FALSE(link.OpenWrite());
        EXPECT_EQ(link.GetError(), -1);
        EXPECT_EQ(link.GetErrorString(), c.text);
        EXPECT_EQ(link.GetStatus(), 0);
    }
    OpenWebNetClass untyped;
    EXPECT_EQ(untyped.EnableWrite(true), 0);
    EXPECT_EQ(untyped.GetErrorString(), "Code Error");
}

TEST(OpenWebNetLinkTest, GetStatusCombinesBothSides) {
    struct Case {
        bool write_enabled;
        int read, write, status;
    };
    const Case cases[] = {
        {true, 255, 0, 143}, {true, 4, 0, 4},     {true, 255, 1, 1},     {true, 1, 255, 1},
        {true, 0, 0, 0},     {true, 255, 255, 255}, {true, 0, 255, 143}, {true, 4, 255, 143},
        {true, 0, 4, 4},     {false, 4, 255, 4},  {false, 0, 255, 0},    {false, 255, 1, 255},
    };
    for (const auto& c : cases) {
        OpenWebNetClass link;
        link.SetCommunicationType(OpenWebNetClass::kIP);
        ASSERT_EQ(link.EnableWrite(c.write_enabled), 1);
        link.SetStatusRead(c.read);
        link.SetStatusWrite(c.write);
        EXPECT_EQ(link.GetStatus(), c.status) << c.read << "," << c.write << " enabled " << c.write_enabled;
        link.SetStatusRead(0);
        link.SetStatusWrite(0);
    }
}

TEST(OpenWebNetLinkTest, SettingsChangeOnlyWhileClosed) {
    OpenWebNetClass closed;
    closed.SetCommunicationType(OpenWebNetClass::kIP);
    EXPECT_EQ(closed.SetIPPort(0), 0);
    EXPECT_EQ(closed.SetIPPort(65536), 0);
    EXPECT_EQ(closed.GetError(), 0);
    EXPECT_EQ(closed.SetIPPort(65535), 1);
    EXPECT_EQ(closed.SetyoUUsID(0), 1);
    EXPECT_EQ(closed.SetyoUUsID(65536), 0);
    EXPECT_EQ(closed.SetCommunicationType(9), 0);

    Sim sim(Sim::Script{});
    OpenWebNetClass link;
    aim(link, sim);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    struct Case {
        std::function<int(OpenWebNetClass&)> set;
        const char* text;
    };
    const Case cases[] = {
        {[](OpenWebNetClass& l) { return l.SetCommunicationType(OpenWebNetClass::kTTY); },
         "Communication still opened, can't change Communication Type"},
        {[](OpenWebNetClass& l) { return l.SetTTYPort("/dev/ttyS1"); },
         "Communication still opened, can't change TTYPort"},
        {[](OpenWebNetClass& l) { return l.SetTTYSpeed(19200); },
         "Communication still opened, can't change TTY Speed"},
        {[](OpenWebNetClass& l) { return l.SetIPAddress("10.0.0.1"); },
         "Communication still opened, can't change IPAddress"},
        {[](OpenWebNetClass& l) { return l.SetIPPort(20001); }, "Communication still opened, can't change IP Port"},
        {[](OpenWebNetClass& l) { return l.SetyoUUsID(4); }, "Communication still opened, can't change IP Port"},
    };
    for (const auto& c : cases) {
        link.SetErrorString("");
        EXPECT_EQ(c.set(link), 0);
        EXPECT_EQ(link.GetErrorString(), c.text);
    }
    EXPECT_EQ(link.SetOWNPassword("999"), 1);
    EXPECT_EQ(link.SetKeepAliveMsg("*#13**15##"), 1);
    EXPECT_EQ(link.GetStatus(), 255);
}

TEST(OpenWebNetLinkTest, EveryStatusChangeIsAnnouncedOnBothChannels) {
    Sim sim(Sim::Script{});
    OpenWebNetClass link;
    aim(link, sim);
    const int notify = link.ActivateNotify();
    const int connection = link.ActivateConnectionNotify();
    ASSERT_GT(notify, 0);
    ASSERT_GT(connection, 0);
    EXPECT_EQ(link.ActivateNotify(), notify);
    ASSERT_EQ(link.EnableWrite(true), 1);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    link.SetStatusWrite(255);  // unchanged: nothing
    EXPECT_EQ(link.Close(), 1);
    // (3, 4) (3, 255) (4, 4) (4, 255) (3, 0) (4, 0), each kind and value
    // as two little-endian halves.
    const std::string expected = "03000400" "0300FF00" "04000400" "0400FF00" "03000000" "04000000";
    EXPECT_EQ(drain(notify), expected);
    EXPECT_EQ(drain(connection), expected);

    link.DisableNotify();
    EXPECT_EQ(link.SendNotify(1, 1), 1);
    EXPECT_EQ(link.SendWriteNotify(0, 0), 1);
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("Notify is Disabled, then skypping."));
    EXPECT_TRUE(syslog_contains("WriteNotify is Disabled, then skypping."));
    EXPECT_TRUE(syslog_contains("Notify yet enabled, returns old NotifyEndPoint: " + std::to_string(notify)));
    EXPECT_TRUE(syslog_contains("ConnectionNotify endpoint FileDescriptor (READ ): " + std::to_string(connection)));
}

TEST(OpenWebNetLinkTest, AFullChannelDropsTheMessageInsteadOfHoldingTheStatus) {
    OpenWebNetClass link;
    link.SetCommunicationType(OpenWebNetClass::kIP);
    const int notify = link.ActivateNotify();
    ASSERT_GT(notify, 0);
    // Nobody reads: the pipe fills after some thousands of messages, and
    // every change after that is dropped, never waited for. (The debug
    // lines of so many changes stay out of the log.)
    const int mask = setlogmask(LOG_UPTO(LOG_INFO));
    for (int i = 0; i < 40000; ++i) link.SetStatusRead(i % 2 == 0 ? 4 : 0);
    setlogmask(mask);
    EXPECT_EQ(link.GetErrorString(), "Error calling LowWrite() in SendNotify : (11: \"Resource temporarily unavailable\"");
    EXPECT_EQ(link.GetStatus(), 0);
    // The messages that fitted are whole ones.
    EXPECT_EQ(drain(notify).size() % 8, 0u);
}

TEST(OpenWebNetLinkTest, NothingHappensOnceTheDaemonStops) {
    volatile sig_atomic_t stop = 1;
    Sim sim(Sim::Script{});
    OpenWebNetClass link(&stop);
    aim(link, sim);
    EXPECT_FALSE(link.OpenWrite());
    EXPECT_FALSE(link.OpenRead());
    EXPECT_EQ(link.ActivateNotify(), 0);
    EXPECT_EQ(link.SendNotify(1, 1), 0);
    char buf[8];
    EXPECT_EQ(link.LowRead(0, sizeof buf, buf, 1000), -1);
    EXPECT_EQ(link.LowWrite(1, 1, "x"), -1);
    EXPECT_TRUE(sim.connections().empty());
}

TEST(OpenWebNetLinkTest, LowReadTellsATimeOutFromAClosedSession) {
    Sim sim(Sim::Script{});
    OpenWebNetClass link;
    aim(link, sim);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd ours(pair[0]), theirs(pair[1]);
    char buf[256];
    EXPECT_EQ(link.LowRead(ours.get(), sizeof buf, buf, 20), -1);
    EXPECT_EQ(link.GetError(), 303);
    EXPECT_EQ(link.GetErrorString(), "Select TIMEOUT");
    ASSERT_EQ(write(theirs.get(), "*#*1##", 6), 6);
    EXPECT_EQ(link.LowRead(ours.get(), sizeof buf, buf, 1000), 6);
    EXPECT_EQ(link.GetError(), 0);
    theirs.reset();
    EXPECT_EQ(link.LowRead(ours.get(), sizeof buf, buf, 1000), 0);
    EXPECT_EQ(link.LowRead(ours.get(), sizeof buf, buf, 0), -1);
    EXPECT_EQ(link.GetError(), -302);
    EXPECT_EQ(link.GetErrorString(), "recv Error");
}

TEST(OpenWebNetLinkTest, TheSerialLineServesBothSides) {
    PseudoTerminal line;
    OpenWebNetClass link;
    ASSERT_EQ(link.SetCommunicationType(OpenWebNetClass::kTTY), 1);
    ASSERT_EQ(link.SetTTYPort(line.device_path()), 1);
    ASSERT_EQ(link.SetTTYSpeed(19200), 1);
    ASSERT_EQ(link.EnableWrite(true), 1);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    EXPECT_EQ(link.GetStatusRead(), 255);
    EXPECT_EQ(link.GetStatusWrite(), 255);
    // Shared with the open side, not opened again.
    EXPECT_TRUE(link.OpenRead());

    termios settings{};
    ASSERT_TRUE(line.slave_settings(settings));
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B19200));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(settings.c_lflag, 0u);
    EXPECT_EQ(settings.c_oflag, 0u);
    EXPECT_EQ(settings.c_cc[VTIME], 5);
    EXPECT_EQ(settings.c_cc[VMIN], 0);

    // A pseudo-terminal has no modem lines: the line stays open regardless.
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("in OpenWebNetClass::start_tx() while calling ioctl(...GET...): "));

    EXPECT_EQ(link.CloseRead(), 1);
    EXPECT_EQ(link.GetStatus(), 0);
    EXPECT_EQ(link.CloseWrite(), 1);
    EXPECT_EQ(link.GetErrorString(), "Porta di Comunicazione gi\xEF\xBF\xBD Chiusa");

    ASSERT_EQ(link.SetTTYSpeed(300), 1);
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("OpenWebNetClass::SetTTYSpeed: 300 is no rate of the link, 9600 used"));
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    ASSERT_TRUE(line.slave_settings(settings));
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
}

// A device that takes no line settings (no terminal at all): the set-up is
// told, and the rates the link takes are not.
TEST(OpenWebNetLinkTest, ALineTheDeviceRefusesIsTold) {
    OpenWebNetClass link;
    link.SetCommunicationType(OpenWebNetClass::kTTY);
    link.SetTTYPort("/dev/null");
    link.SetTTYSpeed(115200);
    link.Open();
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("in ClassSerialPort::Configure, from tcsetattr: "));
    EXPECT_FALSE(syslog_contains("is no rate of the link"));
}

TEST(OpenWebNetLinkTest, TheSerialLineCarriesFramesBothWays) {
    PseudoTerminal line;
    OpenWebNetClass link;
    link.SetCommunicationType(OpenWebNetClass::kTTY);
    link.SetTTYPort(line.device_path());
    link.SetTTYSpeed(115200);
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();  // the read side alone
    // The descriptor is the link's: found through /proc as the open device.
    int fd = -1;
    for (int candidate = 3; candidate < 1024 && fd < 0; ++candidate) {
        char path[64], target[256];
        snprintf(path, sizeof path, "/proc/self/fd/%d", candidate);
        const ssize_t n = readlink(path, target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == line.device_path()) fd = candidate;
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(link.LowWrite(fd, 9, "*1*1*21##"), 9);
    EXPECT_EQ(line.receive(9), "*1*1*21##");
    line.send(std::string("*#*1##"));
    char buf[256];
    EXPECT_EQ(link.LowRead(fd, sizeof buf, buf, 1000), 6);
    EXPECT_EQ(std::string(buf, 6), "*#*1##");
}

TEST(OpenWebNetLinkTest, NoPasswordReachesTheLog) {
    Sim::Script script;
    script.nonce = "603356072";
    script.password = "937451";
    Sim sim(script);
    OpenWebNetClass link;
    aim(link, sim);
    ASSERT_EQ(link.SetOWNPassword("937451"), 1);
    ASSERT_TRUE(link.OpenWrite()) << link.GetErrorString();
    EXPECT_EQ(calcPass("937451", "9"), std::to_string(~937451u));
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("Call To calcPass()"));
    EXPECT_FALSE(syslog_contains("937451"));
    EXPECT_EQ(ConvertSpeed(9600), static_cast<speed_t>(B9600));
    EXPECT_EQ(ConvertSpeed(150), static_cast<speed_t>(B150));
    EXPECT_EQ(ConvertSpeed(300), static_cast<speed_t>(B9600));
    EXPECT_TRUE(wait_for_syslog("Call to ConvertSpeed(300)"));
}

}  // namespace
