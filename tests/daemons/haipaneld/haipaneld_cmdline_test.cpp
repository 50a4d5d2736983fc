// haipaneld's command line: the options the core passes, their case, the
// number rule that leaves a 0 or a word unconsumed, and joined inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"

TEST(HaipaneldCmdline, Options) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int loop;
        long timer, runner, caller;
        std::string input;
        int version;
    } cases[] = {
        {"as the core starts a runner",
         {"--id", "700", "--input", "1", "--caller", "12", "--loop", "--timer", "0"}, 1, 0, 700, 12, "1", 0},
        {"upper case", {"--ID", "700", "--LOOP", "--Timer", "500"}, 1, 500, 700, 0, "", 0},
        {"two inputs joined", {"--input", "ab", "--input", "cd"}, 0, 0, 0, 0, "abcd", 0},
        {"-v among others", {"--id", "5", "-v", "--loop"}, 1, 0, 5, 0, "", 1},
        // A 0 is not consumed: the next argument is read as an option.
        {"--id 0", {"--id", "0", "--loop"}, 1, 0, 0, 0, "", 0},
        {"--id and a word", {"--id", "--loop"}, 1, 0, 0, 0, "", 0},
        {"an option without its value", {"--loop", "--id"}, 1, 0, 0, 0, "", 0},
        {"unknown arguments skipped", {"--what", "x", "--caller", "3"}, 0, 0, 0, 3, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cmdline line(c.args);
        EXPECT_EQ(line.getLoopValue(), c.loop);
        EXPECT_EQ(line.getTimerValue(), c.timer);
        EXPECT_EQ(line.getRunnerIDValue(), c.runner);
        EXPECT_EQ(line.getCallerIDValue(), c.caller);
        EXPECT_EQ(line.getCallerValue(), c.input);
        EXPECT_EQ(line.getVersionFlag(), c.version);
    }
}
