// The PESS link children, each alone on a pipe of the test's: the serial
// ones on a pseudo-terminal behind a fixed device path, the Ethernet ones on
// a loopback connection to a panel peer. The panel's frames become RECDGRAM
// lines, the gateway's lines become frames, the link state becomes COMMOK,
// and no line of theirs shows the panel PIN.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>

#include "PESSModules.h"
#include "panel_test_kit.h"
#include "pess_children_kit.h"
#include "pess_codec.h"
#include "sockets.h"
#include "testsupport.h"

using namespace pesstest;
using hvratest::PanelLine;
using hvratest::TcpPanelPeer;

namespace {

// Drives each child through the kit's start(), which leaves the test one end of the pipe and the
// child the other. Listener tests wait for COMMOK before they send frames, because it tells that
// the link is up. Speaker tests can write at once, since their lines wait in the pipe. Expected
// bytes are spelled out in hex for what a speaker sends, while wire() builds what a listener
// receives.
constexpr const char* kDevice = "/dev/ttyPESS0";
constexpr int kPanelPort = 45641;

// Builds a frame as the panel would send it: FF02, the id, the payload, a two-byte sum of id and
// payload, FF03. Id 01 with 0A0A0A00 sums to 001F and gives FF02010A0A0A00001FFF03. The escaping
// doubles an FF in the payload, so that it can't be taken for a marker. Bad hex in a test throws
// at value().
Bytes wire(uint8_t id, const std::string& hex) {
    return pess::escape(pess::frame(id, pess::from_hex(hex).value()));
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(PessSerialChildren, ListenerReportsTheLinkAndEveryFrame) {
    PanelLine line(kDevice);
    Child listener = serial_listener(section({{"HVRA_PESS_SERIALPORT", kDevice}}));
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;

    // Read only after COMMOK; earlier, the listener might not have set the line up yet.
    termios mode{};
    ASSERT_TRUE(line.slave_settings(mode));
    EXPECT_EQ(cfgetispeed(&mode), B38400);
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "8N1, no hardware flow";
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw input";
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF), 0u) << "no software flow";

    const Bytes status = wire(0x95, "FF0000000000000000000000FF");
    // Two frames in one write: the listener must find the boundary between them and report both,
    // in order.
    ASSERT_TRUE(line.send(join({wire(0x9D, "0102"), wire(0xD0, "00")})));
    // The cut falls after FF 02 95 FF FF, inside the payload and just behind its doubled first FF.
    // The listener has to hold this part until the rest comes and still report one frame.
    ASSERT_TRUE(line.send(Bytes(status.begin(), status.begin() + 5)));
    ASSERT_TRUE(line.send(Bytes(status.begin() + 5, status.end())));
    // The length is decimal and counts payload bytes after unescaping: 13 here, although both FF
    // bytes travelled doubled.
    EXPECT_TRUE(listener.wait_for("RECDGRAM|9D|2|0102\nRECDGRAM|D0|1|00\nRECDGRAM|95|13|FF0000000000000000000000FF\n"))
        << listener.lines;
}

TEST(PessSerialChildren, BothFallBackToTheDefaultDevice) {
    PanelLine line(kPessDefaultSerialPort);
    // A section that has a property, but not the serial port, so the fallback depends on that name
    // being absent and not on an empty section.
    const gwskel::Section gateway = section({{"HVRA_PESS_ETHERNET_ADDRESS", "10.0.0.9"}});
    Child listener = serial_listener(gateway);
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;
    EXPECT_TRUE(listener.process.printed("No serial_device property defined for this gateway: using default "
                                         "'/dev/ttyS4'"));
    Child speaker = serial_speaker(gateway);
    ASSERT_TRUE(speaker.say("RECDGRAM|1|4|0A0A0A00\n"));
    EXPECT_EQ(pess::to_hex(line.received(11)), "FF02010A0A0A00001FFF03");
    EXPECT_TRUE(speaker.process.printed("PESSModules->perform_module_pessspeaker_serial: No serial_device property "
                                        "defined for this gateway: using default '/dev/ttyS4'"));
}

TEST(PessSerialChildren, SpeakerSendsEveryLineAndNeverThePin) {
    PanelLine line(kDevice);
    Child speaker = serial_speaker(section({{"HVRA_PESS_SERIALPORT", kDevice}}));
    // A line without its payload is dropped and the next still goes; the
    // password message carries PIN 2468; a payload FF leaves doubled.
    ASSERT_TRUE(speaker.say("RECDGRAM|1|4|0A0A0A00\nRECDGRAM|11|12\nRECDGRAM|50|5|2468000000\nRECDGRAM|14|1|FF\n"));
    // Three frames of 11, 12 and 9 bytes. The last shows that the doubled FF is summed once: 14 +
    // FF = 0113. Comparing the whole text also proves that the line without a payload put nothing
    // between them.
    const std::string expected = "FF02010A0A0A00001FFF03" "FF0250246800000000DCFF03" "FF0214FFFF0113FF03";
    EXPECT_EQ(pess::to_hex(line.received(expected.size() / 2)), expected);
    // 0x14 belongs to the last line, so once it is printed the output about the PIN message is
    // there to be searched. The frames alone don't tell this, as a frame can arrive before its log
    // line.
    ASSERT_TRUE(hvratest::wait_until([&] { return speaker.process.printed("'0x14'"); }));
    EXPECT_TRUE(speaker.process.printed("PESSModules->pessspeaker_internal strtok failed parsing 'Payload' tag"));
    EXPECT_TRUE(speaker.process.printed("[hvrad] Sending datagram to PESS: MessageID->'0x50', Payload->**********"));
    // The search below proves something only if the syslog lines written so far have arrived.
    ASSERT_TRUE(hvratest::syslog_caught_up());
    std::string syslog;
    for (const std::string& s : hvratest::syslog_lines()) syslog += s + "\n";
    hvratest::no_secret_in(speaker.process.output() + syslog, {"2468"});

    // Closes the last write end, as the child closed its inherited copy at its start; that is what
    // lets its read see the end of the pipe.
    speaker.end.reset();
    // A raw wait status: the exit code sits in the second byte, so 1 << 8 means exit code 1 and no
    // signal.
    EXPECT_EQ(speaker.process.wait(), 1 << 8) << "a speaker at the end of its pipe exits 1";
    EXPECT_TRUE(speaker.process.printed("PESSModules->perform_module_pessspeaker_serial read failed with error 'end of "
                                        "the pipe: the gateway has closed it'"));
}

// A line that gives end of file (a USB adapter pulled out does; a terminal
// whose reads return at once with nothing stands in for it) is lost, and the
// listener's line names its cause.
TEST(PessSerialChildren, ListenerTellsTheEndOfItsLine) {
    PanelLine line(kDevice);
    termios mode{};
    // Reads the settings first so that only the two values below change. It is done through the
    // master before the listener starts, so its first read already returns 0 bytes.
    ASSERT_EQ(tcgetattr(line.master(), &mode), 0);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(line.master(), TCSANOW, &mode), 0);
    Child listener = serial_listener(section({{"HVRA_PESS_SERIALPORT", kDevice}}));
    ASSERT_TRUE(listener.wait_for(kCommOk + kCommError)) << listener.lines;
    // A read of 0 bytes is no error and sets no errno, hence the text Success for error 0.
    EXPECT_TRUE(listener.process.printed("PESSModules->perform_module_pesslistener_serial the peer has performed an "
                                         "unexpected shutdown - trying to restore serial communication (error "
                                         "Success)"));
}

// ---- Ethernet and bridge sections: the gateway's socket -------------------------------------

TEST(PessEthernetChildren, OnTheGatewaysSocket) {
    TcpPanelPeer panel = TcpPanelPeer::listening(kPanelPort);
    // The connection completes in the listening socket's queue, so one thread can connect first
    // and accept afterwards.
    const UniqueFd link(make_internettcpclient_socket("127.0.0.1", kPanelPort));
    ASSERT_TRUE(link);
    ASSERT_TRUE(panel.accept_gateway());
    const gwskel::Section gateway = section({{"HVRA_PESS_BRIDGE_LOCATIONIP", "127.0.0.1"}});
    const int fd = link.get();
    // Both children work on the one connected socket. They inherit it by number over the fork, and
    // it must be named in keep, or start() would close it in the child.
    Child listener = start("pess ethernet listener",
                           [gateway, fd](int end) { perform_module_pesslistener_ethernet(end, gateway, fd); }, true,
                           {fd});
    Child speaker = start("pess ethernet speaker",
                          [gateway, fd](int end) { perform_module_pessspeaker_ethernet(end, gateway, fd); }, false,
                          {fd});
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;

    // The payload FF03 looks like the end marker. It travels as FFFF03, and the listener must not
    // end the frame there.
    ASSERT_TRUE(panel.send(join({wire(0x81, "04"), wire(0x01, "FF03")})));
    EXPECT_TRUE(listener.wait_for("RECDGRAM|81|1|04\nRECDGRAM|1|2|FF03\n")) << listener.lines;
    ASSERT_TRUE(speaker.say("RECDGRAM|50|5|2468000000\n"));
    EXPECT_EQ(pess::to_hex(panel.received(12)), "FF0250246800000000DCFF03");
    // Waits for the log of this send, so that the PIN search covers it.
    ASSERT_TRUE(hvratest::wait_until([&] { return speaker.process.printed("datagramlen 12"); }));
    hvratest::no_secret_in(speaker.process.output(), {"2468"});

    // Unlike a serial listener, which reports COMMERROR and tries to restore its line, this one
    // exits when the peer goes. The speaker is then ended through its own pipe.
    panel.hang_up();
    EXPECT_EQ(listener.process.wait(), 1 << 8) << "the peer's end ends the listener";
    EXPECT_TRUE(listener.process.printed(
        "PESSModules->perform_module_pesslistener_ethernet the peer has performed an unexpected shutdown"));
    speaker.end.reset();
    EXPECT_EQ(speaker.process.wait(), 1 << 8);
}

TEST(PessEthernetChildren, ListenerWithoutASocketEnds) {
    Child listener = start("pess ethernet listener",
                           [](int end) { perform_module_pesslistener_ethernet(end, section({}), -1); }, true);
    EXPECT_EQ(listener.process.wait(), 1 << 8);
    // Checked after the exit: a COMMOK written before it would still be in the pipe and be found.
    // With the write end gone, the read returns at once instead of using up the time limit.
    EXPECT_FALSE(listener.wait_for(kCommOk)) << "no COMMOK without a socket: its pipe has ended";
}

}  // namespace
