// alarmbusd's start-up texts: the command line the core starts it with, the
// runner row into the settings (quotes, items without "=", later items
// winning), the EXTRA options, and the verbose echo that must not show a
// secret.
#include <gtest/gtest.h>
#include <syslog.h>

#include "alarmbusd_settings_codec.h"

namespace {

using namespace alarmbusd;
using Outcome = CommandLine::Outcome;

// The argument lists hold no program name, so an empty list is what gives NoArguments. Each row
// states the complete result, including the fields an early stop leaves at their defaults.
TEST(AlarmbusdCommandLine, Table) {
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        // The id stays text: " -7" and "" come back unchanged, while "0" is what remains when no
        // id was accepted.
        std::string id;
        // An empty optional means no timer was accepted, which keeps a missing or refused
        // "--timer" apart from a real number.
        std::optional<int32_t> timer;
        std::optional<int> mask;
        bool verbose;
    };
    const Case cases[] = {
        {{}, Outcome::NoArguments, "0", std::nullopt, std::nullopt, false},
        // "-v" ends the walk: what follows is not looked at.
        {{"--id", "5", "-v", "--timer", "300"}, Outcome::Version, "5", std::nullopt, std::nullopt, false},
        {{"--id", "12x"}, Outcome::BadId, "0", std::nullopt, std::nullopt, false},
        {{"--id"}, Outcome::Run, "0", std::nullopt, std::nullopt, false},
        // An option between "--id" and its value leaves "--id" pending.
        {{"--id", "-d", "25"}, Outcome::Run, "25", std::nullopt, LOG_UPTO(LOG_DEBUG), false},
        {{"--timer", "abc", "--id", "5"}, Outcome::Run, "5", std::nullopt, std::nullopt, false},
        {{"--timer", "40", "--id", "5", "-i", "-verbose"}, Outcome::Run, "5", 40, LOG_UPTO(LOG_INFO), true},
        {{"--id", " -7"}, Outcome::Run, " -7", std::nullopt, std::nullopt, false},
        {{"--id", ""}, Outcome::Run, "", std::nullopt, std::nullopt, false},
        // The core's own arguments of a loop-mode runner change nothing.
        {{"--id", "31", "--input", "1", "--caller", "7", "--loop"}, Outcome::Run, "31", std::nullopt, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = ReadCommandLine(c.args);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_EQ(line.id, c.id);
        EXPECT_EQ(line.timer, c.timer);
        EXPECT_EQ(line.log_mask, c.mask);
        EXPECT_EQ(line.verbose, c.verbose);
    }
    // The refused text is kept for both options, but only a bad id changes the outcome; with a bad
    // timer the outcome is still Run.
    EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"--id", "12x"}).bad_id, "12x");
    EXPECT_EQ(ReadCommandLine(std::vector<std::string>{"--timer", "abc"}).refused_timers,
              std::vector<std::string>{"abc"});
}

TEST(AlarmbusdSettings, DefaultsAreTheTwentyOfTheTable) {
    const Settings settings = DefaultSettings();
    // The exact count makes this test fail when a key is added or dropped, even one not looked up
    // below.
    EXPECT_EQ(settings.size(), 20u);
    EXPECT_EQ(settings.at("TIMER").number, 1000);
    EXPECT_EQ(settings.at("IP").text, "127.0.0.1");
    EXPECT_EQ(settings.at("PORT").number, 10001);
    EXPECT_EQ(settings.at("MODBUSTTYPORT").text, "/dev/mvxRS485");
    EXPECT_EQ(settings.at("MODBUSIPPORT").number, 10502);
    EXPECT_EQ(settings.at("MODBUSTTYSPEED").number, 9600);
    // No secret has a built-in value.
    for (const char* key : {"PASSWORD", "ETRLANPASSWORD", "MODBUSPASSWORD"}) {
        EXPECT_EQ(settings.at(key).text, "") << key;
        // For the last two keys this -1 matters: a row that carries them sets the number to 1,
        // even with an empty value, so it tells "not given" from "given empty". PASSWORD keeps -1
        // either way.
        EXPECT_EQ(settings.at(key).number, -1) << key;
    }
}

TEST(AlarmbusdSettings, RunnerRows) {
    struct Case {
        const char* row;
        const char* key;
        // The text is kept as written, apart from wrapping quotes, and the number is read beside
        // it: " 7x" gives 7 and "abc" gives 0. Plain text keys such as IP keep -1.
        std::string text;
        int32_t number;
    };
    const Case cases[] = {
        {"ipaddress='192.0.2.10'|ipport=10001|elmocomunicationtype=1", "IP", "192.0.2.10", -1},
        {"ipaddress='192.0.2.10'|ipport=10001|elmocomunicationtype=1", "COMMUNICATION", "1", 1},
        // Quotes protect "|" and "=" and go only when they wrap the value.
        {"extra='SECTORDIGEST=2;1|LOGLEVEL=7'", "EXTRA", "SECTORDIGEST=2;1|LOGLEVEL=7", -1},
        {"ttyport=/dev/'tty|USB0'", "TTY", "/dev/'tty|USB0'", -1},
        {"extra=sectordigest=2", "EXTRA", "SECTORDIGEST", -1},
        // An item without "=" is left; a later item wins.
        {"ipport=10002|ipport", "PORT", "10002", 10002},
        {"ipport=1|ipport=2", "PORT", "2", 2},
        {"mbaddress= 7x", "MODBUSADDRESS", " 7x", 7},
        {"mbipport=abc", "MODBUSIPPORT", "abc", 0},
        {"mbpassword='1234'", "MODBUSPASSWORD", "1234", 1},
        {"etrlanpassword=", "ETRLANPASSWORD", "", 1},
        {"usercode=123456", "PASSWORD", "123456", -1},
        // Keys are compared exactly; TIMER has no row key.
        {"IPPORT=5|timer=5", "PORT", "10001", 10001},
        {"timer=5", "TIMER", "1000", 1000},
        {"'", "IP", "127.0.0.1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // ApplyRunnerRow changes the map in place, so each case needs fresh defaults. With a
        // shared map, the PORT of 2 from an earlier row would break the later case that expects
        // 10001.
        Settings settings = DefaultSettings();
        ApplyRunnerRow(settings, c.row);
        EXPECT_EQ(settings.at(c.key).text, c.text);
        EXPECT_EQ(settings.at(c.key).number, c.number);
    }
}

TEST(AlarmbusdSettings, VerboseEchoMasksSecrets) {
    // The row holds the hard cases: a "|" inside quotes, which a plain split would cut so that
    // "cd" leaks, a second "=" inside a value, and a last "usercode" with no value to mask.
    const std::string row =
        "usercode=123456|ipport=10001|mbpassword='ab|cd'|etrlanpassword=s=x|ttyport=/dev/ttyUSB0|usercode";
    const std::string echo = MaskedRunnerRow(row);
    for (const char* secret : {"123456", "ab", "cd", "s=x"}) EXPECT_EQ(echo.find(secret), std::string::npos) << secret;
    // The mask has eight stars whatever the secret's length, so the echo does not give the length
    // away either.
    EXPECT_EQ(echo,
              "usercode=********|ipport=10001|mbpassword=********|etrlanpassword=********|ttyport=/dev/ttyUSB0|"
              "usercode");
}

TEST(AlarmbusdExtra, Options) {
    const ExtraOptions digest = ReadExtraOptions("SECTORDIGEST=2;1");
    // This has to be an ASSERT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(digest.sector_digest);
    // Each listed number maps to its place in the list, counted from 1: "2;1" gives 2 to 1 and 1
    // to 2. The entries 0 and 256 map to themselves and are present without being listed.
    EXPECT_EQ(*digest.sector_digest, (std::map<int, int>{{0, 0}, {2, 1}, {1, 2}, {256, 256}}));

    // A run of '=' and '"' is one separator; empty items and pieces drop.
    const ExtraOptions quoted = ReadExtraOptions("||SECTOREXCLUDEDPARTIALOFFIFISTOTAL=\"1\"||LOGLEVEL==6|");
    EXPECT_EQ(quoted.partial_off_if_total, 1);
    EXPECT_EQ(quoted.log_mask, LOG_UPTO(LOG_INFO));
    EXPECT_FALSE(quoted.sector_digest);

    struct Refused {
        const char* extra;
    };
    // An item needs exactly two pieces, a known name in exact case and a fitting value:
    // "SECTORDIGEST" has one piece and "SECTORDIGEST=1=2" has three. The single-value option also
    // refuses a list, even "1;" with nothing after the separator.
    for (const Refused r : {Refused{"SECTORDIGEST"}, Refused{"SECTORDIGEST=1=2"}, Refused{"OTHER=5"},
                            Refused{"SECTOREXCLUDEDPARTIALOFFIFISTOTAL=1;2"},
                            Refused{"SECTOREXCLUDEDPARTIALOFFIFISTOTAL=1;"}, Refused{"LOGLEVEL=-1"},
                            Refused{"sectordigest=1"}}) {
        SCOPED_TRACE(r.extra);
        const ExtraOptions options = ReadExtraOptions(r.extra);
        EXPECT_FALSE(options.sector_digest);
        EXPECT_FALSE(options.partial_off_if_total);
        EXPECT_FALSE(options.log_mask);
    }
    EXPECT_EQ(ReadExtraOptions("LOGLEVEL=abc").log_mask, 1);  // no number reads 0
}

// Level n sets bits 0 to n, so 0 gives 1 and 7 gives 255. Level 30 fills the 31 bits below the
// sign, and from 31 up all bits are set, which reads as -1; shifting a 32-bit int that far would
// be undefined. A negative level gives no mask at all.
TEST(AlarmbusdExtra, LogMask) {
    EXPECT_EQ(LogMaskUpTo(-1), std::nullopt);
    EXPECT_EQ(LogMaskUpTo(0), 1);
    EXPECT_EQ(LogMaskUpTo(7), LOG_UPTO(LOG_DEBUG));
    EXPECT_EQ(LogMaskUpTo(30), 0x7FFFFFFF);
    EXPECT_EQ(LogMaskUpTo(31), -1);
    EXPECT_EQ(LogMaskUpTo(1000), -1);
}

}  // namespace
