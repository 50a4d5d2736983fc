// The EIB gateway's settings reader (its key table lives with the gateway)
// against a real main manager: defaults with the manager down, a value that
// fails its check, and the first of two rows with one name.
#include <gtest/gtest.h>

#include <string>

#include "dbsettings_eib.h"
#include "EIBGatewayutil.h"
#include "main_manager_fixture.h"

using namespace managertest;
using hvratest::capture_stdout;

namespace {

// Runs the settings reader in the test's own process and checks two results: the ghvra_ globals it
// fills and the lines it prints. Those globals are shared state, so a test sets the ones it
// depends on before calling run() and reads them afterwards. The manager is up only where a test
// calls start_manager(), and rows must be inserted before run() for the reader to find them.
class EibSettings : public MainManagerFixture {
protected:
    static std::string run() { return capture_stdout([] { parse_eibconf_table("HVRA_FSM_CONFIGURATION"); }); }
};

TEST_F(EibSettings, ManagerDownGivesEveryDefault) {
    // None of these values is a default, so the checks after the call pass only if the reader
    // really wrote each global.
    ghvra_eiblisteners_timeout = 77;
    ghvra_eibcommand_socket_file = "scribbled";
    ghvra_eibcommand_internet_port = 77;
    ghvra_eibnotify_internet_port = 77;
    ghvra_eibgroups_view_name = "scribbled";
    const std::string out = run();
    EXPECT_EQ(ghvra_eiblisteners_timeout, 5);
    EXPECT_EQ(ghvra_eibcommand_socket_file, "/tmp/hvra_variables/sockets/hvra_eibgateway.socket");
    EXPECT_EQ(ghvra_eibcommand_internet_port, 45200);
    EXPECT_EQ(ghvra_eibnotify_internet_port, 45201);
    EXPECT_EQ(ghvra_eibgroups_view_name, "HVRA_EIBGATEWAY_EIBGROUPS");
    // The pattern stops before the value, so one text fits all five keys; a failed query for one
    // key must not end the reading of the rest.
    for (const char* key : {"HVRA_EIBLISTENERS_TIMEOUT", "HVRA_EIBCOMMAND_SOCKET_FILE", "HVRA_EIBCOMMAND_INTERNET_PORT",
                            "HVRA_EIBNOTIFY_INTERNET_PORT", "HVRA_EIBGROUPS_VIEW_NAME"})
        EXPECT_NE(out.find(std::string("parse_eibconf_table->error: make_DBManager_local_query failed for ") + key +
                           ", using default value "),
                  std::string::npos)
            << key;
    EXPECT_NE(out.find(error_line("parse_eibconf_table->error: make_DBManager_local_query failed for "
                                  "HVRA_EIBCOMMAND_SOCKET_FILE, using default value "
                                  "/tmp/hvra_variables/sockets/hvra_eibgateway.socket")),
              std::string::npos)
        << out;
}

TEST_F(EibSettings, StoredValues) {
    start_manager();
    // 1024 and 1025 sit on either side of the port check's lower limit: the first is refused, the
    // second kept.
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_EIBCOMMAND_INTERNET_PORT', '1024'), "
                  "('HVRA_EIBNOTIFY_INTERNET_PORT', '1025'), ('HVRA_EIBLISTENERS_TIMEOUT', '7'), "
                  "('HVRA_EIBLISTENERS_TIMEOUT', '9'), ('HVRA_EIBGROUPS_VIEW_NAME', ''), "
                  "('HVRA_EIBGROUPS_VIEW_NAME', 'SECOND');"),
              "");
    // Starting at 3 makes the drop to 1 checked below visible.
    ghvra_log_level = 3;
    const std::string out = run();
    EXPECT_EQ(ghvra_eibcommand_internet_port, 45200);
    EXPECT_NE(out.find(error_line("parse_eibconf_table->error: Invalid HVRA_EIBCOMMAND_INTERNET_PORT value '1024', "
                                  "using default value 45200")),
              std::string::npos)
        << out;
    EXPECT_EQ(ghvra_log_level, 1) << "a number that fails its check lowers the log level";
    EXPECT_EQ(ghvra_eibnotify_internet_port, 1025);
    EXPECT_NE(out.find(verbose_line("[hvrad] HVRA_EIBNOTIFY_INTERNET_PORT = 1025")), std::string::npos);
    // Of the rows 7 and 9 the first inserted wins.
    EXPECT_EQ(ghvra_eiblisteners_timeout, 7);
    EXPECT_EQ(ghvra_eibgroups_view_name, "") << "an empty first row is the value, not a way to the second";
}

}  // namespace
