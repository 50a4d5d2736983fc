// The MondoT children: the serial pair on a pseudo-terminal, the network pair
// against a central in a network namespace of its own. What reaches the
// gateway's pipe from the central, and what reaches the central from it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "TUTONDOMondoTModules.h"
#include "emulation.h"
#include "logging.h"
#include "mondot_udp_central.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;
using mondottest::Datagram;

namespace mondotchildrentest {

// The device path has to equal the one MondotSerialChildren::SetUp gives to its PanelLine, or the
// child opens something other than the test's terminal.
t_tutondogateway serial_section() {
    t_tutondogateway s;
    s.Section_Id = 51;
    s.Name = "TUTONDOMONDOTSERIAL";
    s.PropertiesNum = 1;
    s.Properties[0] = {"HVRA_TUTONDO_SERIALDEVICE", "/tmp/ttyMTC"};
    return s;
}

// An empty port sets PropertiesNum to 1, so the second property, though filled in, lies outside
// the count. The listener test uses this to see the default port reported; "1023" or "53280"
// raises the count to 2.
t_tutondogateway net_section(const std::string& port = "") {
    t_tutondogateway s;
    s.Section_Id = 52;
    s.Name = "TUTONDOMONDOTNET";
    s.PropertiesNum = port.empty() ? 1 : 2;
    s.Properties[0] = {"HVRA_TUTONDO_NET_ADDRESS", mondottest::kCentralAddress};
    s.Properties[1] = {"HVRA_TUTONDO_NET_PORT", port};
    return s;
}

using Body = void (*)(int, t_tutondogateway);

// One pipe stands for the gateway's own. The child under test works on one end and the test on the
// other, so each test starts either a listener or a speaker through child_.
class MondotChildren : public testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
    }
    void TearDown() override { child_.stop(); }

    // A listener writes to the pipe's write end, a speaker reads its read end.
    hvratest::Process start(const char* name, Body body, const t_tutondogateway& section, bool listener) {
        const int end = listener ? write_end_.get() : read_end_.get();
        // The end, the body and the section are captured by value, so the child's code refers to
        // no local of start().
        hvratest::Process p = hvratest::Process::start_body(name, [end, body, section]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            body(end, section);
            return 1;  // a child body never returns
        });
        return p;
    }
    void start_listener(Body body, const t_tutondogateway& section) {
        child_ = start("listener", body, section, true);
        // The test gives up its own write end, so the pipe reaches end of file once the listener
        // is gone. lines() then leaves its loop on a read of 0 instead of waiting out its limit.
        write_end_.reset();
    }
    void start_speaker(Body body, const t_tutondogateway& section) {
        child_ = start("speaker", body, section, false);
        // The write end stays open here, so the speaker finds an idle pipe between writes and not
        // its end.
        read_end_.reset();
    }
    // The text goes out in a single write, which the tests need when they want several lines to
    // arrive in one read. A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void write_pipe(const std::string& text) const {
        ASSERT_EQ(write(write_end_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the listener wrote to its pipe until `count` lines came, or a short wait passed.
    std::string lines(size_t count, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (static_cast<size_t>(std::count(got_.begin(), got_.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < end) {
            // Waiting in slices of 50 ms brings the loop back to its deadline check even when the
            // child stays silent.
            pollfd p{read_end_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t n = read(read_end_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            got_.append(buffer, static_cast<size_t>(n));
        }
        // Everything gathered is handed over, lines beyond `count` included, and got_ starts empty
        // for the next call. A surplus line thus breaks the caller's comparison, and an empty
        // result after a short limit shows that nothing was forwarded.
        return std::exchange(got_, {});
    }

    UniqueFd read_end_, write_end_;
    hvratest::Process child_;
    std::string got_;
};

// ---- Serial ---------------------------------------------------------------------------------------

class MondotSerialChildren : public MondotChildren {
protected:
    void SetUp() override {
        MondotChildren::SetUp();
        if (IsSkipped()) return;
        // The terminal is set up before the test body runs, because the child opens this path as
        // soon as it is started.
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyMTC");
    }
    void send(const std::string& bytes) const { ASSERT_TRUE(line_->send({bytes.begin(), bytes.end()})); }
    std::unique_ptr<hvratest::PanelLine> line_;
};

TEST_F(MondotSerialChildren, ListenerForwardsEachWholeFrameOnce) {
    start_listener(perform_module_tutondolistener_MondoTSerial, serial_section());
    // Sending waits until a child is at its read on the terminal, so that the half frame below is
    // met by a running listener.
    ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), line_->terminal()) > 0; }));
    send("xx!S,051,003,0");
    EXPECT_EQ(lines(1, 300ms), "") << "half a frame";
    // The third field is cut after its first digit: "0" and "00" join to 000, and the frame reads
    // 51, 3, 0, 40. The leading "xx" is dropped.
    send("00,040\r\n");
    EXPECT_EQ(lines(1), "RECDGRAM|VOLUMESTATUSRESPONSE|51|3|0|40\n");
    EXPECT_TRUE(child_.printed("There are not enought bytes in incoming buffer"));
    // Ended LF CR; a zone 0 refused; both frames of one read forwarded at once.
    send("!S,050,003,005,038,040,003,006,015,015\n\r!S,005,000,000,010\r\n!S,054,003,000,030\r\n");
    EXPECT_EQ(lines(2), "RECDGRAM|GENERALSTATUSRESPONSE|50|3|5|38,40,3,6,15,15\n"
                        "RECDGRAM|HIGHSTATUSRESPONSE|54|3|0|30\n");
    // A further silent wait shows that the zone 0 frame, command 5, leaves no late line and that
    // no frame is repeated.
    EXPECT_EQ(lines(1, 300ms), "");
    EXPECT_TRUE(child_.printed("perform_module_tutondolistener_MondoTSerial incoming zone number 0 not in supported "
                               "range [1..48]"));
}

TEST_F(MondotSerialChildren, SpeakerSendsEveryLineOfARead) {
    start_speaker(perform_module_tutondospeaker_MondoTSerial, serial_section());
    ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), "pipe:") > 0; }));
    // The two poll lines of one idle step, in one write.
    ASSERT_NO_FATAL_FAILURE(write_pipe("SETRAWVALUE|773035302C3030312C3030350D\n"
                                       "SETRAWVALUE|773036322C3030312C3030300D\n"));
    // Two frames of 13 bytes each make 26.
    const std::vector<uint8_t> got = line_->received(26);
    EXPECT_EQ(std::string(got.begin(), got.end()), "w050,001,005\rw062,001,000\r");
}

// ---- Network --------------------------------------------------------------------------------------

class MondotNetChildren : public MondotChildren {
protected:
    void SetUp() override {
        MondotChildren::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(central_.start());
    }
    mondottest::UdpCentral central_;
};

TEST_F(MondotNetChildren, ListenerTakesOnlyTheCentralsDatagrams) {
    start_listener(perform_module_tutondolistener_MondoTNet, net_section());
    // A UDP datagram sent before the port is bound would be lost, so the test waits for the
    // listener's bind first.
    ASSERT_TRUE(child_.ready(hvratest::when("port bound", [] { return detecttcpudpportinuse(mondottest::kPort) == 1; })));
    // The two datagrams differ only in their last byte, 40 against 41, so the value in the line
    // tells whose datagram was taken.
    ASSERT_NO_FATAL_FAILURE(mondottest::send_from_the_box({51, 3, 0, '#', 40}));
    ASSERT_NO_FATAL_FAILURE(central_.send({51, 3, 0, '#', 41}));
    EXPECT_EQ(lines(1), "RECDGRAM|VOLUMESTATUSRESPONSE|51|3|0|41\n") << "the box's own datagram is a stranger's";
    // Without a marker the bytes wait; the next marker frames from 3 bytes before it.
    ASSERT_NO_FATAL_FAILURE(central_.send({7, 7}));
    EXPECT_EQ(lines(1, 300ms), "");
    // The bytes held are now 7, 7, 50, 3, 0, '#', 38. The marker is at index 5, so the frame
    // starts at index 2 and both sevens are dropped.
    ASSERT_NO_FATAL_FAILURE(central_.send({50, 3, 0, '#', 38}));
    EXPECT_EQ(lines(1), "RECDGRAM|GENERALSTATUSRESPONSE|50|3|0|38\n");
    // A supersource's name, cleaned; an error report dropped.
    ASSERT_NO_FATAL_FAILURE(central_.send({62, 1, 0, '#', 'R', 'a', 'd', 'i', 'o', '~', 'O', 'n', 'e', ' ', ' '}));
    ASSERT_NO_FATAL_FAILURE(central_.send({50, 3, 0, '!', 1}));
    ASSERT_NO_FATAL_FAILURE(central_.send({50, 3, 5, '#', 38, 40, 3, 6, 15, 15}));
    EXPECT_EQ(lines(2), "RECDGRAM|SUPERSOURCESTATUSRESPONSE|62|1|0|Radio One\n"
                        "RECDGRAM|GENERALSTATUSRESPONSE|50|3|5|38,40,3,6,15,15\n");
    // The report shows the dropped datagram in hex: 50, 3, 0, '!', 1 is 32 03 00 21 01.
    EXPECT_TRUE(child_.printed("Receiving ERROR datagram from TUTONDO-CENTRAL using MondoT-Net protocol '3203002101'"));
    EXPECT_TRUE(child_.printed("No net_port property defined for this gateway: using default 53280"));
}

TEST_F(MondotNetChildren, SpeakerSendsEveryLineAsADatagramKeepingACutOne) {
    start_speaker(perform_module_tutondospeaker_MondoTNet, net_section("53280"));
    ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), "pipe:") > 0; }));
    // The third line has no newline yet. Its "0F03" must be kept until "28" and the newline
    // arrive, and then gives 15, 3, 40.
    ASSERT_NO_FATAL_FAILURE(write_pipe("SETRAWVALUE|320305\nSETRAWVALUE|3E0000\nSETRAWVALUE|0F03"));
    // Waiting for two datagrams first makes sure the speaker has dealt with the cut read before
    // the rest is written.
    ASSERT_EQ(central_.received(2).size(), 2u);
    ASSERT_NO_FATAL_FAILURE(write_pipe("28\n"));
    // The count runs from the start of the test, so the first two datagrams are in this list
    // again.
    EXPECT_EQ(central_.received(3), (std::vector<Datagram>{{50, 3, 5}, {62, 0, 0}, {15, 3, 40}}));
}

TEST_F(MondotNetChildren, APortBelow1024EndsBothChildren) {
    const struct {
        Body body;
        bool listener;
        const char* line;
    } cases[] = {
        {perform_module_tutondolistener_MondoTNet, true,
         "perform_module_tutondolistener_MondoTNet error: invalid numeric argument for net_port '1023'"},
        {perform_module_tutondospeaker_MondoTNet, false,
         "perform_module_tutondospeaker_MondoTNet error: invalid numeric argument for net_port '1023'"},
    };
    for (const auto& c : cases) {
        // The process is a local one and start() is called directly, which leaves both pipe ends
        // open in the test for the next case.
        hvratest::Process p = start("child", c.body, net_section("1023"), c.listener);
        EXPECT_TRUE(hvratest::exited_with(p.wait(10s), 1)) << c.line;
        // Exit code 1 is also what the lambda in start() gives when a body returns, so the printed
        // line is what ties the exit to the port.
        EXPECT_TRUE(p.printed(c.line));
    }
}

}  // namespace mondotchildrentest
