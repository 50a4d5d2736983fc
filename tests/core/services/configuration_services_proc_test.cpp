// The configuration export and its hiding, the login, the session check and
// the messages through the real core and main database manager. The expose
// script is a recording stand-in at its fixed path; the export runs the real
// sqlite3 shell and /bin/mv; the ticker's hiding step is watched through the
// recording proxy.
#include <gtest/gtest.h>

#include <dirent.h>

#include <ctime>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "exposeutil.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"

using namespace coretest;
using hvratest::RecordingProxy;

namespace {

using hvratest::Reply;

Reply ask(std::string_view name, const std::vector<std::string>& params = {}) {
    Reply r;
    r.code = fsmcore_request(ghvra_fsmcommand_socket_file, name, params, &r.params, FSMCORE_WAITTIME);
    return r;
}

// ---- Export ----------------------------------------------------------------------------------

class ConfigurationExposure : public ModelFixture {
protected:
    static constexpr const char* kCalls = "/var/run/hvraexposeconfiguration.calls";
    static constexpr const char* kExit = "/var/run/hvraexposeconfiguration.exit";

    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::install_standin("hvraexposeconfiguration.sh", kExposeScript);
        hvratest::make_dirs("/tmp/hvra_variables/email");
        for (const char* left : {kCalls, kExit, kExposedConfigurationFile}) unlink(left);
        // The working copy the export reads, with a row in a few exported tables.
        hvratest::write_file(kExposeSourceDatabase, hvratest::read_file(hvratest::built("db/main.db")), 0600);
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE) VALUES (5, 'lamp', 'EIBGROUP'), (6, 'it''s', 'LOGIC');"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (5, 6);"
                      "INSERT INTO HVRA_WEB_OBJECT_CATEGORY DEFAULT VALUES;",
                      kExposeSourceDatabase),
                  "");
    }
    static std::string cleanup_rows() {
        return sql("SELECT OBJECT_ID, TYPE, STATUS_ID, SERVANT_PID, CALLER_ID FROM HVRAD_REQUEST;");
    }
    ::testing::AssertionResult core_printed(const std::string& line) {
        if (hvratest::wait_until([&] { return core_.printed(line); })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the core did not print: " << line;
    }
    // Private export folders left behind in /tmp.
    static int export_folders() {
        int n = 0;
        if (DIR* d = opendir("/tmp")) {
            while (const dirent* e = readdir(d))
                if (std::string(e->d_name).rfind("hvraexpose.", 0) == 0) ++n;
            closedir(d);
        }
        return n;
    }
};

TEST_F(ConfigurationExposure, OfferedThenHiddenByTheTickerOnceExpired) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const long before = static_cast<long>(time(nullptr));
    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION), (Reply{0, {"Halvora.db"}}));
    for (const auto table : kExportTables) {
        const std::string query = "SELECT * FROM " + std::string(table) + " ORDER BY 1;";
        EXPECT_EQ(sql(query, kExposedConfigurationFile), sql(query, kExposeSourceDatabase)) << table;
    }
    EXPECT_EQ(hvratest::read_file(kCalls), "</tmp/hvra_variables/email/Halvora.db><EXPOSE><Halvora.db> present\n");
    // The servant removes its private folder as it ends, after its reply.
    EXPECT_TRUE(hvratest::wait_until([] { return export_folders() == 0; }));

    // The clean-up request: no object, no servant, a minute to live.
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "1\n"));
    EXPECT_EQ(cleanup_rows(), "0|RETRIEVECONFIGURATION|100|0|NO-CALLERID\n");
    const long expiry = std::stol(sql("SELECT EXPIREDATETIME FROM HVRAD_REQUEST;"));
    EXPECT_GE(expiry, before + 60);
    EXPECT_LE(expiry, static_cast<long>(time(nullptr)) + 60);

    // Not yet expired: the ticker leaves it.
    RecordingProxy proxy = RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/proxy-record");
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    // The ticker answers before it works: its pass has read the requests
    // before the row expires, or it would end the request too.
    EXPECT_TRUE(core_printed("[hvrad] No expired REQUEST founded"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "1\n"));
    // Expired: hidden, marked, deleted; no process is resumed for it.
    ASSERT_EQ(sql("UPDATE HVRAD_REQUEST SET EXPIREDATETIME = " + std::to_string(before - 1) + ";"), "");
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
    EXPECT_TRUE(hvratest::wait_until([] {
        return hvratest::read_file(kCalls).find("<HIDE><Halvora.db> present\n") != std::string::npos;
    }));
    EXPECT_EQ(proxy.count(fsmreq::UPDATEREQUESTSTATUS), 1u);
    EXPECT_EQ(proxy.count(fsmreq::DELETEEXPIREDREQUESTS), 1u);
    EXPECT_EQ(proxy.count(fsmreq::RESUMEPROCESS), 0u);

    // A hiding script that fails is logged; the ticker goes on.
    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION), (Reply{0, {"Halvora.db"}}));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "1\n"));
    ASSERT_EQ(sql("UPDATE HVRAD_REQUEST SET EXPIREDATETIME = " + std::to_string(before - 1) + ";"), "");
    hvratest::write_file(kExit, "7\n");
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
    EXPECT_TRUE(core_printed("configuration step 3 file exposition failed due to child exit with status=7"));
}

TEST_F(ConfigurationExposure, AFailingStepAnswers25AndLeavesNoCleanupRequest) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const Reply failed{25, {"Invalid-Url"}};

    // Step 1: a working copy that is no database; nothing is moved or exposed.
    hvratest::write_file(kExposeSourceDatabase, "garbage, not SQLite\n", 0600);
    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION), failed);
    EXPECT_TRUE(core_printed("configuration step 1 file exposition failed due to child exit with status="));
    EXPECT_FALSE(hvratest::path_exists(kExposedConfigurationFile));
    EXPECT_FALSE(hvratest::path_exists(kCalls));
    unlink(kExposeSourceDatabase);
    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION), failed);
    EXPECT_FALSE(hvratest::path_exists(kExposeSourceDatabase));

    // Step 2: no folder to move the export into.
    hvratest::write_file(kExposeSourceDatabase, hvratest::read_file(hvratest::built("db/main.db")), 0600);
    ASSERT_EQ(rmdir("/tmp/hvra_variables/email"), 0);
    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION), failed);
    EXPECT_TRUE(core_printed("configuration step 2 file exposition failed due to child exit with status=1"));
    EXPECT_FALSE(hvratest::path_exists(kCalls));

    // Step 3: the expose script fails.
    hvratest::make_dirs("/tmp/hvra_variables/email");
    hvratest::write_file(kExit, "4\n");
    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION), failed);
    EXPECT_TRUE(core_printed("configuration step 3 file exposition failed due to child exit with status=4"));

    EXPECT_EQ(ask(fsmreq::SERVICE_RETRIEVECONFIGURATION, {"x"}), (Reply{11, {"Invalid-Url"}}));
    // Give a stray clean-up request the time to arrive before counting none.
    ASSERT_GE(make_DBManager_local_nonquery("PRAGMA user_version = 4343;\n"), 0);
    ASSERT_TRUE(eventually("PRAGMA user_version;", "4343\n"));
    EXPECT_EQ(cleanup_rows(), "");
    EXPECT_TRUE(hvratest::wait_until([] { return export_folders() == 0; }));
}

// ---- Login, sessions, messages -------------------------------------------------------------

class LoginAndSessions : public ModelFixture {
protected:
    static constexpr const char* kPassword = "Pw-7f3k9";
    void SetUp() override {
        ModelFixture::SetUp();
        // alice: a session in browser 60 (10.0.0.7), trusted at 10.0.0.50;
        // o'brien: a password with a quote; a browser and a logic object with
        // names and MSPs of their own; bob trusted at "10.0.%.1".
        ASSERT_EQ(sql(std::string("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, OPTIONALP) VALUES "
                                  "(50, 'alice', 'USER', '") +
                          kPassword +
                          "', 'trusted_ip=10.0.0.50|startup=0'),"
                          "(51, 'o''brien', 'USER', 'pa''ss', ''),"
                          "(52, 'bob', 'USER', 'b', 'x=1|trusted_ip=10.0.%.1'),"
                          "(60, 'kiosk', 'CLIENTBROWSER', '10.0.0.7', ''),"
                          "(61, 'panel', 'LOGIC', 'logicpass', 'trusted_ip=10.0.0.9');"
                          "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ACTION_VALUE, "
                          "RELATION_WEB_TIPOLOGY) VALUES (50, 60, 'sess-1', 'USER_RELATION'),"
                          "(52, 60, 'sess-9', 'LOGIC_RELATION');"),
                  "");
    }
};

TEST_F(LoginAndSessions, ByTable) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const struct {
        std::string_view name;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {fsmreq::SERVICE_LOGIN, {"alice", kPassword, "10.0.0.1"}, 0},
        {fsmreq::SERVICE_LOGIN, {"alice", "pw-7f3k9", "10.0.0.1"}, 16},
        {fsmreq::SERVICE_LOGIN, {"alice", "x' OR '1'='1", "10.0.0.1"}, 16},
        {fsmreq::SERVICE_LOGIN, {"o'brien", "pa'ss", "NO-VALUE"}, 0},
        {fsmreq::SERVICE_LOGIN, {"o'brien", "pa''ss", "NO-VALUE"}, 16},
        // Only USER objects log in: not a browser with its address, not a logic object.
        {fsmreq::SERVICE_LOGIN, {"kiosk", "10.0.0.7", "10.0.0.7"}, 16},
        {fsmreq::SERVICE_LOGIN, {"panel", "logicpass", "10.0.0.7"}, 16},
        {fsmreq::SERVICE_LOGIN, {"alice", kPassword}, 11},
        {fsmreq::SERVICE_LOGIN, {std::string(300, '\''), std::string(300, '\''), "1"}, 11},
        // Sessions: the user's relation to a browser at the address.
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "sess-1", "10.0.0.7"}, 0},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "sess-2", "10.0.0.7"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "sess-1", "10.0.0.8"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"bob", "sess-1", "10.0.0.7"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"bob", "sess-9", "10.0.0.7"}, 16},  // not a user relation
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "sess-1' OR ''='", "10.0.0.7"}, 16},
        // Trusted addresses: the whole address, "%" and "_" only themselves.
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "none", "10.0.0.50"}, 0},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "none", "10.0.0.5"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "none", "10.0.0.500"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "none", "10.0.0.%"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "none", "10.0.0._0"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "none", "%"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"bob", "none", "10.0.%.1"}, 0},
        {fsmreq::SERVICE_CHECKLOGGED, {"bob", "none", "10.0.9.1"}, 16},
        {fsmreq::SERVICE_CHECKLOGGED, {"panel", "none", "10.0.0.9"}, 16},  // not a user
        {fsmreq::SERVICE_CHECKLOGGED, {"alice", "sess-1"}, 11},
        {fsmreq::SERVICE_RETRIEVEMESSAGES, {"a", "1", "2", "3"}, 0},
        {fsmreq::SERVICE_RETRIEVEMESSAGES, {"a", "1", "2"}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params[0].substr(0, 10) + " " +
                     (c.params.size() > 2 ? c.params[1].substr(0, 10) + " " + c.params[2] : ""));
        EXPECT_EQ(ask(c.name, c.params), (Reply{c.code, {}}));
    }
    // No log line shows a password, although the manager logs its queries.
    ASSERT_TRUE(hvratest::syslog_caught_up());
    ASSERT_TRUE(hvratest::syslog_contains("fsm_servicelogin error too few or too much parameters"));
    for (const auto& line : hvratest::syslog_lines()) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("pa''ss"), std::string::npos) << line;
    }
    EXPECT_FALSE(core_.printed(kPassword));
    EXPECT_TRUE(manager_.printed("O.MSP = '***'"));
    EXPECT_FALSE(manager_.printed(kPassword));
}

TEST_F(LoginAndSessions, AFailedQueryIsNotALogin) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    manager_.stop();
    EXPECT_EQ(ask(fsmreq::SERVICE_CHECKLOGGED, {"alice", "sess-1", "10.0.0.7"}), (Reply{13, {}}));
    // The login writes no reply then: the connection closes unanswered.
    EXPECT_EQ(ask(fsmreq::SERVICE_LOGIN, {"alice", kPassword, "10.0.0.1"}).code, FSMCORE_CLIENT_BADREPLY);
}

}  // namespace
