// The settings readers against a real main database manager: what a stored
// value turns into for each kind of key, the lines that say so, the defaults
// when the manager is down, and the per-reader quirks (Vivaldi firmware, the
// swapper's present-mark, the Tecnoalarm outputs flag, PESS polling reals).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "dbsettings_swapper.h"
#include "dbsettings_timers.h"
#include "main_manager_fixture.h"
#include "settings_engine.h"
#include "sockets.h"
#include "unique_fd.h"

using namespace managertest;
using hvratest::capture_stdout;

namespace {

using Reader = void (*)(const std::string&);

class Settings : public MainManagerFixture {
protected:
    // Replaces every row of `table` named `key` with one row holding `value`
    // (no row for none).
    static void store(const std::string& table, const std::string& key, const std::optional<std::string>& value) {
        ASSERT_EQ(sql("DELETE FROM \"" + table + "\" WHERE NAME = '" + key + "';"), "");
        if (value) {
            ASSERT_EQ(sql("INSERT INTO \"" + table + "\" (NAME, VALUE) VALUES ('" + key + "', '" + *value + "');"),
                      "");
        }
    }
    // Runs a reader and returns its console output.
    static std::string run(Reader reader, const std::string& table = "HVRA_FSM_CONFIGURATION") {
        return capture_stdout([&] { reader(table); });
    }
};

std::string str(int n) { return std::to_string(n); }
std::string str(double d) { return std::to_string(d); }

// Every key of every reader, with the manager down: each ends with a value in
// force that is the variable's process-start value (the one documented
// exception being the Tutondo encoding) and one failure line that names the
// reader and the key; the log level is left alone.
TEST_F(Settings, ManagerDownGivesEveryDefaultWithItsFailureLine) {
    using dbsettings::Key;
    std::vector<const dbsettings::Reader*> readers;
    for (auto* r : dbsettings::core_settings_readers()) readers.push_back(r);
    for (auto* r : dbsettings::gateway_settings_readers()) readers.push_back(r);

    // The values every variable holds before any reader ran.
    std::vector<std::string> built_in;
    const auto shown = [](const Key& key) {
        return std::visit([](auto* target) {
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(target)>, std::string>)
                return *target;
            else
                return std::to_string(*target);
        }, key.target);
    };
    for (auto* r : readers)
        for (const Key& key : r->keys) built_in.push_back(shown(key));
    // Scribble over them, so that only a default the reader takes can restore them.
    for (auto* r : readers)
        for (const Key& key : r->keys)
            std::visit([](auto* target) {
                if constexpr (std::is_same_v<std::remove_pointer_t<decltype(target)>, std::string>)
                    *target = "scribbled";
                else
                    *target = 77;
            }, key.target);

    size_t i = 0;
    for (auto* r : readers) {
        const std::string out = capture_stdout([&] { dbsettings::read_settings(*r, "HVRA_FSM_CONFIGURATION"); });
        for (const Key& key : r->keys) {
            SCOPED_TRACE(std::string(r->name) + " " + key.name);
            const bool tutondo_encoding = std::string(key.name) == "HVRA_TUTONDOMUTEENCODE_MRRD";
            EXPECT_EQ(shown(key), tutondo_encoding ? "RD561" : built_in[i]);
            const std::string written = key.quoted_key ? "'" + std::string(key.name) + "'" : key.name;
            EXPECT_NE(out.find(std::string(r->name) + "->error: make_DBManager_local_query failed for " + written +
                               ", using default value "),
                      std::string::npos);
            ++i;
        }
        EXPECT_EQ(ghvra_log_level, 3);
    }
    EXPECT_EQ(ghvra_tutondomuteencode_mrrd, "RD561") << "the built-in MR6005/9005 gives way to the default";
    EXPECT_EQ(ghvra_vivaldi_prevcmd_cdtrack, 1);
    EXPECT_EQ(ghvra_vivaldi_nextcmd_cdtrack, 2);
    EXPECT_EQ(ghvra_sqliteswapper_periodicswap_flag_defined, 0);
}

// How the default shows in the failure line differs per reader and kind.
TEST_F(Settings, ManagerDownLineForms) {
    const std::string core = run(parse_fsmconf_table);
    EXPECT_NE(core.find(error_line("parse_fsmconf_table->error: make_DBManager_local_query failed for "
                                   "HVRA_FSMCOMMAND_SOCKET_FILE, using default value "
                                   "'/tmp/hvra_variables/sockets/hvra_fsmcore.socket'")),
              std::string::npos)
        << core;
    EXPECT_NE(core.find(warning_line("parse_fsmconf_table->error: make_DBManager_local_query failed for "
                                     "HVRA_ABBMACCONF_TABLE, using default value 'HVRA_ABBMAC_CONFIGURATION'")),
              std::string::npos)
        << core;
    EXPECT_NE(core.find(error_line("parse_fsmconf_table->error: make_DBManager_local_query failed for "
                                   "HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION, using default value '1.8'")),
              std::string::npos)
        << core;
    const std::string ibs = run(parse_ibsconf_table);
    EXPECT_NE(ibs.find(error_line("parse_ibsconf_table->error: make_DBManager_local_query failed for "
                                  "HVRA_IBSCOMMAND_SOCKET_FILE, using default value "
                                  "/tmp/hvra_variables/sockets/hvra_ibsgateway.socket")),
              std::string::npos)
        << ibs;
    const std::string dom = run(parse_technolifedomconf_table);
    EXPECT_NE(dom.find(error_line("parse_technolifedomconf_table->error: make_DBManager_local_query failed for "
                                  "HVRA_TECHNOLIFEdomLISTENERS_TIMEOUT, using default value '5'")),
              std::string::npos)
        << dom;
    const std::string pess = run(parse_pessconf_table);
    EXPECT_NE(pess.find(error_line("parse_pessconf_table->error: make_DBManager_local_query failed for "
                                   "'HVRA_PESSPOLLING_INPUT_TIMEOUT', using default value 1.000000")),
              std::string::npos)
        << pess;
    const std::string tecnout = run(parse_tecnoutconf_table);
    EXPECT_NE(tecnout.find(warning_line("parse_tecnoutconf_table->error: make_DBManager_local_query failed for "
                                        "HVRA_TECNOUTOUTPUTS_ENABLE_FLAG, using default value 0")),
              std::string::npos)
        << tecnout;
}

// One stored value at a time, per kind of key: what the variable holds after
// the reader, the line that says so, and whether the log level dropped to 1.
TEST_F(Settings, StoredValuesPerKind) {
    start_manager();
    struct Case {
        Reader reader;
        const char* key;
        std::optional<std::string> stored;
        std::function<std::string()> held;
        std::string want;
        std::string line;  // the whole console line expected
        bool lowers_level = false;  // only a whole number that fails its check sets the level to 1
    };
    const auto socket = [] { return ghvra_fsmcommand_socket_file; };
    const auto service = [] { return str(ghvra_fsmcore_service_timeout); };
    const std::string short_invalid = "parse_fsmconf_table->error: Invalid HVRA_FSMCORE_SERVICE_TIMEOUT value ";
    const std::vector<Case> cases = {
        // Numbers: range, characters after the number, quotes, empty, overflow.
        {parse_fsmconf_table, "HVRA_FSMCORE_SERVICE_TIMEOUT", "3599", service, "3599",
         verbose_line("[hvrad] HVRA_FSMCORE_SERVICE_TIMEOUT = 3599")},
        {parse_fsmconf_table, "HVRA_FSMCORE_SERVICE_TIMEOUT", "3600", service, "5", error_line(short_invalid + "'3600'"), true},
        {parse_fsmconf_table, "HVRA_FSMCORE_SERVICE_TIMEOUT", "30 seconds", service, "30",
         verbose_line("[hvrad] HVRA_FSMCORE_SERVICE_TIMEOUT = 30")},
        {parse_fsmconf_table, "HVRA_FSMCORE_SERVICE_TIMEOUT", "30s", service, "5", error_line(short_invalid + "'30s'"), true},
        {parse_fsmconf_table, "HVRA_FSMCORE_SERVICE_TIMEOUT", "''45''", service, "45",
         verbose_line("[hvrad] HVRA_FSMCORE_SERVICE_TIMEOUT = 45")},
        {parse_fsmconf_table, "HVRA_FSMCORE_SERVICE_TIMEOUT", "", service, "5", error_line(short_invalid + "''"), true},
        {parse_fsmconf_table, "HVRA_FSMCORE_LOGTABLE_RECORD_LIMIT", "4294967297",
         [] { return str(ghvra_fsmcore_logtable_record_limit); }, "25000",
         error_line("parse_fsmconf_table->error: Invalid HVRA_FSMCORE_LOGTABLE_RECORD_LIMIT value '4294967297'"), true},
        {parse_fsmconf_table, "HVRA_FSMCHILD_TO_KILL_TIMEOUT", "-5", [] { return str(ghvra_fsmchild_to_kill_timeout); },
         "-5", verbose_line("[hvrad] HVRA_FSMCHILD_TO_KILL_TIMEOUT = -5")},
        {parse_fsmconf_table, "HVRA_FSMCHILD_TO_KILL_TIMEOUT", "0", [] { return str(ghvra_fsmchild_to_kill_timeout); },
         "30", error_line("parse_fsmconf_table->error: Invalid HVRA_FSMCHILD_TO_KILL_TIMEOUT value '0'"), true},
        {parse_fsmconf_table, "HVRA_FSMCORE_REMOTING_ENABLEFLAG", "2",
         [] { return str(ghvra_fsmcore_remoting_enableflag); }, "0",
         error_line("parse_fsmconf_table->error: Invalid HVRA_FSMCORE_REMOTING_ENABLEFLAG value '2'"), true},
        {parse_eibdconf_table, "HVRA_EIBDNOTIFY_INTERNET_PORT", "1024", [] { return str(ghvra_eibdnotify_internet_port); },
         "45221",
         error_line("parse_eibdconf_table->error: Invalid HVRA_EIBDNOTIFY_INTERNET_PORT value '1024', using default "
                    "value 45221"), true},
        {parse_eibdconf_table, "HVRA_EIBDNOTIFY_INTERNET_PORT", "1025", [] { return str(ghvra_eibdnotify_internet_port); },
         "1025", verbose_line("[hvrad] HVRA_EIBDNOTIFY_INTERNET_PORT = 1025")},
        {parse_tecnoutconf_table, "HVRA_TECNOUTLOOP_TIMEOUT", "10000", [] { return str(ghvra_tecnoutloop_timeout); },
         "10000", verbose_line("[hvrad] HVRA_TECNOUTLOOP_TIMEOUT = 10000")},
        {parse_schedulemanagerconf_table, "HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_USEC", "0",
         [] { return str(ghvra_schedulemanagerloop_timeout_usec); }, "0",
         verbose_line("[hvrad] HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_USEC = 0")},
        {parse_schedulemanagerconf_table, "HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_USEC", "-1",
         [] { return str(ghvra_schedulemanagerloop_timeout_usec); }, "0",
         error_line("parse_schedulemanagerconf_table->error: Invalid 'HVRA_SCHEDULEMANAGERLOOP_TIMEOUT_USEC' value "
                    "'-1', using default value 0"), true},
        {parse_vivaldiconf_table, "HVRA_VIVALDILOOP_TIMEOUT", "0", [] { return str(ghvra_vivaldiloop_timeout); },
         "500000", verbose_line("[hvrad] HVRA_VIVALDILOOP_TIMEOUT = 500000"), true},
        {parse_eibdbusmonitorconf_table, "HVRA_EIBDBUSMONITORLISTENERS_TIMEOUT", "10",
         [] { return str(ghvra_eibdbusmonitorlisteners_timeout); }, "10",
         verbose_line("[hvrad] HVRA_EIBDBUSMONITORLISTENERS_TIMEOUT = 10")},
        {parse_technolifedomconf_table, "HVRA_TECHNOLIFEdomCOMMAND_INTERNET_PORT", std::nullopt,
         [] { return str(ghvra_technolifedomcommand_internet_port); }, "45222",
         warning_line("HVRA_TECHNOLIFEdomCOMMAND_INTERNET_PORT value not present on configuration table, using "
                      "default value '45222'")},
        // Texts: cut at the first blank or quote, quotes skipped, empty kept,
        // a comma (escaped on the wire) kept.
        {parse_fsmconf_table, "HVRA_FSMCOMMAND_SOCKET_FILE", "/tmp/a b", socket, "/tmp/a",
         verbose_line("[hvrad] HVRA_FSMCOMMAND_SOCKET_FILE = '/tmp/a'")},
        {parse_fsmconf_table, "HVRA_FSMCOMMAND_SOCKET_FILE", "''/tmp/q''", socket, "/tmp/q",
         verbose_line("[hvrad] HVRA_FSMCOMMAND_SOCKET_FILE = '/tmp/q'")},
        {parse_fsmconf_table, "HVRA_FSMCOMMAND_SOCKET_FILE", "", socket, "",
         verbose_line("[hvrad] HVRA_FSMCOMMAND_SOCKET_FILE = ''")},
        {parse_fsmconf_table, "HVRA_FSMCOMMAND_SOCKET_FILE", "/tmp/a,b", socket, "/tmp/a,b",
         verbose_line("[hvrad] HVRA_FSMCOMMAND_SOCKET_FILE = '/tmp/a,b'")},
        {parse_fsmconf_table, "HVRA_ABBMACCONF_TABLE", std::nullopt, [] { return ghvra_abbmacconf_table; },
         "HVRA_ABBMAC_CONFIGURATION",
         warning_line("HVRA_ABBMACCONF_TABLE value not present on configuration table, using default value "
                      "'HVRA_ABBMAC_CONFIGURATION'")},
        {parse_tecnoutconf_table, "HVRA_TECNOUTPROGRAMS_VIEW_NAME", std::nullopt,
         [] { return ghvra_tecnoutprograms_view_name; }, "HVRA_TECNOUTGATEWAY_TECNOUTPROGRAMS",
         error_line("HVRA_TECNOUTPROGRAMS_VIEW_NAME value not present on configuration table, using default value "
                    "HVRA_TECNOUTGATEWAY_TECNOUTPROGRAMS")},
        {parse_tutondoconf_table, "HVRA_TUTONDOMUTEENCODE_MRRD", "MR6005/9005",
         [] { return ghvra_tutondomuteencode_mrrd; }, "MR6005/9005",
         verbose_line("[hvrad] HVRA_TUTONDOMUTEENCODE_MRRD = 'MR6005/9005'")},
        // PESS polling times are reals; an invalid one leaves the log level alone.
        {parse_pessconf_table, "HVRA_PESSPOLLING_INPUT_TIMEOUT", "0.5",
         [] { return str(ghvra_pesspolling_input_timeout); }, str(0.5),
         verbose_line("[hvrad] HVRA_PESSPOLLING_INPUT_TIMEOUT = '0.500000'")},
        {parse_pessconf_table, "HVRA_PESSPOLLING_INPUT_TIMEOUT", "0",
         [] { return str(ghvra_pesspolling_input_timeout); }, str(1.0),
         error_line("parse_pessconf_table->error: Invalid 'HVRA_PESSPOLLING_INPUT_TIMEOUT' value '0', using default "
                    "value 1.000000")},
        {parse_pessconf_table, "HVRA_PESSPOLLING_OUTPUT_TIMEOUT", "fast",
         [] { return str(ghvra_pesspolling_output_timeout); }, str(1.0),
         error_line("parse_pessconf_table->error: Invalid 'HVRA_PESSPOLLING_OUTPUT_TIMEOUT' value 'fast', using "
                    "default value 1.000000")},
        {parse_pessconf_table, "HVRA_PESSPOLLING_GLOBAL_TIMEOUT", std::nullopt,
         [] { return str(ghvra_pesspolling_global_timeout); }, str(1.0),
         error_line("HVRA_PESSPOLLING_GLOBAL_TIMEOUT value not present on configuration table, using default value "
                    "1.000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " stored as " + c.stored.value_or("(no row)"));
        store("HVRA_FSM_CONFIGURATION", c.key, c.stored);
        ghvra_log_level = 3;
        const std::string out = run(c.reader);
        EXPECT_EQ(c.held(), c.want);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(ghvra_log_level, c.lowers_level ? 1 : 3);
        store("HVRA_FSM_CONFIGURATION", c.key, std::nullopt);
    }
}

TEST_F(Settings, VivaldiFirmwareSetsTheTrackCodes) {
    start_manager();
    struct Case {
        std::optional<std::string> stored;
        std::string version;
        int prev, next;
        std::string line;
    };
    const Case cases[] = {
        {"1.9", "1.9", 101, 102, verbose_line("[hvrad] HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION = '1.9'")},
        {"1.8", "1.8", 1, 2, verbose_line("[hvrad] HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION = '1.8'")},
        {"2.0", "1.8", 1, 2,
         warning_line("HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION value '2.0' unsupported, using default value '1.8'")},
        {std::nullopt, "1.8", 1, 2,
         warning_line("HVRA_VIVALDI_CENTRAL_FIRMWARE_VERSION value not present on configuration table, using default "
                      "value '1.8'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(no row)"));
        // Start from the codes of the other firmware, so that each case must set them.
        ghvra_vivaldi_prevcmd_cdtrack = c.prev == 1 ? 101 : 1;
        ghvra_vivaldi_nextcmd_cdtrack = c.next == 2 ? 102 : 2;
        store("HVRA_WEB_CONFIGURATION", "vivaldi_central_firmware_version", c.stored);
        const std::string out = run(parse_fsmconf_table);
        EXPECT_EQ(ghvra_vivaldi_central_firmware_version, c.version);
        EXPECT_EQ(ghvra_vivaldi_prevcmd_cdtrack, c.prev);
        EXPECT_EQ(ghvra_vivaldi_nextcmd_cdtrack, c.next);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

// The swapper marks whether its flag row gave a valid value; the Tecnoalarm
// outputs flag is held as text and as number, and a bad one resets both; the
// Bentel zone-exclusion key is logged twice over.
TEST_F(Settings, QuirksOfSingleKeys) {
    start_manager();
    struct Swap {
        std::optional<std::string> stored;
        int defined;
    };
    for (const Swap& c : {Swap{std::nullopt, 0}, Swap{"1", 1}, Swap{"0", 1}, Swap{"x", 0}}) {
        SCOPED_TRACE(c.stored.value_or("(no row)"));
        ghvra_sqliteswapper_periodicswap_flag_defined = 1 - c.defined;
        store(HVRA_SQLITESWAPPER_CONFIGURATION, "HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG", c.stored);
        run(parse_sqliteswapperconf_table, HVRA_SQLITESWAPPER_CONFIGURATION);
        EXPECT_EQ(ghvra_sqliteswapper_periodicswap_flag_defined, c.defined);
    }

    struct Flag {
        std::optional<std::string> stored;
        std::string text;
        int number;
        std::string line;
    };
    const Flag flags[] = {
        {"1", "1", 1, verbose_line("[hvrad] HVRA_TECNOUTOUTPUTS_ENABLE_FLAG_NUM = 1")},
        {"2", "0", 0,
         error_line("parse_tecnoutconf_table->error: Invalid HVRA_TECNOUTOUTPUTS_ENABLE_FLAG value '2', using default "
                    "value 0")},
        {std::nullopt, "0", 0,
         warning_line("HVRA_TECNOUTOUTPUTS_ENABLE_FLAG value not present on configuration table, using default value "
                      "0")},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE(c.stored.value_or("(no row)"));
        ghvra_log_level = 3;
        ghvra_tecnoutoutputs_enable_flag = "9";
        ghvra_tecnoutoutputs_enable_flag_num = 9;
        store("HVRA_FSM_CONFIGURATION", "HVRA_TECNOUTOUTPUTS_ENABLE_FLAG", c.stored);
        const std::string out = run(parse_tecnoutconf_table);
        EXPECT_EQ(ghvra_tecnoutoutputs_enable_flag, c.text);
        EXPECT_EQ(ghvra_tecnoutoutputs_enable_flag_num, c.number);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

// A manager stand-in that answers every query with one reply: a status that
// says rows follow, and no row that can be read.
class UnreadableRowsManager {
public:
    UnreadableRowsManager()
        : listener_(make_local_socket(ghvra_database_socket_file, 64)), thread_([this] { serve(); }) {}
    ~UnreadableRowsManager() {
        stop_ = true;
        thread_.join();
    }
    bool listening() const { return listener_.valid(); }

private:
    void serve() {
        const std::string body = "Response: DBMG-000\nNextRows: 1\n\n";
        const std::string reply = "Response payload length: " + std::to_string(body.size()) + "\n" + body;
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            UniqueFd client(accept(listener_.get(), nullptr, nullptr));
            char query[2048];
            if (recv(client.get(), query, sizeof query, 0) <= 0) continue;
            send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
    UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Rows that cannot be read say nothing about the value: the key takes its
// default with the failure line, as when the manager is down, rather than
// becoming an empty text (or, for a number, an invalid one that lowers the
// log level).
TEST_F(Settings, UnreadableRowsGiveTheDefaultWithTheFailureLine) {
    UnreadableRowsManager fake;
    ASSERT_TRUE(fake.listening());
    ghvra_martinlisteners_timeout = 77;
    ghvra_martincommand_socket_file = "scribbled";
    const std::string out = run(parse_martinconf_table);
    EXPECT_EQ(ghvra_martinlisteners_timeout, 5);
    EXPECT_EQ(ghvra_martincommand_socket_file, "/tmp/hvra_variables/sockets/hvra_martingateway.socket");
    EXPECT_EQ(ghvra_log_level, 3);
    for (const char* line :
         {"parse_martinconf_table->error: make_DBManager_local_query failed for HVRA_MARTINLISTENERS_TIMEOUT, using "
          "default value 5",
          "parse_martinconf_table->error: make_DBManager_local_query failed for HVRA_MARTINCOMMAND_SOCKET_FILE, using "
          "default value /tmp/hvra_variables/sockets/hvra_martingateway.socket"})
        EXPECT_NE(out.find(error_line(line)), std::string::npos) << out;
}

// The table name is a setting: it names one table however it is spelled, and
// a name that tries to add SQL only names a table that does not exist.
TEST_F(Settings, TableNameIsQuotedAsOneIdentifier) {
    start_manager();
    ASSERT_EQ(sql("CREATE TABLE \"my \"\"odd\"\" settings\" (NAME TEXT, VALUE TEXT, SECTION_ID INTEGER);"
                  "INSERT INTO \"my \"\"odd\"\" settings\" VALUES ('HVRA_FSMCOREKEEPALIVE_TIMER', '4', NULL);"
                  "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCOREKEEPALIVE_TIMER', '8');"),
              "");
    run(parse_fsmcorekeepaliveconf_table, "my \"odd\" settings");
    EXPECT_EQ(ghvra_fsmcorekeepalive_timer, 4);

    const std::string out = run(parse_fsmcorekeepaliveconf_table,
                                "HVRA_FSM_CONFIGURATION D WHERE D.NAME = 'HVRA_FSMCOREKEEPALIVE_TIMER'; --");
    EXPECT_EQ(ghvra_fsmcorekeepalive_timer, 1);
    EXPECT_NE(out.find("HVRA_FSMCOREKEEPALIVE_TIMER value not present on configuration table, using default value 1"),
              std::string::npos)
        << out;
}

}  // namespace
