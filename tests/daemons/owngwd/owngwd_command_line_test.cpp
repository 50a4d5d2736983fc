// owngwd's command line: what the core reads on standard output and the
// result the daemon ends with, or the values it goes on with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "owngwd_command_line.h"

namespace {

using owngwd::ParseCommandLine;

TEST(OwngwdCommandLineTest, PrintsAndEndsAsTheCoreExpects) {
    struct Case {
        std::vector<std::string> args;
        std::string printed;
        std::optional<int> result;  // none: the daemon goes on
        int runner = -1;
        int port = -1;
    };
    const std::string failure = "-1, -1\n";
    const Case cases[] = {
        {{"owngwd", "--version"}, "Version 0.15.2\n", 0},
        {{"owngwd", "-v", "--id"}, "Version 0.15.2\n", 0},  // before an unusable option
        {{"owngwd", "--id", "3", "--v"}, "Version 0.15.2\n", 0},
        {{"owngwd"}, failure, -1},
        {{}, failure, -1},
        {{"owngwd", "--id"}, failure, -1},
        {{"owngwd", "--id", "--5"}, failure, -1},
        {{"owngwd", "--id", "0"}, failure, -1},
        {{"owngwd", "--id", "7", "--caller", "12"}, failure, -1},
        {{"owngwd", "--id", "7", "--caller", "0"}, "", std::nullopt, 7},
        {{"owngwd", "--id", "7", "--caller", "--x"}, "", std::nullopt, 7},
        {{"owngwd", "--id", "7", "--gatewayport"}, failure, -1},
        {{"owngwd", "--id", "7", "--gatewayport", "0"}, "", std::nullopt, 7, -1},
        {{"owngwd", "--id", "7", "--gatewayport", "45600"}, "", std::nullopt, 7, 45600},
        {{"owngwd", "--gatewayport", "45600", "--gatewayport", "-3", "--id", "7"}, "", std::nullopt, 7, -1},
        {{"owngwd", "--loglevel", "--id", "7"}, "", std::nullopt, 7},
        {{"owngwd", "--loglevel", "9", "--id", "7"}, "", std::nullopt, 7},
        {{"owngwd", "--id", "7", "--loop", "--timer", "0", "&"}, "", std::nullopt, 7},
        {{"/usr/local/bin/other", "--debug", "--id", "8"}, "", std::nullopt, 8},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto line = ParseCommandLine(c.args);
        EXPECT_EQ(line.printed, c.printed);
        EXPECT_EQ(line.result, c.result);
        if (c.result) continue;
        EXPECT_EQ(line.RunnerId, c.runner);
        EXPECT_EQ(line.GatewayPort, c.port);
        EXPECT_EQ(line.CallerId, -1);
    }
}

TEST(OwngwdCommandLineTest, KeepsInputsAndOfflineMode) {
    const auto line = ParseCommandLine(
        {"owngwd", "--id", "7", "--input", "on", "--callervalue", "--scsoffline", "--scsoffline"});
    EXPECT_EQ(line.InputValue, "on");
    EXPECT_EQ(line.CallerValue, "NO-VALUE");  // an option is no value
    EXPECT_FALSE(line.result);
    EXPECT_EQ(line.RunnerId, 7);
    // "--callervalue" took the first "--scsoffline" as its refused value.
    EXPECT_TRUE(line.ScsOffline);
}

}  // namespace
