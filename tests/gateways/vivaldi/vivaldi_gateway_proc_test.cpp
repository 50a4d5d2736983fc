// The Vivaldi gateway as a process against a real main manager and a
// scripted core, its GIOVE central played on a pseudo-terminal: start-up
// reads and status polls, the five Commands from the socket to frames on the
// line, and the central's answers to the core.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "VIVALDIGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr const char* kPosted = "Response Status: VIVG-0000\n\n";

// Central 1 (object 10) with RC20s 3 (object 20), 5 (21) and 6 (22); RC20 3
// has its six controls (30 to 35); IR code 7 is object 40.
const std::string kPlant =
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(10, 'VIVALDI_CENTRAL', '1', 41), (20, 'VIVALDI_RC20', '3', 41), (21, 'VIVALDI_RC20', '5', 41), "
    "(22, 'VIVALDI_RC20', '6', 41), (40, 'VIVALDI_IRCODE', '7', 41);"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE) VALUES (30, 'VIVALDI_ONOFF'), (31, 'VIVALDI_VOLUME'), (32, 'VIVALDI_HIGH'), "
    "(33, 'VIVALDI_LOW'), (34, 'VIVALDI_CHANNEL'), (35, 'VIVALDI_TUNER');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (10, 20), (10, 21), (10, 22), "
    "(20, 30), (20, 31), (20, 32), (20, 33), (20, 34), (20, 35);";

std::vector<uint8_t> with_checksum(std::vector<uint8_t> head) {
    head.push_back(vivaldi::checksum(head));
    return head;
}

class VivaldiGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyVIV0");
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(const std::string& timeout = "100000") {
        ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_VIVALDILOOP_TIMEOUT', '" +
                      timeout +
                      "');"
                      "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(41, 'VIVALDIDEFAULT', 'central', 'VIVALDI', 1);"
                      "INSERT INTO HVRA_VIVALDI_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_VIVALDI_SERIALDEVICE', '/tmp/ttyVIV0', 41);" +
                      kPlant),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("VIVALDI gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_VIVALDIGateway(getppid());
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] VIVALDIGateway service loop started pid=")));
        ASSERT_TRUE(hvratest::wait_until([this] {
            return hvratest::child_reading(gateway_.pid(), line_->terminal()) > 0 &&
                   hvratest::child_reading(gateway_.pid(), "pipe:", line_->terminal()) > 0;
        }));
    }
    static std::string request(const std::string& command, const std::vector<std::string>& lines,
                               const std::string& word = "SENDVIVALDISETDATAGRAM") {
        std::string text = "Request: " + word + "\nSectionName: VIVALDIDEFAULT\nCentralNumber: 1\nCommand: " +
                           command + "\n";
        for (const std::string& line : lines) text += line + "\n";
        return text + "\n";
    }
    static std::string set(const std::string& rc20, const std::string& volume, const std::string& track,
                           const std::string& tuner) {
        return request("1", {"RC20_Number: " + rc20, "RC20_OnOff: NO-CHANGE", "RC20_Volume: " + volume,
                             "RC20_High: NO-CHANGE", "RC20_Low: no-change", "RC20_Channel: NO-CHANGE",
                             "RC20_Cd: NO-CHANGE", "RC20_Track: " + track, "RC20_Tuner: " + tuner});
    }
    hvratest::SocketExchange exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_vivaldicommand_socket_file, text);
    }
    // The frames the central received so far, as hexadecimal texts, waiting
    // until `frame` is among them.
    std::vector<std::string> frames_until(const std::string& frame) {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (size_t want = 6; std::chrono::steady_clock::now() < end; want += 6) {
            const std::vector<uint8_t> got = line_->received(want, 2s);
            out.clear();
            for (size_t at = 0; at + 2 <= got.size();) {
                const size_t n = got[at + 1] == 1 ? 24 : 6;
                if (at + n > got.size()) break;
                out.push_back(vivaldi::hex_of(std::span(got).subspan(at, n), n));
                at += n;
            }
            if (std::find(out.begin(), out.end(), frame) != out.end()) break;
        }
        return out;
    }
    // The frames of `frames` other than status polls and start-up reads.
    static std::vector<std::string> commands_in(const std::vector<std::string>& frames) {
        std::vector<std::string> out;
        for (const auto& f : frames)
            if (f != "010900013F36") out.push_back(f);
        return out;
    }
    void send(const std::vector<uint8_t>& bytes) const { ASSERT_TRUE(line_->send(bytes)); }

    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(VivaldiGateway, StartUpReadsEveryZoneThenPollsAtTheFifthTimeout) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::string> frames = frames_until("010900013F36");
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 4),
              (std::vector<std::string>{"010200010301", "010200010507", "010200010604", "010900013F36"}));
    EXPECT_TRUE(gateway_.printed("Starting Read status of RC20 command posted onto queue 5"));
}

TEST_F(VivaldiGateway, ReadAnswersReportWhatChanged) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto values = [](int onoff, int volume, int high, int low, int channel, int tuner) {
        std::vector<uint8_t> a = {0x81, 0x82, 0, 17, 3, static_cast<uint8_t>(onoff), static_cast<uint8_t>(volume),
                                  static_cast<uint8_t>(high), static_cast<uint8_t>(low),
                                  static_cast<uint8_t>(channel), 0, 0, 0, 0, static_cast<uint8_t>(tuner)};
        a.resize(21, 0);
        return with_checksum(a);
    };
    send(values(1, 40, 10, 10, 3, 0));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVEVIVALDICHANNELDATAGRAM") == 1; }));
    const std::vector<std::string> expected = {"RECEIVEVIVALDIONOFFDATAGRAM", "RECEIVEVIVALDIVOLUMEDATAGRAM",
                                               "RECEIVEVIVALDIHIGHDATAGRAM", "RECEIVEVIVALDILOWDATAGRAM",
                                               "RECEIVEVIVALDICHANNELDATAGRAM"};
    EXPECT_EQ(core_.names(), expected) << "in this order, no tuner";
    EXPECT_EQ(core_.joined("RECEIVEVIVALDIVOLUMEDATAGRAM"), std::vector<std::string>{"31|80"});
    EXPECT_EQ(core_.joined("RECEIVEVIVALDIHIGHDATAGRAM"), std::vector<std::string>{"32|50"});
    // The same values again tell nothing; the tuner's change is told alone, in MHz.
    send(values(1, 40, 10, 10, 3, 0));
    send(values(1, 40, 10, 10, 3, 12));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVEVIVALDITUNERDATAGRAM") == 1; }));
    EXPECT_EQ(core_.joined("RECEIVEVIVALDITUNERDATAGRAM"), std::vector<std::string>{"35|88.7"});
    EXPECT_EQ(core_.names().size(), expected.size() + 1);
    EXPECT_TRUE(gateway_.printed("No change onto Volume parameter for RC20 Command Number 3"));
}

TEST_F(VivaldiGateway, StatusChangesReadTheFlaggedRc20s) {
    ASSERT_NO_FATAL_FAILURE(start());
    frames_until("010900013F36");
    line_->forget();
    std::vector<uint8_t> status = {0x81, 0x89, 0, 16};
    status.resize(20, 0);
    status[4 + 4] = 1;  // RC20 5
    status[4 + 8] = 1;  // RC20 9: no zone
    send(with_checksum(status));
    EXPECT_EQ(commands_in(frames_until("010200010507")), std::vector<std::string>{"010200010507"});
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("Status change with payload '9' doesen't match with any RC20 queue");
    }));
}

TEST_F(VivaldiGateway, CommandsBecomeFramesOnTheRing) {
    ASSERT_NO_FATAL_FAILURE(start());
    frames_until("010900013F36");
    struct Case {
        std::string request;
        std::vector<std::string> frames;  // what reaches the central, polls left out
    };
    const Case cases[] = {
        // Volume 50 and Tuner 88.3: the set frame, then a read of the RC20.
        {set("5", "50", "NO-CHANGE", "88.3"), {"010100130502020019000000000000000800000000000007", "010200010507"}},
        {set("5", "NO-CHANGE", "100", "NO-CHANGE"), {"010100130500000000000000000000640000000000000072"}},
        {set("5", "NO-CHANGE", "150", "NO-CHANGE"), {"010100130501000000000000000000660000000000000071"}},
        {request("2", {"RC20_Number: 6"}), {"010200010604"}},
        {request("3", {"Scene_Number: 17"}), {"010300011112"}},
        {request("5", {"IRCode_Number: 9"}), {"01050001090C"}},
        // The Command decides, not the word.
        {request("2", {"RC20_Number: 3"}, "SENDVIVALDIPLAYSCENEDATAGRAM"), {"010200010301"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        line_->forget();
        EXPECT_EQ(exchange(c.request).reply, kPosted);
        EXPECT_EQ(commands_in(frames_until(c.frames.back())), c.frames);
    }
    EXPECT_TRUE(gateway_.printed("invalid numeric argument for scene number parameter '17', must be into range [1..16]"));

    EXPECT_EQ(exchange(request("6", {})).reply, "Response Status: VIVG-0901\n\n");
    EXPECT_EQ(exchange(request("1 ", {})).reply, "Response Status: VIVG-0901\n\n") << "compared exactly";
    const hvratest::SocketExchange unanswered =
        exchange("Request: SENDVIVALDIGETDATAGRAM\nSectionName: VIVALDIDEFAULT\nCommand: 2\nRC20_Number: 3\n\n");
    EXPECT_EQ(unanswered.reply, "") << "no CentralNumber line";
    EXPECT_TRUE(unanswered.closed);
}

TEST_F(VivaldiGateway, RecordedIrCodeReachesItsObject) {
    ASSERT_NO_FATAL_FAILURE(start());
    frames_until("010900013F36");
    line_->forget();
    ASSERT_EQ(exchange(request("4", {"IRCode_Number: 7"}, "SENDVIVALDIRECORDIRCODEDATAGRAM")).reply, kPosted);
    EXPECT_EQ(commands_in(frames_until("010400010703")), std::vector<std::string>{"010400010703"});
    send(with_checksum({0x81, 0x84, 0, 1, 7}));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return core_.count("RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM") == 1; }));
    EXPECT_EQ(core_.joined("RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM"), std::vector<std::string>{"40|7"});
}

TEST_F(VivaldiGateway, AFullRingRefusesTheCommand) {
    // No idle time-out while the requests arrive: the ring keeps RC20 3's start-up read.
    ASSERT_NO_FATAL_FAILURE(start("20000000"));
    for (int i = 1; i <= 28; ++i) ASSERT_EQ(exchange(request("2", {"RC20_Number: 3"})).reply, kPosted) << i;
    EXPECT_EQ(exchange(request("2", {"RC20_Number: 3"})).reply, "Response Status: VIVG-0909\n\n");
    EXPECT_EQ(exchange(request("2", {"RC20_Number: 5"})).reply, kPosted) << "another zone's ring has room";
}

}  // namespace
