// The framework's clients against their real peers: core_request at the
// core's socket played by the scripted recording proxy (the bytes it sends,
// the answers it reads), db_request against a real main database manager on
// the fixture database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_request.h"
#include "db_request.h"
#include "framework_editions.h"
#include "main_manager_fixture.h"
#include "recording_proxy.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
const std::string kCoreRecord = "/tmp/core-record";
const std::string kCoreAnswers = "/tmp/core-answers";

class CoreClient : public testing::Test {
protected:
    void SetUp() override {
        pellix::use_edition(pellix::kEdition006);
        make_dirs("/tmp/hvra_variables/sockets");
        core = RecordingProxy::start_scripted(kCoreSocket, kCoreRecord, kCoreAnswers);
    }
    RecordingProxy core;
};

TEST_F(CoreClient, ReportsAndAnswers) {
    const std::string over_511(512, 'v');
    const std::string at_511(511, 'v');
    const struct {
        const char* what;
        std::vector<const char*> values;  // compose_runonelement's six, nullptr for none
        std::string answer;
        int result;
        std::vector<std::string> sent;  // the six values the core got; none when nothing was sent
        std::vector<std::string> response;
        std::string error;
    } cases[] = {
        {"a report", {"12", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "40"}, fsmcodec::plain_reply(0, {}), 0,
         {"12", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "40"}, {}, ""},
        {"defaults for the missing values", {"12", "SETVALUE", nullptr, nullptr, nullptr, nullptr},
         // An empty value as the client reads it: its length line alone.
         "Response Status: FSMC-000\nParameter Count: 2\nParam000 Length: 1\nParam000:\na\nParam001 Length: 0\n\n", 0,
         {"12", "SETVALUE", "NO-PAYLOAD", "NO-OPTIONALS", "NO-HASHCODE", "LIBENVCORE"}, {"a", "NO-VALUE"}, ""},
        {"an empty value", {"12", "SETVALUE", "", "x", "y", "z"}, fsmcodec::plain_reply(0, {}), 0,
         {"12", "SETVALUE", "NO-VALUE", "x", "y", "z"}, {}, ""},
        {"a refusal", {"12", "SETVALUE", "1", nullptr, nullptr, "40"}, fsmcodec::plain_reply(29, {}), -1,
         {"12", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "40"}, {},
         "core_request::run error calling fsmcore_request <29>"},
        {"511 characters", {"12", "SETVALUE", at_511.c_str(), nullptr, nullptr, "40"}, fsmcodec::plain_reply(0, {}),
         0, {"12", "SETVALUE", at_511, "NO-OPTIONALS", "NO-HASHCODE", "40"}, {}, ""},
        // The core would drop the value whole: nothing is sent.
        {"512 characters", {"12", "SETVALUE", over_511.c_str(), nullptr, nullptr, "40"}, fsmcodec::plain_reply(0, {}),
         -1, {}, {},
         "core_request::run warning requestparameters 2 will be truncated because exceed the core service format 512 "
         "> 511"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingProxy::script(kCoreAnswers, {c.answer});
        libenvcore::core_request report(kCoreSocket.c_str(), "SERVICE_RUNONELEMENT");
        ASSERT_EQ(report.get_last_error(), nullptr);
        EXPECT_EQ(report.compose_runonelement("10.0.0.1", "session", c.values[0], c.values[1], c.values[2],
                                              c.values[3], c.values[4], c.values[5]),
                  0);
        EXPECT_EQ(report.run(), c.result);
        std::vector<std::string> response;
        for (const auto& [position, value] : report.responseparameters) response.push_back(value);
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(report.get_coreserviceresponseparametersnumber(), static_cast<int>(c.response.size()));
        EXPECT_EQ(std::string(report.get_last_error() ? report.get_last_error() : ""), c.error);
        std::vector<std::string> sent;
        if (!c.sent.empty()) {
            std::vector<std::string_view> views(c.sent.begin(), c.sent.end());
            sent.push_back(fsmcodec::plain_request("SERVICE_RUNONELEMENT", views, "5"));
        }
        EXPECT_EQ(core.texts(), sent);
        core.clear();
    }
}

TEST_F(CoreClient, RefusedObjectsAndOtherRequests) {
    libenvcore::core_request elsewhere("/tmp/other.socket", "SERVICE_RUNONELEMENT");
    EXPECT_STREQ(elsewhere.get_last_error(), "core_request::core_request error core service socket </tmp/other.socket> "
                                             "unsupported");
    libenvcore::core_request nameless(kCoreSocket.c_str(), nullptr);
    EXPECT_STREQ(nameless.get_last_error(), "core_request::core_request error function is NULL");
    libenvcore::core_request shouted("/TMP/HVRA_VARIABLES/SOCKETS/HVRA_FSMCORE.SOCKET", "X");
    EXPECT_EQ(shouted.get_last_error(), nullptr);

    // A missing action leaves the object id alone in the request.
    RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {})});
    libenvcore::core_request half(kCoreSocket.c_str(), "X");
    EXPECT_EQ(half.compose_runonelement(nullptr, nullptr, "12", nullptr, "1", nullptr, nullptr, nullptr), 12);
    EXPECT_EQ(half.run(), 0);
    libenvcore::core_request reload(kCoreSocket.c_str(), "X");
    EXPECT_EQ(reload.compose_updateloginmanagerdata(), 0);
    EXPECT_EQ(reload.run(), 0);
    EXPECT_EQ(core.texts(), (std::vector<std::string>{fsmcodec::plain_request("SERVICE_RUNONELEMENT", {"12"}, "5"),
                                                      fsmcodec::plain_request("SERVICE_LOGINDATARELOAD", {}, "5")}));
    EXPECT_STREQ(reload.get_version(), "0.0.4 [rev.16096]");
}

// The newer edition's six-text form sends the six values alone, and says
// nothing of the address and session that form has no place for: an error
// line on every report would mean no error. The eight-text form still warns
// about a null address or session given to it. A missing action is 12.
TEST_F(CoreClient, SixTextFormOfTheNewerEdition) {
    pellix::use_edition(pellix::kEdition008);
    RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {})});
    libenvcore::core_request report(kCoreSocket.c_str(), "SERVICE_RUNONELEMENT");
    int composed = -1;
    const std::string out =
        capture_stdout([&] { composed = report.compose_runonelement("12", "SETVALUE", "1", nullptr, nullptr, "40"); });
    EXPECT_EQ(composed, 0);
    EXPECT_EQ(out.find("compose_runonelement error"), std::string::npos) << out;
    libenvcore::core_request eight(kCoreSocket.c_str(), "SERVICE_RUNONELEMENT");
    const std::string warned = capture_stdout(
        [&] { EXPECT_EQ(eight.compose_runonelement(nullptr, nullptr, "12", "SETVALUE", "1", nullptr, nullptr, "40"), 0); });
    EXPECT_NE(warned.find("pellixlib libenvcore->compose_runonelement error: ip parameter is NULL"), std::string::npos)
        << warned;
    EXPECT_NE(warned.find("pellixlib libenvcore->compose_runonelement error: sessionID parameter is NULL"),
              std::string::npos)
        << warned;
    EXPECT_EQ(report.run(), 0);
    EXPECT_EQ(core.texts(), (std::vector<std::string>{fsmcodec::plain_request(
                                "SERVICE_RUNONELEMENT", {"12", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "40"},
                                "5")}));

    libenvcore::core_request nameless(kCoreSocket.c_str(), "SERVICE_RUNONELEMENT");
    const std::string refused = capture_stdout([&] {
        EXPECT_EQ(nameless.compose_runonelement("12", nullptr, nullptr, nullptr, nullptr, nullptr), 12);
        EXPECT_EQ(nameless.compose_runonelement(nullptr, "SETVALUE", nullptr, nullptr, nullptr, nullptr), 12);
    });
    EXPECT_NE(refused.find("libenvcore->compose_runonelement error: action parameter is NULL"), std::string::npos);
    EXPECT_NE(refused.find("libenvcore->compose_runonelement error: object ID parameter is NULL"), std::string::npos);

    // Today's edition keeps quiet about the two it never sends.
    pellix::use_edition(pellix::kEdition006);
    libenvcore::core_request older(kCoreSocket.c_str(), "SERVICE_RUNONELEMENT");
    EXPECT_EQ(capture_stdout([&] { older.compose_runonelement("12", "SETVALUE", "1", nullptr, nullptr, "40"); }), "");
}

TEST(CoreClientAlone, NoCoreGives6) {
    pellix::use_edition(pellix::kEdition006);
    libenvcore::core_request report(kCoreSocket.c_str(), "SERVICE_RUNONELEMENT");
    report.set_coreservicerequestparameter("12");
    EXPECT_EQ(report.run(), -1);
    EXPECT_STREQ(report.get_last_error(), "core_request::run error calling fsmcore_request <6>");
}

class DbClient : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        pellix::use_edition(pellix::kEdition006);
        ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES "
                                   "(901, 'VIRTUAL', 'a,b', '1'), (902, 'VIRTUAL', 'plain', '2'), "
                                   "(903, 'VIRTUAL', 'c', '3');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }
    // Every data row as "NAME=value;..." in column order.
    static std::vector<std::string> rows(libenvdb::db_request& request) {
        std::vector<std::string> out;
        for (auto& [index, row] : request.mapselectresults) {
            std::string text;
            for (const auto& [position, name] : request.selectresultheaders)
                text += name + "=" + (row[name] ? row[name] : "(null)") + ";";
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(DbClient, Selects) {
    const struct {
        const char* what;
        std::string statement;
        long rows, fields;
        std::vector<std::string> seen;
    } cases[] = {
        {"a value with a comma", "SELECT ID, NAME, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 901", 1, 3,
         {"ID=901;NAME=a,b;CURRENT_VALUE=1;"}},
        {"three rows, lower case",
         "select id, current_value from hvrad_object where id between 901 and 903 order by id", 3, 2,
         {"ID=901;CURRENT_VALUE=1;", "ID=902;CURRENT_VALUE=2;", "ID=903;CURRENT_VALUE=3;"}},
        {"no rows", "SELECT ID FROM HVRAD_OBJECT WHERE ID = 999", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        libenvdb::db_request request(45168, c.statement.c_str());
        EXPECT_EQ(request.get_last_error(), nullptr) << request.get_last_error();
        EXPECT_EQ(request.get_rows_num(), c.rows);
        EXPECT_EQ(request.get_fields_num(), c.fields);
        EXPECT_EQ(rows(request), c.seen);
    }

    // Two columns of one name: the row map keeps the first, every cell is kept.
    libenvdb::db_request twice(45168, "SELECT NAME AS X, CURRENT_VALUE AS X FROM HVRAD_OBJECT WHERE ID = 902");
    ASSERT_EQ(twice.mapselectresults.size(), 1u);
    auto& row = twice.mapselectresults.begin()->second;
    EXPECT_STREQ(row["X"], "plain");
    EXPECT_EQ(row.Size(), 1);
    EXPECT_EQ(twice.selectresults.count("X"), 2u);
    // A name the row lacks is added with no value.
    EXPECT_EQ(row["MISSING"], nullptr);
    EXPECT_EQ(row.Size(), 2);
}

TEST_F(DbClient, WritesAndRefusals) {
    libenvdb::db_request insert(45168, "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME) VALUES (950, 'VIRTUAL', 'new')");
    EXPECT_EQ(insert.get_last_error(), nullptr);
    EXPECT_EQ(insert.get_last_insert_id(), 950);
    EXPECT_EQ(insert.get_rows_num(), -1);

    // The kind is the first word: a value holding "select" leaves an UPDATE an UPDATE.
    libenvdb::db_request update(45168, "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'select me' WHERE ID = 902");
    EXPECT_EQ(update.get_last_error(), nullptr);
    EXPECT_EQ(hvratest::sqlite_exec(managertest::kDatabase, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 902;"),
              "select me\n");

    const struct {
        const char* what;
        int port;
        const char* statement;
        std::string error;
    } refused[] = {
        {"the track manager's port", 45167, "SELECT 1", "db_request::db_request error database service port <45167> "
                                                        "unsupported"},
        {"no statement", 45168, nullptr, "db_request::db_request error query is NULL"},
        {"no kind", 45168, "PRAGMA user_version",
         "db_request::db_request error cannot validate <PRAGMA user_version> as SQL query, nested error is "
         "<db_request::validate_query error query <PRAGMA user_version> is not in recognizable format>"},
        {"a failing SELECT", 45168, "SELECT NOSUCH FROM HVRAD_OBJECT",
         "db_request::db_request error dbmanager answered <DBMG-306> to <SELECT NOSUCH FROM HVRAD_OBJECT>"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        libenvdb::db_request request(c.port, c.statement);
        EXPECT_EQ(std::string(request.get_last_error() ? request.get_last_error() : ""), c.error);
        EXPECT_EQ(request.get_rows_num(), -1);
        EXPECT_EQ(request.get_fields_num(), -1);
    }

    manager.stop();
    libenvdb::db_request unreachable(45168, "SELECT 1");
    EXPECT_STREQ(unreachable.get_last_error(), "db_request::db_request error calling dbmanager_socket_request <308>");
    EXPECT_EQ(unreachable.get_rows_num(), -1);
}

}  // namespace
