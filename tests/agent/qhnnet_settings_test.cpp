// The agent's start-up texts: qhnnet.cfg's lines, the command line over the
// file, the environment table and the duration texts of the heartbeat.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qhnnet_settings.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;

TEST(QhnnetConfig, LinesOverTheDefaults) {
    const Config defaults{{"net", "0"}, {"hrb", "2s"}, {"dsn", "self"}, {"dmd", "self"}};
    EXPECT_EQ(parseConfig(""), defaults);

    Config expected = defaults;
    expected["net"] = "1";
    expected["hrb"] = "5s";
    expected["k"] = "v=w";
    expected["wtd"] = "DF";
    expected["Net"] = "x";
    // Trimmed on both sides; "=x" and a line without "=" count for nothing;
    // a later line wins; keys are case-sensitive; the last line needs no
    // line feed, and a carriage return is blank space.
    EXPECT_EQ(parseConfig(" net = 1 \nhrb=5s\r\nk=v=w\n=x\n  = y\nno equals here\nwtd=D\nNet=x\nwtd=DF"), expected);
}

TEST(QhnnetConfig, MissingFileIsAnError) {
    std::string error;
    EXPECT_FALSE(readConfig("/nonexistent/qhnnet.cfg", error));
    EXPECT_NE(error.find("/nonexistent/qhnnet.cfg"), std::string::npos) << error;
}

TEST(QhnnetOptions, Forms) {
    const struct {
        std::vector<std::string> args;
        std::string net;
        std::string qhc;
    } cases[] = {
        {{}, "self", ""},
        {{"-net=0"}, "0", ""},
        {{"-net", "0"}, "0", ""},
        {{"--net=1", "-qhc", "/etc/"}, "1", "/etc/"},
        {{"-net="}, "", ""},
        // The first argument that is no option ends them.
        {{"-net=0", "extra", "-net=1"}, "0", ""},
        {{"--", "-net=1"}, "self", ""},
    };
    for (const auto& c : cases) {
        const OptionsRead read = parseOptions(c.args);
        EXPECT_FALSE(read.exit_status);
        EXPECT_EQ(read.settings.net, c.net) << testing::PrintToString(c.args);
        EXPECT_EQ(read.settings.qhc, c.qhc) << testing::PrintToString(c.args);
        EXPECT_EQ(read.settings.wrke, "self");
    }
}

TEST(QhnnetOptions, RefusedWithTheOptionList) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"-help"}, {"-bogus=1"}, {"-net"}, {"---net=1"}}) {
        OptionsRead read;
        const std::string printed = hvratest::capture_stderr([&] { read = parseOptions(args); });
        EXPECT_EQ(read.exit_status, 2) << testing::PrintToString(args);
        EXPECT_NE(printed.find("  -net string\n    \tActivate[0] and disable[1] qhnNetwork feature (default \"self\")"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("  -qhc string\n    \tMain config path\n"), std::string::npos) << printed;
    }
}

TEST(QhnnetOptions, OptionOverFileAndSelfTakesTheFile) {
    OptionsRead read = parseOptions({"-net", "0", "-hrb", "self", "-qhc", "self"});
    Settings settings = read.settings;
    applyConfig(settings, parseConfig("net=1\nhrb=9s\nqhc=/x/\ntmp=/t/"));
    EXPECT_EQ(settings.net, "0") << "the option wins over the file";
    EXPECT_EQ(settings.hrb, "9s") << "self takes the file's value";
    EXPECT_EQ(settings.tmp, "/t/");
    EXPECT_EQ(settings.qhc, "self") << "qhc names the file and is never taken from it";
    EXPECT_EQ(settings.dbg, "") << "a key absent from the file reads empty";
    EXPECT_EQ(settings.dsn, "self") << "the file's default for dsn";
}

TEST(QhnnetEnvironment, ByWorkEnvironment) {
    AgentSecrets secrets;
    secrets.dvl_host = "dev.example";
    secrets.stg_host = "stage.example";
    secrets.prd_host = "cloud.example";
    const struct {
        std::string wrke, url, prefix;
    } cases[] = {
        {"DVL", "http://dev.example:8223", "dvl-"},
        {"STG", "https://stage.example:44318", "stg-"},
        {"PRD", "https://cloud.example:443", ""},
        {"dvl", "https://cloud.example:443", ""},
        {"", "https://cloud.example:443", ""},
    };
    for (const auto& c : cases) {
        const Environment environment = chooseEnvironment(c.wrke, secrets);
        EXPECT_EQ(environment.base_url(), c.url) << c.wrke;
        EXPECT_EQ(environment.serial_prefix, c.prefix) << c.wrke;
    }
}

TEST(QhnnetDuration, Texts) {
    const struct {
        std::string text;
        std::optional<std::chrono::nanoseconds> value;
    } cases[] = {
        {"2s", 2s},          {"500ms", 500ms},     {"1m30s", 90s},  {"1.5h", 90min}, {"0", 0ns},
        {"10us", 10us},      {"-1s", -1s},         {"2000", {}},    {"", {}},        {"s", {}},
        {"2x", {}},          {"1..5s", {}},        {"self", {}},    {".s", {}},      {"99999999999h", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.value) << c.text;
}

}  // namespace
