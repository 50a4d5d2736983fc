// The lighting desk's speaker on a pseudo-terminal: each command text of its
// pipe to the LightJockey's datagram, the Type before the Command; a text of
// two fields ends it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "MARTINModules.h"
#include "emulation.h"
#include "logging.h"
#include "martin_codec.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;

namespace {

// Checks the splitting and the formatting first as plain calls, then the same rules in a forked
// speaker fed through a pipe, where a text without its Payload ends the process. The split stops
// at the second bar, so CUE|3|a|b|c gives the payload a|b|c with its bars kept. A refused text
// names the first field it lacks: LOAD alone lacks Type, not Payload, and an empty field before
// the first bar counts as a missing Command.
TEST(MartinCommand, FieldsAndDatagram) {
    const struct {
        const char* text;
        const char* datagram;  // "" when refused
        const char* missing;
    } cases[] = {
        {"LOAD|1|5", "$1,LOAD,5\r", ""},
        {"LOAD|2|7", "$2,LOAD,7\r", ""},
        {"CUE|3|a|b|c", "$3,CUE,a|b|c\r", ""},
        {"LOAD|2", "", "Payload"},
        {"LOAD", "", "Type"},
        {"|2|7", "", "Command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const martin::Split split = martin::split_command(c.text);
        if (*c.datagram != '\0') {
            // Stops the test before the next line would dereference a command that is not there.
            ASSERT_TRUE(split.command);
            EXPECT_EQ(martin::datagram(*split.command), c.datagram);
        } else {
            EXPECT_FALSE(split.command);
            EXPECT_EQ(split.missing, c.missing);
        }
    }
}

class MartinSpeaker : public testing::Test {
protected:
    void SetUp() override {
        // The terminal must exist before the child starts, since the child is given its path as
        // the device.
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyLJ");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
        const int end = read_end_.get();
        child_ = hvratest::Process::start_body("speaker", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            gwskel::Section s;
            s.Name = "MARTINDEFAULT";
            s.PropertiesNum = 1;
            s.Properties[0] = {"HVRA_MARTIN_SERIALDEVICE", "/tmp/ttyLJ"};
            perform_module_martinspeaker_default(end, s);
        });
        // Closes only the test's copy, after the fork has given the child its own under the same
        // number.
        read_end_.reset();
        ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), "pipe:") > 0; }));
    }
    // Stops the child while its pipe and the terminal still exist; the members go only afterwards.
    void TearDown() override { child_.stop(); }
    // A text carries no terminator. Two written back to back could be read as one,
    // LOAD|2|7GO|4|1|2, with 7GO|4|1|2 as its payload, so the test waits for each datagram before
    // it sends the next.
    void command(const std::string& text) {
        ASSERT_EQ(write(write_end_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    std::unique_ptr<hvratest::PanelLine> line_;
    UniqueFd read_end_, write_end_;
    hvratest::Process child_;
};

TEST_F(MartinSpeaker, CommandsToDatagramsUntilATwoFieldText) {
    ASSERT_NO_FATAL_FAILURE(command("LOAD|2|7"));
    const std::string first = "$2,LOAD,7\r";
    auto got = line_->received(first.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), first);
    ASSERT_NO_FATAL_FAILURE(command("GO|4|1|2"));
    // The line keeps what it has received, so the second look expects both datagrams, 10 + 10
    // bytes.
    const std::string both = first + "$4,GO,1|2\r";
    got = line_->received(both.size());
    EXPECT_EQ(std::string(got.begin(), got.end()), both);
    EXPECT_TRUE(child_.printed("Sending datagram to MARTIN LightJockey: Command->'GO', Type->'4', Payload->'1|2'"));
    ASSERT_NO_FATAL_FAILURE(command("LOAD|2"));
    EXPECT_EQ(hvratest::describe_status(child_.wait()), "exit status 1");
    EXPECT_TRUE(child_.printed("perform_module_martinspeaker_default strtok failed parsing 'Payload' tag"));
}

}  // namespace
