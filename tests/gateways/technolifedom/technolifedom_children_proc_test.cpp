// The TECHNOLIFEdom bus children, each alone on a pipe of the test's: the
// serial ones on a pseudo-terminal behind a fixed device path, the Ethernet
// ones on a loopback connection to a bus peer. Datagrams from the bus become
// RECDGRAM lines, command lines become datagrams 200 ms apart, and the link
// state becomes COMMOK.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>

#include "panel_test_kit.h"
#include "technolifedom_children_kit.h"
#include "technolifedom_codec.h"
#include "testsupport.h"

using namespace tldtest;
using hvratest::PanelLine;
using hvratest::TcpPanelPeer;

namespace {

constexpr const char* kDevice = "/dev/ttyTLD0";
constexpr int kBusPort = 45693;

std::string hex(const std::vector<uint8_t>& bytes) { return tldom::hex_of(bytes); }

TEST(TechnolifedomSerialChildren, ListenerReportsTheLinkAndEveryValue) {
    PanelLine line(kDevice);
    Child listener = serial_listener(section(kDevice));
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;

    termios mode{};
    ASSERT_TRUE(line.slave_settings(mode));
    EXPECT_EQ(cfgetispeed(&mode), B19200);
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "8N1, no hardware flow";
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw input";
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF), 0u) << "no software flow";

    // A status response in a read of 3 bytes and one of 2.
    ASSERT_TRUE(line.send(bytes_of("B60205")));
    ASSERT_TRUE(hvratest::wait_until([&] { return listener.process.printed("spurious datagram received with len (3)"); }));
    ASSERT_TRUE(line.send(bytes_of("172A")));
    const std::string status = "RECDGRAM|ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_IN|23\n"
                               "RECDGRAM|ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|42\n";
    ASSERT_TRUE(listener.wait_for(kCommOk + status)) << listener.lines;

    // Junk before a start byte; a card numbered 0x55 and a datagram glued to it.
    ASSERT_TRUE(line.send(bytes_of("0102" "3C0205F800")));
    ASSERT_TRUE(line.send(bytes_of("3C0255F800" "B80F040001")));
    const std::string colours = "RECDGRAM|ANALOGIC|5|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|F800\n"
                                "RECDGRAM|ANALOGIC|85|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|F800\n"
                                "RECDGRAM|ANALOGIC|4|ANALOGICSETRESETREPLY|15|TECHNOLIFEdom_CHANNEL_OUT|1\n";
    ASSERT_TRUE(listener.wait_for(kCommOk + status + colours)) << listener.lines;

    // A command seen on the bus gives no line; the status of 85-0 gives one per output.
    ASSERT_TRUE(line.send(bytes_of("5510030202" "5500030005")));
    std::string outputs;
    for (int channel = 1; channel <= 8; ++channel)
        outputs += "RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|" + std::to_string(channel) + "|TECHNOLIFEdom_CHANNEL_OUT|" +
                   (channel == 1 || channel == 3 ? "1" : "0") + "\n";
    ASSERT_TRUE(listener.wait_for(kCommOk + status + colours + outputs)) << listener.lines;
    EXPECT_EQ(listener.lines, kCommOk + status + colours + outputs) << "each datagram decoded once";
    EXPECT_EQ(occurrences(listener.process.output(), "spurious datagram received with len (3) at pos s 0, e 3"), 1u)
        << "one wait for the datagram cut in two";
    EXPECT_TRUE(hvratest::wait_for_syslog("[hvrad] TECHNOLIFEdomGateway Listener SERIAL service loop started pid="));
    EXPECT_TRUE(listener.process.printed("we handle responses only"));
}

TEST(TechnolifedomSerialChildren, ListenerFallsBackToTheDefaultDevice) {
    PanelLine line(kTechnolifedomDefaultDevice);
    Child listener = serial_listener(section());
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;
    EXPECT_TRUE(listener.process.printed(
        "No technolifedom_device_name property defined for this gateway: using default /dev/ttyS0"));
    ASSERT_TRUE(line.send(bytes_of("5580060100")));
    EXPECT_TRUE(listener.wait_for("RECDGRAM|DIGITAL|6|REMOTECONTROL|1|TECHNOLIFEdom_CHANNEL_IN|1\n"
                                  "RECDGRAM|DIGITAL|6|PRESENCEREPLY|2|TECHNOLIFEdom_CHANNEL_IN|0\n"))
        << listener.lines;
}

TEST(TechnolifedomSerialChildren, SpeakerSendsEachLineAndPausesBetween) {
    PanelLine line(kDevice);
    Child speaker = serial_speaker(section(kDevice));
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(speaker.say("SETVALUE|DIGITAL|3|TECHNOLIFEdom_NCMD|2|NO-VALUE|1\n"
                            "SETVALUE|ANALOGIC|7|TECHNOLIFEdom_PROPERTY_SETVALUE|NO-VALUE|300|21\n"));
    ASSERT_EQ(hex(line.received(5)), "5510030202");
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(hex(line.received(10)), "5510030202" "AB01072C15");
    const auto second = std::chrono::steady_clock::now();
    EXPECT_GE(second - before, 200ms);
    EXPECT_GE(second - first, 150ms) << "the second datagram waits out the pause after the first";

    // A refused command is skipped; a line cut between two writes goes out once, whole.
    line.forget();
    ASSERT_TRUE(speaker.say("SETVALUE|ANALOGIC|4|TECHNOLIFEdom_ZONE_ANALOGIC|2|NO-VALUE|1\nSETVALUE|DIG"));
    ASSERT_TRUE(hvratest::wait_until([&] { return speaker.process.printed("cannot build the requested datagram"); }));
    ASSERT_TRUE(speaker.say("ITAL|6|TECHNOLIFEdom_CR_RESPONSE|NO-VALUE|NO-VALUE|NO-VALUE\n"));
    EXPECT_EQ(hex(line.received(5)), "5546060000");
}

TEST(TechnolifedomSerialChildren, SpeakerDropsAReadWithASixFieldLine) {
    PanelLine line(kDevice);
    Child speaker = serial_speaker(section(kDevice));
    ASSERT_TRUE(speaker.say("SETVALUE|DIGITAL|3|TECHNOLIFEdom_NCMD|2|1\n"
                            "SETVALUE|DIGITAL|3|TECHNOLIFEdom_FORCE|8|NO-VALUE|1\n"));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return speaker.process.printed(
            "TECHNOLIFEdomModules->perform_module_technolifedomspeaker_serial strtok failed parsing 'Value' tag");
    }));
    ASSERT_TRUE(speaker.say("SETVALUE|DIGITAL|4|TECHNOLIFEdom_POLLING|1|NO-VALUE|NO-VALUE\n"));
    EXPECT_EQ(hex(line.received(5)), "5521040000") << "nothing of the read with the six-field line went out";
    EXPECT_EQ(line.received(6, 300ms).size(), 5u);
}

// A command text that outgrows the speaker's 4095 bytes is dropped, and the
// line after it goes; the speaker ends with the gateway's pipe.
TEST(TechnolifedomSerialChildren, SpeakerDropsATextWithoutRoomAndEndsWithThePipe) {
    PanelLine line(kDevice);
    Child speaker = serial_speaker(section(kDevice));
    // The first field is not the datagram's: the tail of the dropped text in it does no harm.
    ASSERT_TRUE(speaker.say(std::string(5000, 'x') + "|DIGITAL|4|TECHNOLIFEdom_POLLING|1|NO-VALUE|NO-VALUE\n"));
    EXPECT_EQ(hex(line.received(5)), "5521040000");
    EXPECT_TRUE(speaker.process.printed("TECHNOLIFEdomModules->perform_module_technolifedomspeaker_serial error: a "
                                        "command line longer than the 4095-byte text, dropping it"));
    speaker.end.reset();
    EXPECT_EQ(speaker.process.wait(), 1 << 8);
    EXPECT_TRUE(speaker.process.printed(
        "TECHNOLIFEdomModules->perform_module_technolifedomspeaker_serial read failed with error end of the pipe"));
}

// ---- Ethernet -------------------------------------------------------------------------------

// A connection to the bus peer, as the gateway opens it for a section.
UniqueFd connect_to(int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fd.reset();
    return fd;
}

TEST(TechnolifedomEthernetChildren, BothDirectionsOnTheGatewaysConnection) {
    TcpPanelPeer bus = TcpPanelPeer::listening(kBusPort);
    UniqueFd link = connect_to(kBusPort);
    ASSERT_TRUE(link);
    ASSERT_TRUE(bus.accept_gateway());
    const int fd = link.get();
    const t_technolifedomgateway gateway = section();
    Child listener = start("technolifedom ethernet listener",
                           [=](int end) { perform_module_technolifedomlistener_ethernet(end, gateway, fd); }, true,
                           {fd});
    Child speaker = start("technolifedom ethernet speaker",
                          [=](int end) { perform_module_technolifedomspeaker_ethernet(end, gateway, fd); }, false,
                          {fd});
    link.reset();
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;

    // Bytes without a start byte wait in the buffer until one comes.
    ASSERT_TRUE(bus.send(bytes_of("0102")));
    ASSERT_TRUE(bus.send(bytes_of("BB02052305")));
    EXPECT_TRUE(listener.wait_for(
        "RECDGRAM|ANALOGIC|5|ANALOGICINPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_IN|23.5\n"))
        << listener.lines;

    ASSERT_TRUE(speaker.say("SETVALUE|DIGITAL|12|TECHNOLIFEdom_ZONE_RGB|NO-VALUE|NO-VALUE|63488\n"));
    EXPECT_EQ(hex(bus.received(5)), "AE000CF800");

    // The peer goes: the listener ends with status 1 and tells no COMMERROR.
    bus.hang_up();
    EXPECT_EQ(WEXITSTATUS(listener.process.wait()), 1);
    EXPECT_TRUE(listener.process.printed("perform_module_technolifedomlistener_ethernet the peer has performed an "
                                         "unexpected shutdown"));
    listener.wait_for("\n\n", 1s);  // whatever else it wrote
    EXPECT_EQ(listener.lines.find("COMMERROR"), std::string::npos) << listener.lines;
}

}  // namespace
