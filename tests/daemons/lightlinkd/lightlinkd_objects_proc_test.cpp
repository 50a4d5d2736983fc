// lightlinkd's object value access against the main manager (refusals that
// send nothing, writes stored byte for byte, reads, the log row) and its
// value report against the recording core.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "lightlinkd_db_fixture.h"
#include "lightlinkd_objects.h"
#include "recording_proxy.h"
#include "request_codec.h"

using namespace hvratest;
using lightlinkd_test::LightlinkdDb;

namespace {

TEST_F(LightlinkdDb, RefusalsSendNothing) {
    const std::vector<std::string> two = {"520", "521"};
    const std::vector<std::string> one_bad = {"520", "abc"};
    const std::list<int64_t> with_zero = {520, 0};
    const std::list<int64_t> none_listed;
    const struct {
        const char* what;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        {"id 0", [] { return UpdateCurrentValue("0", "1"); }, false},
        {"id abc", [] { return UpdateCurrentValue("abc", "1"); }, false},
        {"id -4", [] { return UpdateCurrentValue("-4", "1"); }, false},
        {"an invalid id among the counted", [&] { return UpdateCurrentValues(2, &one_bad, "1"); }, false},
        {"a negative count", [&] { return UpdateCurrentValues(-1, &two, "1"); }, false},
        {"fewer ids than counted", [&] { return UpdateCurrentValues(3, &two, "1"); }, false},
        {"no id array", [] { return UpdateCurrentValues(1, nullptr, "1"); }, false},
        {"a count of 0", [&] { return UpdateCurrentValues(0, &two, "1"); }, true},
        {"neither name nor description",
         [] { return UpdateNameDescription("520", std::nullopt, std::nullopt); }, false},
        {"an id of 0 in the list", [&] { return UpdateFieldForIds(&with_zero, "MSP", "x"); }, false},
        {"an empty list", [&] { return UpdateFieldForIds(&none_listed, "MSP", "x"); }, true},
        {"no list", [] { return UpdateFieldForIds(nullptr, "MSP", "x"); }, false},
        {"no column", [] {
             const std::list<int64_t> ids = {520};
             return UpdateFieldForIds(&ids, std::nullopt, "x");
         }, false},
        {"a column HVRAD_OBJECT lacks", [] {
             const std::list<int64_t> ids = {520};
             return UpdateFieldForIds(&ids, "MSP = 'x', NAME", "y");
         }, false},
        {"a column in lower case", [&] { return UpdateFieldForIdTexts(1, &two, "msp", "x"); }, false},
        {"id texts: an invalid id", [&] { return UpdateFieldForIdTexts(2, &one_bad, "MSP", "x"); }, false},
        {"a read with id 0", [] {
             OptionalText out;
             return GetCurrentValue("0", out) || out.has_value();
         }, false},
        {"a read into a slot that holds a text", [] {
             OptionalText out = "held";
             return GetName("520", out) || *out != "held";
         }, false},
        {"objects: no output list", [] { return GetObjects({9}, {}); }, false},
        {"objects: no ids", [] {
             std::vector<std::string> names;
             return GetObjects({}, {.Name = &names});
         }, false},
        {"objects: no id above 0", [] {
             std::vector<std::string> names = {"kept"};
             return GetObjects({0, -3}, {.Name = &names}) || names != std::vector<std::string>{"kept"};
         }, false},
        {"log: an empty message", [] { return InsertLogRecord(1, 1, "", 12); }, false},
        {"log: no message", [] { return InsertLogRecord(1, 1, std::nullopt, 12); }, false},
        {"log: type 0", [] { return InsertLogRecord(0, 1, "m", 12); }, true},
    };
    const std::string before = rows("SELECT ID, NAME, MSP, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID >= 500;");
    const std::string log_rows = rows("SELECT COUNT(*) FROM HVRA_LOG;");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t sent = statements_logged();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(statements_logged(), sent);
    }
    EXPECT_EQ(rows("SELECT ID, NAME, MSP, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID >= 500;"), before);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM HVRA_LOG;"), log_rows);
}

TEST_F(LightlinkdDb, WritesStoreTheTextsAsGiven) {
    const std::vector<std::string> both = {"520", "521 "};
    const std::vector<std::string> first_of_two = {"521", "junk"};
    const std::list<int64_t> ids = {520, 521};
    const struct {
        const char* what;
        std::function<bool()> call;
        std::string select;
        std::string stored;
    } cases[] = {
        {"a single quote", [] { return UpdateCurrentValue("520", "it's 'on'"); },
         "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 520;", "it's 'on'\n"},
        {"no value: an empty text", [] { return UpdateCurrentValue("520", std::nullopt); },
         "SELECT CURRENT_VALUE = '' FROM HVRAD_OBJECT WHERE ID = 520;", "1\n"},
        {"two rows", [&] { return UpdateCurrentValues(2, &both, "7"); },
         "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (520, 521) ORDER BY ID;", "7\n7\n"},
        {"the first of two counted", [&] { return UpdateCurrentValues(1, &first_of_two, "8"); },
         "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (520, 521) ORDER BY ID;", "7\n8\n"},
        {"a name with a comma", [] { return UpdateNameDescription("510", "Zone, hall", std::nullopt); },
         "SELECT NAME, DESCRIPTION FROM HVRAD_OBJECT WHERE ID = 510;", "Zone, hall|zone\n"},
        {"a description alone", [] { return UpdateNameDescription("510", std::nullopt, "a \"zone\""); },
         "SELECT NAME, DESCRIPTION FROM HVRAD_OBJECT WHERE ID = 510;", "Zone, hall|a \"zone\"\n"},
        {"both", [] { return UpdateNameDescription("510", "n'1", "d'1"); },
         "SELECT NAME, DESCRIPTION FROM HVRAD_OBJECT WHERE ID = 510;", "n'1|d'1\n"},
        {"a column of the listed ids", [&] { return UpdateFieldForIds(&ids, "MSP", "x'; DROP TABLE HVRA_LOG; --"); },
         "SELECT MSP FROM HVRAD_OBJECT WHERE ID IN (520, 521) ORDER BY ID;",
         "x'; DROP TABLE HVRA_LOG; --\nx'; DROP TABLE HVRA_LOG; --\n"},
        {"a column of the id texts", [&] { return UpdateFieldForIdTexts(1, &first_of_two, "OPTIONALP", "A='1'"); },
         "SELECT OPTIONALP FROM HVRAD_OBJECT WHERE ID = 521;", "A='1'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.call());
        EXPECT_EQ(rows(c.select), c.stored);
    }
}

// The manager answers a statement SQLite refuses with a failure status: the
// write is not reported as done.
TEST_F(LightlinkdDb, AWriteTheManagerRefusesIsFalse) {
    const std::list<int64_t> ids = {520};
    EXPECT_FALSE(UpdateFieldForIds(&ids, "ID", "not a number"));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID = 520;"), "1\n");
}

TEST_F(LightlinkdDb, SingleColumnReads) {
    const struct {
        const char* what;
        std::function<bool(const std::string&, OptionalText&)> read;
        std::string id;
        OptionalText value;
    } cases[] = {
        {"current value", GetCurrentValue, "520", "40"},
        {"current value of a missing row", GetCurrentValue, "999", std::nullopt},
        {"a name with a comma", GetName, "510", "Zone, kitchen"},
        {"description", GetDescription, "501", "GATEWAYOK"},
        {"MSP", GetMSP, "510", "3"},
        {"an empty MSP", GetMSP, "520", ""},
        {"an id with trailing text reads as its number", GetCurrentValue, "521abc", "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OptionalText out;
        EXPECT_EQ(c.read(c.id, out), c.value.has_value());
        EXPECT_EQ(out, c.value);
    }
}

TEST_F(LightlinkdDb, ObjectsInInputOrder) {
    std::vector<std::string> current = {"stale"}, names, descriptions, optionalp, types, msp;
    ASSERT_TRUE(GetObjects({7, 0, 9}, {.CurrentValue = &current,
                                       .Name = &names,
                                       .Description = &descriptions,
                                       .Optionalp = &optionalp,
                                       .ValuesType = &types,
                                       .MSP = &msp}));
    using V = std::vector<std::string>;
    EXPECT_EQ(current, (V{"", "", "v9"}));
    EXPECT_EQ(names, (V{"", "", "nine"}));
    EXPECT_EQ(descriptions, (V{"", "", "the ninth"}));
    EXPECT_EQ(optionalp, (V{"", "", "o9"}));
    EXPECT_EQ(types, (V{"", "", "INTEGER"}));
    EXPECT_EQ(msp, (V{"", "", "m9"}));
    EXPECT_TRUE(syslog_contains("Creating DB_QUERY: SELECT ID, NAME, DESCRIPTION, OPTIONALP, MSP, CURRENT_VALUE, "
                                "VALUES_TYPE FROM HVRAD_OBJECT WHERE ID IN (7, 9)"));

    V only = {"stale"};
    ASSERT_TRUE(GetObjects({510, 9, 510}, {.Name = &only}));
    EXPECT_EQ(only, (V{"Zone, kitchen", "nine", "Zone, kitchen"}));
    EXPECT_FALSE(GetObjects({7}, {.Name = &only})) << "no row at all";
    EXPECT_TRUE(only.empty()) << "the lists are emptied before the answer is judged";
}

TEST_F(LightlinkdDb, LogRows) {
    const struct {
        int32_t type, level;
        std::string message;
        int32_t poster;
        std::string row;
    } cases[] = {
        {2, 1, "m", 12, "NOTIFY_VIDEO|4|m|12|FROM-ZUVO7ZUZURU-12|USER"},
        {1, 0, "it's a test", 500, "SYSTEM_EVENT|0|it's a test|500|FROM-ZUVO7ZUZURU-500|USER"},
        {7, 3, "three", -1, "SYSTEM_EVENT|3|three|-1|FROM-ZUVO7ZUZURU--1|USER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const long long posted = static_cast<long long>(std::time(nullptr));
        ASSERT_TRUE(InsertLogRecord(c.type, c.level, c.message, c.poster));
        EXPECT_EQ(rows("SELECT TYPE, LEVEL, MESSAGE, POSTER, POSTER_TYPE, HANDLED_BY FROM HVRA_LOG "
                       "ORDER BY ID DESC LIMIT 1;"),
                  c.row + "\n");
        // The seconds of the call.
        const long long written = std::stoll(rows("SELECT POST_TIMESTAMP FROM HVRA_LOG ORDER BY ID DESC LIMIT 1;"));
        EXPECT_GE(written, posted);
        EXPECT_LE(written, static_cast<long long>(std::time(nullptr)));
    }
}

const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";

TEST(LightlinkdReport, RequestAtTheCore) {
    make_dirs("/tmp/hvra_variables/sockets");
    RecordingProxy core = RecordingProxy::start_scripted(kCoreSocket, "/tmp/core-record", "/tmp/core-answers");
    RecordingProxy::script("/tmp/core-answers", {fsmcodec::plain_reply(0, {}), fsmcodec::plain_reply(29, {})});
    EXPECT_TRUE(Pellix::RunOnElement("0", "15", "1"));
    EXPECT_FALSE(Pellix::RunOnElement("500", "520", "")) << "the core refused";
    EXPECT_EQ(core.texts(),
              (std::vector<std::string>{
                  fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                          {"15", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASCODE", "0"}, "5"),
                  fsmcodec::plain_request("SERVICE_RUNONELEMENT",
                                          {"520", "SETVALUE", "NO-VALUE", "NO-OPTIONALS", "NO-HASCODE", "500"}, "5"),
              }));
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("Pellix::RunOnElement(0,15,1)"));
    EXPECT_TRUE(syslog_contains("Run On Element returns 0"));
    EXPECT_TRUE(syslog_contains("Run On Element returns -1"));
}

TEST(LightlinkdReport, StoppedCore) {
    EXPECT_FALSE(Pellix::RunOnElement("0", "15", "1"));
    EXPECT_TRUE(wait_for_syslog("Run On Element returns -1"));
}

}  // namespace
