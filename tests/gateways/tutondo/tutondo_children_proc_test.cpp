// The Tutondo serial children on a pseudo-terminal: the listener's replies to
// pipe lines, the speaker's pipe lines to bytes on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "TUTONDOModules.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "logging.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;

namespace {

t_tutondogateway section() {
    t_tutondogateway s;
    s.Section_Id = 41;
    s.Name = "TUTONDOSERIAL";
    s.PropertiesNum = 1;
    s.Properties[0] = {"HVRA_TUTONDO_SERIALDEVICE", "/tmp/ttyTUTC"};
    return s;
}

class TutondoChildren : public testing::Test {
protected:
    void SetUp() override {
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyTUTC");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
    }
    void TearDown() override { child_.stop(); }

    void start_listener(const std::string& encode) {
        ghvra_tutondomuteencode_mrrd = encode;
        const int end = write_end_.get();
        child_ = hvratest::Process::start_body("listener", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_module_tutondolistener_MRSerial(end, section());
        });
        write_end_.reset();
        ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), line_->terminal()) > 0; }));
    }
    void start_speaker() {
        const int end = read_end_.get();
        child_ = hvratest::Process::start_body("speaker", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_module_tutondospeaker_MRSerial(end, section());
        });
        read_end_.reset();
        ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), "pipe:") > 0; }));
    }
    void send(const std::string& bytes) const { ASSERT_TRUE(line_->send({bytes.begin(), bytes.end()})); }
    // What the listener wrote to its pipe until `lines` lines came, or a short wait passed.
    std::string lines(size_t count, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (static_cast<size_t>(std::count(got_.begin(), got_.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{read_end_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t n = read(read_end_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            got_.append(buffer, static_cast<size_t>(n));
        }
        return std::exchange(got_, {});
    }

    std::unique_ptr<hvratest::PanelLine> line_;
    UniqueFd read_end_, write_end_;
    hvratest::Process child_;
    std::string got_;
};

TEST_F(TutondoChildren, ListenerPassesOnTheRepliesItKnows) {
    ASSERT_NO_FATAL_FAILURE(start_listener("RD561"));
    send("xx!xx051,003,0");
    EXPECT_EQ(lines(1, 300ms), "") << "half a reply";
    send("00,024\r");
    EXPECT_EQ(lines(1), "RECDGRAM|VOLUMESTATUSRESPONSE|51|3|0|24\n");
    // Two replies of one read both go; the refused ones between them go nowhere.
    send("!xx054,003,000,012\r!xx050,041,000,001\r!xx051,003,000,049\r!xx053,003,000,060\r"
         "!xx306,002,000,001\r!xx055,003,000,012\r!xx099,003,000,001\r");
    EXPECT_EQ(lines(4), "RECDGRAM|LOWSTATUSRESPONSE|54|3|0|12\n"
                        "RECDGRAM|BALANCESTATUSRESPONSE|53|3|0|60\n"
                        "RECDGRAM|GENERALSTATUSRESPONSE|50|2|0|1\n"
                        "RECDGRAM|HIGHSTATUSRESPONSE|55|3|0|12\n");
    EXPECT_EQ(lines(1, 300ms), "");
    EXPECT_TRUE(child_.printed("incoming zone number 41 not in supported range [1..40]"));
    EXPECT_TRUE(child_.printed("incoming zone volume 49 not in supported range [0..48]"));
}

TEST_F(TutondoChildren, ListenerRefusesToneLevelsAboveTenForTheMR6005) {
    ASSERT_NO_FATAL_FAILURE(start_listener("MR6005/9005"));
    send("!xx054,003,000,012\r!xx055,003,000,012\r!xx054,003,000,010\r");
    EXPECT_EQ(lines(1), "RECDGRAM|HIGHSTATUSRESPONSE|54|3|0|10\n");
    EXPECT_TRUE(child_.printed("incoming zone high 12 not in supported range [0..10]"));
    EXPECT_TRUE(child_.printed("incoming zone low 12 not in supported range [0..10]"));
}

TEST_F(TutondoChildren, SpeakerSendsEveryLineItCanConvert) {
    ASSERT_NO_FATAL_FAILURE(start_speaker());
    const std::string lines = "SETRAWVALUE|77303135" "2C3030332C3032340D\n"  // 26 digits: one frame
                              "SETRAWVALUE|7G\n"                              // refused, nothing sent
                              "OTHER|41\n"
                              "SETRAWVALUE\n"
                              "SETRAWVALUE|414\n";                            // odd: "A" and 0x04
    ASSERT_EQ(write(write_end_.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const std::vector<uint8_t> got = line_->received(15);
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string("w015,003,024\rA\x04"));
    EXPECT_TRUE(line_->received(16, 300ms).size() == 15u);
    EXPECT_TRUE(child_.printed("invalid numeric argument for byte '7G' at offset '0' in payload '7G'"));
    EXPECT_TRUE(child_.printed("error: unsupported request 'OTHER'"));
    EXPECT_TRUE(child_.printed("strsep failed parsing 'Payload' tag"));
}

}  // namespace
