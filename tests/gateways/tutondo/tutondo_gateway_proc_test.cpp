// The Tutondo gateway as a process against a real main manager and a
// scripted core, its central played on a pseudo-terminal: zone commands from
// the socket to frames on the line at idle passes, status polls, and status
// replies from the line to the core.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "TUTONDOGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

// The scripted core notes the requests it gets under the first path and takes its answers from the
// second.
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
// Says that a request was accepted, not that a frame has left: a request for a zone that does not
// exist gets the same text. The empty line ends the reply.
constexpr const char* kPosted = "Response Status: TUTG-0000\n\n";
constexpr const char* kBadArgument = "Response Status: TUTG-1504\n\n";

// Zones 3 (id 14) with its volume (30) and program (31) controls.
const std::string kZoneThree =
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(14, 'TUTONDO_ZONE', '1', '3', 41);"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE) VALUES (30, 'TUTONDO_VOLUME'), (31, 'TUTONDO_PROGRAM');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (14, 30), (14, 31);";

// Runs the gateway as a child process between three peers: the main manager, which holds its
// configuration and zones, a scripted core that records what the gateway reports, and a
// pseudo-terminal on which the test plays the central. Commands go in through exchange() and are
// read back with frames_until(); status replies go in through send() and are read back from core_.
// Each test has to call start() first, as SetUp() only opens the line.
class TutondoGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // The terminal must exist before the gateway starts, because the section's serial device
        // names this path.
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyTUT0");
    }
    void TearDown() override {
        // The gateway goes first, while the core and the manager it talks to are still there; the
        // manager goes last.
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    // The timeout is in microseconds, so the default makes an idle pass come after 0.1 s without
    // input. `zones` is SQL added to the same batch, and its rows must name section 41 to belong
    // to this gateway.
    void start(const std::string& zones, const std::string& timeout = "100000") {
        ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_TUTONDOLOOP_TIMEOUT', '" +
                      timeout +
                      "');"
                      "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(41, 'TUTONDOSERIAL', 'central', 'TUTONDO', 1);"
                      "INSERT INTO HVRA_TUTONDO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_TUTONDO_SERIALDEVICE', '/tmp/ttyTUT0', 41);" +
                      zones),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        // One scripted answer, result 0 without fields, is enough for the status reports the
        // gateway makes here.
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("TUTONDO gateway", []() -> int {
            // In a process group of its own, a signal that the gateway sends to its whole group
            // cannot reach the test runner.
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_TUTONDOGateway(getppid());
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] TUTONDOGateway service loop started pid=")));
        // The printed line alone is not enough: the children must also be reading, one the
        // terminal and one a pipe. Otherwise a test could send bytes or clear the line while the
        // gateway is still starting.
        ASSERT_TRUE(hvratest::wait_until([this] {
            return hvratest::child_reading(gateway_.pid(), line_->terminal()) > 0 &&
                   hvratest::child_reading(gateway_.pid(), "pipe:", line_->terminal()) > 0;
        }));
    }
    // The block is a word line, then tags, then an empty line as its end. `word` can be replaced
    // to try a request name that the gateway does not know.
    static std::string set(const std::string& command, const std::string& zone, const std::string& payload,
                           const std::string& word = "SENDTUTONDOSETDATAGRAM") {
        return "Request: " + word + "\nSectionName: TUTONDOSERIAL\nCommand: " + command + "\nZone_Number: " + zone +
               "\nPayload: " + payload + "\n\n";
    }
    // Unlike a set request, this one has no Payload line.
    static std::string get(const std::string& command, const std::string& zone) {
        return "Request: SENDTUTONDOGETDATAGRAM\nSectionName: TUTONDOSERIAL\nCommand: " + command +
               "\nZone_Number: " + zone + "\n\n";
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_tutondocommand_socket_file, text).reply;
    }
    // The 13-byte frames the central received so far (waiting until `frame` is among them).
    std::vector<std::string> frames_until(const std::string& frame) {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + 10s;
        // Each turn asks for one frame more than the last and cuts the whole buffer again from its
        // start, so `out` is rebuilt and not appended to. The cuts fall on multiples of 13, which
        // holds only if the buffer begins at a frame boundary; an incomplete tail is left out. If
        // the frame does not come, the loop ends after about 10 s and returns what arrived, so
        // that the caller's check fails instead of hanging.
        for (size_t want = 13; std::chrono::steady_clock::now() < end; want += 13) {
            const std::vector<uint8_t> got = line_->received(want, 2s);
            out.clear();
            for (size_t at = 0; at + 13 <= got.size(); at += 13) out.emplace_back(got.begin() + at, got.begin() + at + 13);
            if (std::find(out.begin(), out.end(), frame) != out.end()) break;
        }
        return out;
    }
    // The frames that are neither status reads of a poll nor `skip`: what the commands sent.
    static std::vector<std::string> commands_in(const std::vector<std::string>& frames) {
        std::vector<std::string> out;
        for (const auto& f : frames)
            if (!(f.compare(0, 3, "w05") == 0 && f.compare(8, 5, ",000\r") == 0)) out.push_back(f);
        return out;
    }
    void send(const std::string& bytes) const { ASSERT_TRUE(line_->send({bytes.begin(), bytes.end()})); }

    // Filled from SetUp() on, while the two members below stay empty until start().
    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(TutondoGateway, ZoneCommandsLeaveAsFramesWithTheirStatusReadBehind) {
    ASSERT_NO_FATAL_FAILURE(start(kZoneThree));
    struct Case {
        std::string request, answer;
        std::vector<std::string> frames;  // what reaches the central, in order, polls left out
    };
    // Command 15 scales 0..100 to 0..48, so 50 leaves as 024 and 100 as 048; 101 is first brought
    // down to 100 and still accepted. Command 19 adds one, so 0 leaves as 001, while command 20
    // sends 7 unchanged. Command 25 replaces the zone by 000, command 90 fills both fields with
    // 170, and an empty payload becomes 000.
    const Case cases[] = {
        {set("15", "3", "50"), kPosted, {"w015,003,024\r"}},
        {set("15", "3", "100"), kPosted, {"w015,003,048\r"}},
        {set("15", "3", "101"), kPosted, {"w015,003,048\r"}},
        {set("19", "3", "0"), kPosted, {"w019,003,001\r"}},
        {set("20", "3", "7"), kPosted, {"w020,003,007\r"}},
        {set("25", "3", "NO-PAYLOAD"), kPosted, {"w025,000,000\r"}},
        {set("90", "3", "no-value"), kPosted, {"w090,170,170\r"}},
        {set("1", "3", ""), kPosted, {"w001,003,000\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Without this, the same frame from an earlier case would satisfy the wait: three cases
        // have volume frames, and two of those are identical.
        line_->forget();
        // The reply comes once the frame is queued; the frame itself leaves at a later idle pass,
        // hence the wait that follows.
        EXPECT_EQ(exchange(c.request), c.answer);
        const auto frames = frames_until(c.frames.back());
        EXPECT_EQ(commands_in(frames), c.frames);
    }
    // Every frame with a status read behind it went out before the read, at a later idle pass.
    line_->forget();
    ASSERT_EQ(exchange(set("15", "3", "50")), kPosted);
    auto frames = frames_until("w051,003,000\r");
    const auto command = std::find(frames.begin(), frames.end(), "w015,003,024\r");
    ASSERT_NE(command, frames.end());
    // The search starts at the command, so a read that a poll sent ahead of it does not count.
    EXPECT_NE(std::find(command, frames.end(), "w051,003,000\r"), frames.end());
    EXPECT_TRUE(gateway_.printed("invalid numeric argument for Zone volume parameter '101' out of range [0..100]"));
}

TEST_F(TutondoGateway, RefusedRequestsQueueNothing) {
    ASSERT_NO_FATAL_FAILURE(start(kZoneThree));
    struct Case {
        std::string request, answer;
    };
    // Commands 27 and 49 cannot be set, 49 and 56 cannot be read. Numbers must convert as a whole,
    // so "1x" fails. The value 150 is refused for command 20, whereas command 15 would bring it
    // down to 100 first. Request names are matched by case, and an unknown one has a status code
    // of its own.
    const Case cases[] = {
        {set("27", "3", "0"), kBadArgument},
        {set("49", "3", "0"), kBadArgument},
        {get("56", "3"), kBadArgument},
        {get("49", "3"), kBadArgument},
        {set("1x", "3", "0"), kBadArgument},
        {set("15", "3", "abc"), kBadArgument},
        {set("15", "100", "50"), kBadArgument},   // three digits of zone
        {set("20", "3", "150"), kBadArgument},    // three digits of value
        {set("15", "3", "50", "sendtutondosetdatagram"), "Response Status: TUTG-1501\n\n"},
        {set("15", "7", "50"), kPosted},  // no zone 7: nothing to queue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), c.answer);
    }
    // A marker behind them: the only command frame the central sees.
    line_->forget();
    ASSERT_EQ(exchange(get("52", "3")), kPosted);
    // The marker has the form of a status read, so commands_in() drops it as well. An empty list
    // therefore means that no refused request put a set frame on the line up to that point.
    EXPECT_EQ(commands_in(frames_until("w052,003,000\r")), std::vector<std::string>{});
    EXPECT_TRUE(gateway_.printed("invalid numeric argument for command number parameter '1x'"));
}

TEST_F(TutondoGateway, TwoZoneRecordsOfOneNumberBothGetTheFrameAndItsRead) {
    // Records 14 and 15 both carry zone number 3 and differ in their central, 1 and 2. A request
    // names only the number, so it applies to both.
    ASSERT_NO_FATAL_FAILURE(start(kZoneThree +
                                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) "
                                  "VALUES (15, 'TUTONDO_ZONE', '2', '3', 41);"));
    line_->forget();
    ASSERT_EQ(exchange(set("21", "3", "")), kPosted);
    // One frame per idle pass: the first record's frame and read, then the second's.
    std::vector<std::string> frames;
    ASSERT_TRUE(hvratest::wait_until([&] {
        // Asks for one frame more than has already arrived, so each turn waits up to 200 ms for
        // the line to grow.
        const std::vector<uint8_t> got = line_->received(line_->received(0).size() + 13, 200ms);
        frames.clear();
        for (size_t at = 0; at + 13 <= got.size(); at += 13) frames.emplace_back(got.begin() + at, got.begin() + at + 13);
        // Two command frames are exact, since only the request makes them. The reads are "at least
        // two", because polls send the same text.
        return std::count(frames.begin(), frames.end(), "w021,003,000\r") == 2 &&
               std::count(frames.begin(), frames.end(), "w050,003,000\r") >= 2;
    }));
    const auto first = std::find(frames.begin(), frames.end(), "w021,003,000\r");
    // Guards the look at the following frame: if the command were the last one, first + 1 would be
    // the end iterator.
    ASSERT_LT(first + 1, frames.end());
    EXPECT_EQ(*(first + 1), "w050,003,000\r");
}

// The numbers 2, 5 and 9 leave gaps on purpose: a poll that counted through slots instead of using
// each record's number would ask for the wrong zones.
TEST_F(TutondoGateway, PollsAskEachZoneByItsNumber) {
    ASSERT_NO_FATAL_FAILURE(
        start("INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
              "(11, 'TUTONDO_ZONE', '1', '2', 41), (12, 'TUTONDO_ZONE', '1', '5', 41), "
              "(13, 'TUTONDO_ZONE', '1', '9', 41);"));
    // One zone takes six reads of 13 bytes, which is 78; three zones make 234 bytes a poll, and
    // two polls 468.
    const std::vector<uint8_t> got = line_->received(2 * 3 * 78);
    ASSERT_GE(got.size(), 2u * 3 * 78);
    std::string expected;
    for (int zone : {2, 5, 9})
        for (int read = 50; read <= 55; ++read) {
            // A frame is 13 characters, 14 with the terminating zero, so 16 bytes hold it without
            // cutting.
            char frame[16];
            std::snprintf(frame, sizeof frame, "w0%02d,0%02d,000\r", read, zone);
            expected += frame;
        }
    EXPECT_EQ(std::string(got.begin(), got.begin() + 234), expected) << "only filled slots, no zero bytes";
    EXPECT_EQ(std::string(got.begin() + 234, got.begin() + 468), expected) << "the next poll starts again at 2";
}

// Volume goes back from 0..48 to 0..100 with the fraction cut: 23 * 100 / 48 gives 47, 48 gives
// 100 and 10 gives 20. The program loses the one that command 19 adds, so 001 arrives as 0.
// Reports carry the id of the control, 30 or 31, and not that of zone 14.
TEST_F(TutondoGateway, StatusChangesReachTheCoreScaled) {
    ASSERT_NO_FATAL_FAILURE(start(kZoneThree));
    send("!xx051,003,000,023\r");
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVETUTONDOVOLUMEDATAGRAM") == 1; }));
    send("!xx051,003,000,048\r!xx052,003,000,001\r");
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVETUTONDOPROGRAMDATAGRAM") == 1; }));
    // The same program again is no change; a suf/tif line is dropped and the line behind it handled.
    send("!xx052,003,000,001\r!xx020,003,000,005\r!xx051,003,000,010\r");
    // The third volume stands behind the repeated program and the unsupported line, so its arrival
    // shows that both were passed over. Only then does a program count of one prove anything.
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVETUTONDOVOLUMEDATAGRAM") == 3; }));
    EXPECT_EQ(core_.joined("RECEIVETUTONDOVOLUMEDATAGRAM"), (std::vector<std::string>{"30|47", "30|100", "30|20"}));
    EXPECT_EQ(core_.joined("RECEIVETUTONDOPROGRAMDATAGRAM"), (std::vector<std::string>{"31|0"}));
    EXPECT_TRUE(gateway_.printed("unsupported Function 'SUFTIFSTATUSRESPONSE' from tutondolisteners"));
}

TEST_F(TutondoGateway, ABurstThatFillsTheRingIsRefusedAndALongTimeoutStillWaits) {
    // 1.5 s: more than select takes as microseconds alone; no idle pass empties the ring meanwhile.
    ASSERT_NO_FATAL_FAILURE(start(kZoneThree, "1500000"));
    // Requests must follow each other faster than the timeout, or an idle pass would take a frame
    // out and make room. Thirty fit; the next one is refused with a code of its own and not with
    // the one for bad arguments.
    for (int i = 1; i <= 30; ++i) ASSERT_EQ(exchange(set("15", "3", "50")), kPosted) << i;
    EXPECT_EQ(exchange(set("15", "3", "50")), "Response Status: TUTG-1509\n\n");
    EXPECT_TRUE(gateway_.printed("overflow in queue management for zone number 3 1"));
    // The refusal leaves the earlier entries alone: the first queued frame still goes out once the
    // line falls idle, ahead of any poll. The temporary buffer lives until the end of the
    // statement, so the string copies it in time.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line_->received(13).data()), 13), "w015,003,024\r");
}

}  // namespace
