// lightlinkd's argument parser: one table of argument vectors with the
// flags and keys each leaves, then the lookups (case mode, positions, out
// slots), the path split and the order of setters and Parse.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lightlinkd_command_line.h"

using Library_CMDLINE::CommandLine;

namespace {

// The parser as the daemon sets it up, unless a case says otherwise.
void setup(CommandLine& cl, bool flags, bool sensitive) {
    cl.KeySensitive(sensitive);
    cl.Flags(flags);
    cl.ParameterName(true);
}

// The value list by position.
std::vector<std::optional<std::string>> values_of(const CommandLine& cl) {
    std::vector<std::optional<std::string>> out;
    for (int i = 0; i < cl.KeyCount(); ++i) {
        const char* value = cl.GetValue(i);
        out.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    return out;
}

std::string flags_of(const CommandLine& cl) {
    std::string out;
    for (char c = 'A'; c <= 'z'; ++c)
        if (cl.IsSetFlag(c)) out += c;
    return out;
}

TEST(LightlinkdCommandLine, FlagsAndKeys) {
    const struct {
        const char* what;
        std::vector<const char*> argv;
        bool flags;
        bool sensitive;
        std::string set_flags;  // every letter IsSetFlag accepts, A..z
        std::vector<std::pair<const char*, std::optional<std::string>>> keys;  // asked name, value
        std::vector<std::optional<std::string>> values;                       // by position
    } cases[] = {
        {"the core's runner line", {"lightlinkd", "--id", "12", "--loop", "--gtwport", "4500"}, true, false, "",
         {{"id", "12"}, {"loop", std::nullopt}, {"gtwport", "4500"}}, {"12", std::nullopt, "4500"}},
        {"minus five is a value", {"p", "--id", "-5"}, true, false, "", {{"id", "-5"}}, {"-5"}},
        {"a lone minus is a value", {"p", "--id", "-"}, true, false, "", {{"id", "-"}}, {"-"}},
        {"a lone -- is skipped, or taken as a value", {"p", "--", "--5", "---x", "--id", "--"}, true, false, "",
         {{"id", "--"}}, {"--"}},
        {"a name after a name: no value", {"p", "--id", "--loop"}, true, false, "",
         {{"id", std::nullopt}, {"loop", std::nullopt}}, {std::nullopt, std::nullopt}},
        {"flags on: a flag group after a name is flags", {"p", "--id", "-nv"}, true, false, "NVnv",
         {{"id", std::nullopt}}, {std::nullopt}},
        {"flags off: the same group is the value", {"p", "--id", "-nv"}, false, false, "", {{"id", "-nv"}}, {"-nv"}},
        {"a group with a digit is no flag group", {"p", "-v1", "-h"}, true, false, "Hh", {}, {}},
        {"= stays inside the key", {"p", "--a=b", "x"}, true, false, "", {{"a=b", "x"}, {"a", std::nullopt}},
         {"x"}},
        {"repeats are kept, the first key wins", {"p", "-v", "-v", "--id", "1", "--ID", "2"}, true, false, "Vv",
         {{"id", "1"}}, {"1", "2"}},
        {"case mode off: any case finds", {"p", "--GtwPort", "7", "-H"}, true, false, "Hh",
         {{"gtwport", "7"}, {"GTWPORT", "7"}}, {"7"}},
        {"case mode on: bytes must match", {"p", "--GtwPort", "7", "-H"}, true, true, "H",
         {{"GtwPort", "7"}, {"gtwport", std::nullopt}}, {"7"}},
        {"plain arguments between are skipped", {"p", "x", "--id", "3", "y", "-", "--loop"}, true, false, "",
         {{"id", "3"}, {"loop", std::nullopt}}, {"3", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine cl;
        setup(cl, c.flags, c.sensitive);
        EXPECT_EQ(cl.Parse(static_cast<int>(c.argv.size()), c.argv.data()), 0);
        EXPECT_EQ(flags_of(cl), c.set_flags);
        for (const auto& [name, value] : c.keys) {
            SCOPED_TRACE(name);
            EXPECT_EQ(cl.Empty_Key(name), !value.has_value());
            const char* got = cl.GetValue(name);
            EXPECT_EQ(got ? std::optional<std::string>(got) : std::nullopt, value);
        }
        EXPECT_EQ(values_of(cl), c.values);
        EXPECT_EQ(cl.GetValue(static_cast<int>(c.values.size())), nullptr) << "one past the values";
    }
}

TEST(LightlinkdCommandLine, KeyPresenceAndFlagSets) {
    const char* argv[] = {"p", "--id", "--loop", "-nv"};
    CommandLine cl;
    setup(cl, true, false);
    cl.Parse(4, argv);
    EXPECT_TRUE(cl.Exist_Key("id"));
    EXPECT_TRUE(cl.Empty_Key("id"));
    EXPECT_FALSE(cl.Exist_Key("install"));
    EXPECT_TRUE(cl.Empty_Key("install"));
    EXPECT_FALSE(cl.Exist_Key(nullptr));
    EXPECT_TRUE(cl.Empty_Key(nullptr));

    EXPECT_TRUE(cl.AreSetAllFlags("nv"));
    EXPECT_TRUE(cl.AreSetAllFlags("VN"));
    EXPECT_FALSE(cl.AreSetAllFlags("nvh"));
    EXPECT_FALSE(cl.AreSetAllFlags(""));
    EXPECT_FALSE(cl.AreSetAllFlags(nullptr));
    CommandLine none;
    const char* bare[] = {"p"};
    none.Parse(1, bare);
    EXPECT_TRUE(none.AreSetAllFlags(""));
}

// The out slot must be empty on entry; a found key without value sets it
// null and still answers true.
TEST(LightlinkdCommandLine, OutSlots) {
    const char* argv[] = {"p", "--id", "12", "--loop"};
    CommandLine cl;
    setup(cl, true, false);
    cl.Parse(4, argv);

    const char* out = nullptr;
    EXPECT_TRUE(cl.GetValue("id", out));
    EXPECT_STREQ(out, "12");
    EXPECT_FALSE(cl.GetValue("id", out)) << "a slot that holds a text";
    out = nullptr;
    EXPECT_TRUE(cl.GetValue("loop", out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(cl.GetValue("timer", out));
    EXPECT_FALSE(cl.GetValue(static_cast<const char*>(nullptr), out));

    out = nullptr;
    EXPECT_TRUE(cl.GetValue(-3, out)) << "a negative index counts as 0";
    EXPECT_STREQ(out, "12");
    EXPECT_FALSE(cl.GetValue(1, out));
    out = nullptr;
    EXPECT_TRUE(cl.GetValue(1, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(cl.GetValue(2, out));
}

TEST(LightlinkdCommandLine, ProgramPath) {
    const struct {
        const char* path;
        const char* directory;
        const char* file;
    } cases[] = {
        {"lightlinkd", "", "lightlinkd"},
        {"/usr/bin/lightlinkd", "/usr/bin", "lightlinkd"},
        {"opt/hvra/lightlinkd", "opt/hvra", "lightlinkd"},
        {"./lightlinkd", ".", "lightlinkd"},
        {"/lightlinkd", "", "lightlinkd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CommandLine cl;
        const char* argv[] = {c.path};
        cl.Parse(1, argv);
        EXPECT_STREQ(cl.GetFullPath(), c.path);
        EXPECT_STREQ(cl.GetDirectory(), c.directory);
        EXPECT_STREQ(cl.GetFileName(), c.file);
    }
    CommandLine unparsed;
    EXPECT_EQ(unparsed.GetFullPath(), nullptr);
    EXPECT_EQ(unparsed.GetFileName(), nullptr);
    EXPECT_EQ(unparsed.GetDirectory(), nullptr);
    EXPECT_STREQ(CommandLine::GetVersion(), "1.0.0");
}

// Setters before or after Parse give the same lists; a null vector or an
// argc of 0 keeps the last parse.
TEST(LightlinkdCommandLine, OrderOfSetupAndEmptyParse) {
    const char* argv[] = {"/bin/d", "--Id", "-nv", "-h"};
    CommandLine before;
    setup(before, true, false);
    before.Parse(4, argv);
    CommandLine after;
    after.Parse(4, argv);
    EXPECT_EQ(after.KeyCount(), 0) << "names are off by default";
    EXPECT_FALSE(after.IsSetFlag('h')) << "flags are off by default";
    setup(after, true, false);
    for (CommandLine* cl : {&before, &after}) {
        EXPECT_EQ(flags_of(*cl), "HNVhnv");
        EXPECT_TRUE(cl->Exist_Key("id"));
        EXPECT_TRUE(cl->Empty_Key("id"));
    }

    after.Parse(0, argv);
    after.Parse(3, nullptr);
    EXPECT_TRUE(after.Exist_Key("id"));
    EXPECT_STREQ(after.GetFileName(), "d");
    after.FreeDBs();
    EXPECT_FALSE(after.Exist_Key("id"));
    EXPECT_TRUE(after.Process());
    EXPECT_TRUE(after.Exist_Key("id")) << "the arguments stay for the next processing";
}

}  // namespace
