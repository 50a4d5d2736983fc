// The Vivaldi speaker on a pseudo-terminal: every line of one pipe read that
// it can convert becomes a frame on the line, the others nothing. (The
// listener's reading is the codec's, tested by tables; the gateway's process
// test runs both children end to end.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "VIVALDIModules.h"
#include "emulation.h"
#include "logging.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;

namespace {

class VivaldiSpeaker : public testing::Test {
protected:
    void SetUp() override {
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyVIVC");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
        const int end = read_end_.get();
        child_ = hvratest::Process::start_body("speaker", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            t_vivaldigateway s;
            s.Section_Id = 41;
            s.Name = "VIVALDIDEFAULT";
            s.PropertiesNum = 1;
            s.Properties[0] = {"HVRA_VIVALDI_SERIALDEVICE", "/tmp/ttyVIVC"};
            perform_module_vivaldispeaker_default(end, s);
        });
        read_end_.reset();
        ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), "pipe:") > 0; }));
    }
    void TearDown() override { child_.stop(); }

    std::unique_ptr<hvratest::PanelLine> line_;
    UniqueFd read_end_, write_end_;
    hvratest::Process child_;
};

TEST_F(VivaldiSpeaker, SendsEveryLineItCanConvert) {
    const std::string lines = "SETRAWVALUE|010200010507\n"
                              "SETRAWVALUE|01020001050Z\n"  // refused by the codec
                              "setrawvalue|010300010407\n"  // the word in lower case
                              "SETRAWVALUE\n"
                              "SETRAWVALUE|010600010507\n"  // no layout for command 6
                              "SETRAWVALUE|010900013F36\n";
    ASSERT_EQ(write(write_end_.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const std::vector<uint8_t> got = line_->received(12);
    EXPECT_EQ(got, (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x01, 0x05, 0x07, 0x01, 0x09, 0x00, 0x01, 0x3F, 0x36}));
    EXPECT_EQ(line_->received(13, 300ms).size(), 12u);
    EXPECT_TRUE(child_.printed("invalid numeric argument for chksum '0Z' in payload '01020001050Z'"));
    EXPECT_TRUE(child_.printed("error: unsupported request 'setrawvalue'"));
    EXPECT_TRUE(child_.printed("strsep failed parsing 'Payload' tag"));
    EXPECT_TRUE(child_.printed("unsupported command type 6 in payload '010600010507'"));
}

}  // namespace
