// The pure pieces of the custom scripts: the runner's first line, the
// commands a run starts, the value its output gives, and who counts as a
// relation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_runners.h"
#include "logging.h"

namespace {

TEST(ScriptRunnerFirstLine, PortBetweenCommaAndNewline) {
    const struct {
        std::string line;
        std::optional<int> port;
    } cases[] = {
        {"0,45210\n", 45210},
        {"0, 45210\n", 45210},
        {"anything,  80\nmore lines\n", 80},
        {"0,0\n", 0},
        {"0,65535\n", 65535},
        {"-1,-1\n", std::nullopt},
        {"45210\n", std::nullopt},          // no comma
        {"0,45210", std::nullopt},          // no newline
        {"0,\n", std::nullopt},             // nothing after the comma
        {"0, \n", std::nullopt},            // a blank alone
        {"0,45210 \n", std::nullopt},       // something behind the number
        {"0,45210\r\n", std::nullopt},
        {"0,65536\n", std::nullopt},        // no port
        {"0,99999999999999999999\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runner_port_from_first_line(c.line), c.port);
    }
}

TEST(ScriptRunnerCommands, LoopModeArgv) {
    RunnerValues v{"prog  -x", "7", "a b", "SERVICE", "30"};
    auto c = loop_runner_command(false, v, std::nullopt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->program, "prog");
    EXPECT_TRUE(c->search_path);
    EXPECT_EQ(c->argv, (std::vector<std::string>{"prog", "", "-x", "--id", "7", "--input", "a b", "--caller", "SERVICE",
                                                 "--loop", "--timer", "30", "&"}));
    c = loop_runner_command(false, v, std::string("2>/var/log/m.log"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->argv[c->argv.size() - 2], "2>/var/log/m.log");

    v.msp = "s.php x";
    c = loop_runner_command(true, v, std::string("2>ignored"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->program, "/usr/bin/php");
    EXPECT_FALSE(c->search_path);
    EXPECT_EQ(c->argv, (std::vector<std::string>{"php", "-q", std::string(kRunscriptPath), "--script", "s.php x", "--id",
                                                 "7", "--input", "a b", "--caller", "SERVICE", "--loop", "--timer", "30",
                                                 "&"}));

    // 244 words and the ten of the runner fill the 255 entries with the null entry.
    v.msp = std::string(244 * 2, ' ');
    v.msp.pop_back();
    for (size_t i = 0; i < v.msp.size(); i += 2) v.msp[i] = 'w';
    EXPECT_TRUE(loop_runner_command(false, v, std::nullopt));
    v.msp += " w";
    EXPECT_FALSE(loop_runner_command(false, v, std::nullopt));
}

TEST(ScriptRunnerCommands, NormalModeKeepsValuesOutOfTheShell) {
    const RunnerValues v{"echo hi |", "7", "it's $(x); `y`", "WEB-HALVORA_SOAP", "0"};
    auto c = normal_command(false, v);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->program, "/bin/sh");
    EXPECT_EQ(c->argv, (std::vector<std::string>{"sh", "-c", "echo hi | \"$@\"", "sh", "--id", "7", "--input",
                                                 "it's $(x); `y`", "--caller", "WEB-HALVORA_SOAP"}));
    EXPECT_EQ(c->command_line, "echo hi | --id '7' --input 'it'\\''s $(x); `y`' --caller 'WEB-HALVORA_SOAP'");

    c = normal_command(true, v);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->program, "/usr/bin/php");
    EXPECT_EQ(c->argv, (std::vector<std::string>{"php", "-q", std::string(kRunscriptPath), "--script", "echo hi |",
                                                 "--id", "7", "--input", "it's $(x); `y`", "--caller",
                                                 "WEB-HALVORA_SOAP"}));

    // The line is refused, never cut, past 511 characters.
    RunnerValues longer{"s", "1", "", "C", "0"};
    const size_t base = normal_command(false, longer)->command_line.size();
    longer.payload.assign(kCommandLineMax - base, 'p');
    EXPECT_TRUE(normal_command(false, longer));
    longer.payload += 'p';
    EXPECT_FALSE(normal_command(false, longer));
}

TEST(ScriptRunnerOutput, FirstLineUpToASlot) {
    EXPECT_EQ(command_output_value("42\nmore\n"), "42");
    EXPECT_EQ(command_output_value("42\r\n"), "42");
    EXPECT_EQ(command_output_value(std::string_view("4\0" "2", 3)), "4");
    EXPECT_EQ(command_output_value("\nlater"), "");
    EXPECT_EQ(command_output_value(std::string(600, 'v')).size(), 511u);
}

TEST(ScriptRunnerCallers, OnlyTheWebAndTheTickerAreNotRelations) {
    ghvra_log_level = 0;
    const struct {
        const char* caller;
        int relation;
    } cases[] = {{"SERVICE", 1}, {"service", 1}, {"SERVICE_TICKER", 0}, {"service_ticker", 0},
                 {"WEB-HALVORA_SOAP", 0}, {"web-halvora_soap", 0}, {"42", 1}, {"", 1}};
    for (const auto& c : cases) EXPECT_EQ(iscscmdrunfromrelation(c.caller), c.relation) << c.caller;
}

}  // namespace
