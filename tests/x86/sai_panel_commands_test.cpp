// The five SAI panel commands over a small plant (sai_panel_plant.h): the
// line each writes to the speaker, its answer, the DPTSAIEnable fields it
// leaves, the partialization reports and the update flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sai_panel_commands.h"
#include "sai_panel_plant.h"
#include "logging.h"
#include "testsupport.h"

namespace sai_panel_commands_test {

using saipanel::by_id;

struct Bench {
    // Every level reaches the console, which the cases read.
    Bench() {
        gverbose = 1;
        ghvra_log_level = 3;
    }
    ~Bench() {
        gverbose = verbose_;
        ghvra_log_level = level_;
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    const int verbose_ = gverbose;
    const int level_ = ghvra_log_level;
    SaiPlantImage plant = saipanel::plant();
    SaiPartializationWindow window;
    saipanel::Reports reports;
    SaiSpeakerWrite speaker = SaiSpeakerWrite::Written;
    std::vector<std::string> lines;  // what reached the speaker, with its section
    std::string console;

    // The request's text after its head; true when the word was served.
    bool command(const std::string& word, const std::string& rest, const std::string& pin = "1234",
                 const std::string& section = "SAIEIBD") {
        SaiCommandEffects fx{[this](std::string_view s, const std::string& line) {
                                 const SaiSpeakerWrite result = s == "OTHER" ? SaiSpeakerWrite::NoSection : speaker;
                                 if (result == SaiSpeakerWrite::Written) lines.push_back(std::string(s) + ": " + line);
                                 return result;
                             },
                             [this](std::string_view code) { reports.done.push_back("answer " + std::string(code)); },
                             [this](const t_saipartialization& p, int32_t s) { return reports.state(p, s); }};
        SaiRequestHeader h;
        h.word = word;
        h.section = section;
        h.pin = pin;
        h.rest = rest;
        bool served = false;
        console += hvratest::capture_stdout([&] { served = sai_panel_command({plant, window, 1000, 9, fx}, h); });
        return served;
    }
    uint32_t value(const std::string& name) const {
        for (const auto& f : plant.groupaddresses[1].Fields)
            if (f.DptFieldName == name) return f.CurrentValue;
        return 99;
    }
};

const std::string kEnableLine = "SAIEIBD: SETVALUE| 1/0/  2|DPTSAIEnable|";

// The first byte holds zone_1..zone_3 and where in its high nibble, the
// second "enable", then the code characters two a byte, low nibble first.
TEST(SaiPinCheck, SendsThePinAndClearsItsDigitsAfter) {
    Bench r;
    ASSERT_TRUE(r.command("SENDSAIPIN", "\n"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{kEnableLine + "40002143000000\n"}));
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"answer SAIG-0000"}));
    EXPECT_NE(r.console.find("Request: 'SENDSAIPIN', Section: 'SAIEIBD', Pin: 'NOTPRINTED'"), std::string::npos);
    EXPECT_EQ(r.console.find("1234"), std::string::npos) << r.console;
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(r.value("code_char_" + std::to_string(i)), 0u) << i;
    EXPECT_EQ(r.value("where"), 4u);

    // After a set "enable" is 1, and the PIN check sends it so.
    ASSERT_TRUE(r.command("SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: 5\nNewValue: 1\n\n"));
    ASSERT_TRUE(r.command("SENDSAIPIN", "\n", "98"));
    EXPECT_EQ(r.lines.back(), kEnableLine + "40018900000000\n");
}

TEST(SaiPinCheck, RefusalsByTable) {
    struct Case {
        const char* what;
        std::string pin;
        std::string rest;
        const char* answer;
        const char* line;
    };
    const Case cases[] = {
        {"a character that is no digit", "12a4", "\n", "SAIG-2213", "PIN character at index 2 is not numeric"},
        {"more characters than code fields", "123456789", "\n", "SAIG-2213",
         "error: field 'code_char_9' not found in DPT 'DPTSAIEnable'"},
        {"a closing line that is not empty", "1234", "x\n", "SAIG-2204", "request tag: 'x' not parsed as '\\n'"},
        {"no closing line", "1234", "", "SAIG-2204", "not parsed as '\\n'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench r;
        ASSERT_TRUE(r.command("sendsaipin", c.rest, c.pin));
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.reports.done, (std::vector<std::string>{std::string("answer ") + c.answer}));
        EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(r.value("code_char_" + std::to_string(i)), 0u) << i;
    }
}

TEST(SaiPinCheck, WithoutItsGroupAddress) {
    Bench r;
    r.plant.groupaddresses.erase(r.plant.groupaddresses.begin() + 1);
    ASSERT_TRUE(r.command("SENDSAIPIN", "\n"));
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"answer SAIG-2204"}));
}

TEST(SaiPartializationSet, AppliesReportsAndSendsTheZones) {
    Bench r;
    r.window.aligned(990);
    ASSERT_TRUE(r.command("SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: 7\nNewValue: 2\n\n"));
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"state 7 2", "answer SAIG-0000"}));
    // zone_3 set, where 5, enable 1.
    EXPECT_EQ(r.lines, (std::vector<std::string>{kEnableLine + "54012143000000\n"}));
    EXPECT_TRUE(r.window.open());
    EXPECT_NE(r.console.find("Pin: 'NOTPRINTED', PartializationID: '7', NewValue: '2'"), std::string::npos);
}

// Answers by table; an alignment answers none of its malformed requests.
TEST(SaiPartializationSet, MalformedByTable) {
    struct Case {
        const char* what;
        const char* word;
        std::string rest;
        std::vector<std::string> done;
        const char* line;
    };
    const Case cases[] = {
        {"an ID that is no number", "SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: abc\nNewValue: 2\n\n",
         {"answer SAIG-2204"}, "request tag PartializationID value 'abc' not numeric"},
        {"an alignment with that ID", "ALIGNSAIPARTIALIZATIONVALUE", "PartializationID: abc\nNewValue: 2\n\n", {},
         "request tag PartializationID value 'abc' not numeric"},
        {"a value that is no number", "SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: 7\nNewValue: 2x\n\n",
         {"answer SAIG-2204"}, "request tag Status value '2x' not numeric"},
        {"no PartializationID line", "SENDSAIPARTIALIZATIONSETVALUE", "NewValue: 2\n\n", {"answer SAIG-2222"},
         "request tag: 'NewValue: 2' not parsed as 'PartializationID'"},
        {"an alignment without it", "ALIGNSAIPARTIALIZATIONVALUE", "NewValue: 2\n\n", {},
         "not parsed as 'PartializationID'"},
        {"no NewValue line", "SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: 7\n\n", {"answer SAIG-2204"},
         "request tag: '' not parsed as 'Status'"},
        {"an alignment with no closing line", "ALIGNSAIPARTIALIZATIONVALUE", "PartializationID: 7\nNewValue: 2\nx\n",
         {}, "not parsed as '\\n'"},
        {"an alignment of an unknown ID", "ALIGNSAIPARTIALIZATIONVALUE", "PartializationID: 70\nNewValue: 2\n\n",
         {"answer SAIG-2222"}, "No partialization with ID '70' found"},
        {"an alignment of the cached value", "ALIGNSAIPARTIALIZATIONVALUE", "PartializationID: 7\nNewValue: 1\n\n",
         {"answer SAIG-0000"}, "Pin: 'NOTPRINTED', PartializationID: '7', NewValue: '1'"},
        {"an alignment of another value", "ALIGNSAIPARTIALIZATIONVALUE", "PartializationID: 7\nNewValue: 3\n\n",
         {"state 7 3", "answer SAIG-0000"}, "PartializationID: '7', NewValue: '3'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench r;
        ASSERT_TRUE(r.command(c.word, c.rest));
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.reports.done, c.done);
        EXPECT_NE(r.console.find(c.line), std::string::npos) << r.console;
    }
}

TEST(SaiPartializationSet, AnAlignmentHoldsThePanelsReports) {
    Bench r;
    ASSERT_TRUE(r.command("ALIGNSAIPARTIALIZATIONVALUE", "PartializationID: 7\nNewValue: 1\n\n"));
    EXPECT_FALSE(r.window.open());
    r.window.renew(1006);
    EXPECT_TRUE(r.window.open());
}

TEST(SaiPartializationSet, AnEmptyTable) {
    Bench r;
    r.plant.partializations.clear();
    ASSERT_TRUE(r.command("SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: 7\nNewValue: 2\n\n"));
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"answer SAIG-2222"}));
}

TEST(SaiPartializationRead, BySection) {
    Bench r;
    ASSERT_TRUE(r.command("SENDSAIPARTIALIZATIONGETVALUE", "\n"));
    ASSERT_TRUE(r.command("SENDSAIPARTIALIZATIONGETVALUE", "\n", "1", "OTHER"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"SAIEIBD: GETVALUE| 1/0/  1\n"}));
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"answer SAIG-0000", "answer SAIG-2210"}));
    EXPECT_NE(r.console.find("No communication section named 'OTHER' found"), std::string::npos);
}

TEST(SaiAlarmStop, EndsTheCachedAlarmsAfterItsAnswer) {
    Bench r;
    by_id(r.plant, 5).Partialization_Status_Value = 3;
    by_id(r.plant, 7).Partialization_Status_Value = 3;
    ASSERT_TRUE(r.command("SENDSAISTOPALARM", "\n"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"SAIEIBD: SETVALUE| 1/0/  5|DPTSAIAlarmReset|01\n"}));
    EXPECT_EQ(r.reports.done, (std::vector<std::string>{"answer SAIG-0000", "state 5 2", "state 7 2"}));
}

TEST(SaiAlarmStop, NotWhileThePanelStillRings) {
    struct Case {
        const char* what;
        SaiSpeakerWrite speaker;
        const char* section;
        const char* answer;
    };
    const Case cases[] = {
        {"the speaker is gone", SaiSpeakerWrite::Failed, "SAIEIBD", "answer SAIG-2209"},
        {"no section", SaiSpeakerWrite::Written, "OTHER", "answer SAIG-2210"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench r;
        r.speaker = c.speaker;
        by_id(r.plant, 5).Partialization_Status_Value = 3;
        ASSERT_TRUE(r.command("SENDSAISTOPALARM", "\n", "1", c.section));
        EXPECT_EQ(r.reports.done, (std::vector<std::string>{c.answer}));
        EXPECT_EQ(by_id(r.plant, 5).Partialization_Status_Value, 3);
    }
}

TEST(SaiPanelCommands, WithoutTheirGroupAddresses) {
    const struct {
        const char* word;
        const char* rest;
    } cases[] = {
        {"SENDSAIPARTIALIZATIONGETVALUE", "\n"},
        {"SENDSAISTOPALARM", "\n"},
        {"SENDSAIPARTIALIZATIONSETVALUE", "PartializationID: 7\nNewValue: 2\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Bench r;
        r.plant.groupaddresses.clear();
        ASSERT_TRUE(r.command(c.word, c.rest));
        EXPECT_EQ(r.reports.done, (std::vector<std::string>{"answer SAIG-2211"}));
    }
    Bench r;
    EXPECT_FALSE(r.command("SENDSAIWHATEVER", "\n"));
    EXPECT_TRUE(r.reports.done.empty());
}

}  // namespace sai_panel_commands_test
