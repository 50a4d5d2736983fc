// Configuration lines and the key table: how a line is cut, which key takes
// it, what each key accepts, and that the password never reaches the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "envutil.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

std::vector<std::string> read_all_lines(const std::string& text) {
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> lines;
    while (auto line = config_read_line(file)) lines.push_back(*line);
    fclose(file);
    return lines;
}

TEST(ConfigReadLine, CutsCommentsNewlinesAndLeadingBlanks) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"HVRA_OWNER foo#bar\n", {"HVRA_OWNER foo"}},
        {" \t HVRA_GROUP x \n", {"HVRA_GROUP x "}},
        {"# a comment\n\nHVRA_TMP_DIR /t", {"", "", "HVRA_TMP_DIR /t"}},
        {"   # indented comment\n", {""}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all_lines(c.text), c.lines) << c.text;
}

TEST(ConfigReadLine, LongLineComesInPiecesOf1023) {
    const std::string text = std::string(1023, 'a') + std::string(500, 'b') + "\nnext\n";
    const auto lines = read_all_lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(1023, 'a'));
    EXPECT_EQ(lines[1], std::string(500, 'b'));
    EXPECT_EQ(lines[2], "next");
}

// Every key of the file, with its default and a value it accepts: a misspelt
// key, a key wired to the wrong setting or a wrong default shows up here.
using Setting = std::variant<std::string*, int*>;
struct KeyRow {
    const char* key;
    Setting setting;
    const char* default_value;
    const char* sample;
};

const KeyRow kKeyRows[] = {
    {"HVRA_OWNER", &ghvra_owner, "hvrasrv", "someone"},
    {"HVRA_GROUP", &ghvra_group, "mvxusers", "staff"},
    {"HVRA_LOG_LEVEL", &ghvra_log_level, "1", "3"},
    {"HVRA_PID_FILE", &ghvra_pid_file, "/var/run/hvrad.pid", "/run/x.pid"},
    {"HVRA_TMP_DIR", &ghvra_tmp_dir, "/tmp/hvra_variables", "/tmp/v"},
    {"HVRA_DATABASE_FILE", &ghvra_database_file, "/etc/hvrad/Halvora.db", "/d/a.db"},
    {"HVRA_DATABASE_QEG_FILE", &ghvra_database_qeg_file, "/etc/hvrad/HalvoraQEG.db", "/d/q.db"},
    {"HVRA_DATABASE_TRK_FILE", &ghvra_database_trk_file, "/etc/hvrad/HalvoraTrack.db", "/d/t.db"},
    {"HVRA_WATCHDOG_TIMER", &ghvra_watchdog_timer, "300", "1"},
    {"HVRA_DATABASE_SERVICE_TIMEOUT", &ghvra_database_service_timeout, "5", "9"},
    {"HVRA_DATABASE_CONFIG_TABLE", &ghvra_database_config_table, "HVRA_FSM_CONFIGURATION", "T2"},
    {"HVRA_DATABASE_FIFO", &ghvra_database_fifo, "/tmp/hvra_variables/fifos/hvra_dbmanager.fifo", "/f/1"},
    {"HVRA_DATABASE_QEG_FIFO", &ghvra_database_qeg_fifo, "/tmp/hvra_variables/fifos/hvra_dbmanager_qeg.fifo", "/f/2"},
    {"HVRA_DATABASE_TRK_FIFO", &ghvra_database_trk_fifo, "/tmp/hvra_variables/fifos/hvra_dbmanager_trk.fifo", "/f/3"},
    {"HVRA_DATABASE_SOCKET_FILE", &ghvra_database_socket_file, "/tmp/hvra_variables/sockets/hvra_dbmanager.socket",
     "/s/1"},
    {"HVRA_DATABASE_QEG_SOCKET_FILE", &ghvra_database_qeg_socket_file,
     "/tmp/hvra_variables/sockets/hvra_dbmanager_qeg.socket", "/s/2"},
    {"HVRA_DATABASE_TRK_SOCKET_FILE", &ghvra_database_trk_socket_file,
     "/tmp/hvra_variables/sockets/hvra_dbmanager_trk.socket", "/s/3"},
    {"HVRA_DATABASE_INTERNET_PORT", &ghvra_database_internet_port, "45168", "1025"},
    {"HVRA_DATABASE_QEG_INTERNET_PORT", &ghvra_database_qeg_internet_port, "45169", "2000"},
    {"HVRA_DATABASE_TRK_INTERNET_PORT", &ghvra_database_trk_internet_port, "45167", "3000"},
    {"HVRA_MACHINE_ETHERNET_INTERFACE", &ghvra_machine_ethernet_interface, "eth0", "lo"},
    {"HVRA_CRON_INSTALL_SCRIPT", &ghvra_cron_install_script, "/usr/local/bin/hvracron.sh", "/c.sh"},
    {"HVRA_MAIL_SEND_SCRIPT", &ghvra_mail_send_script, "/usr/local/bin/hvrasendemail.sh", "/m.sh"},
    {"HVRA_DATABASE_TYPE", &ghvra_database_type, "standard", "enterprise"},
    {"HVRA_DATABASE_HOST", &ghvra_database_host, "127.0.0.1", "db.local"},
    {"HVRA_DATABASE_USER", &ghvra_database_user, "hvrasrv", "u"},
    {"HVRA_DATABASE_PASS", &ghvra_database_pass, "bqtem!", "p"},
    {"HVRA_DATABASE_NAME", &ghvra_database_name, "Halvora", "n"},
    {"HVRA_DATABASE_MYSQL_SOCKET_FILE", &ghvra_database_mysql_socket_file, "var/lib/mysql/mysql.sock", "/my.sock"},
    {"HVRA_DATABASE_PORT", &ghvra_database_port, "0", "-7"},
    {"HVRA_DATABASE_FLAGS", &ghvra_database_flags, "0", "12"},
    {"HVRA_SWAP_DATABASE_SCRIPT", &ghvra_swap_database_script, "/usr/local/bin/hvraswapdatabase.sh", "/opt/swap.sh"},
    {"HVRA_SWAP_CONFIGURATION_SCRIPT", &ghvra_swap_configuration_script, "/usr/local/bin/hvraswapconfiguration.sh",
     "/opt/c.sh"},
    {"HVRA_SET_SOURCE_ADDRESS_SCRIPT", &ghvra_set_source_address_script, "/usr/local/bin/hvrasetsourceaddress.sh",
     "/opt/s.sh"},
};

std::string value_of(const Setting& s) {
    if (auto* text = std::get_if<std::string*>(&s)) return **text;
    return std::to_string(*std::get<int*>(s));
}

TEST(ConfKeys, DefaultsAndEveryKeyReachesItsSetting) {
    for (const auto& row : kKeyRows) EXPECT_EQ(value_of(row.setting), row.default_value) << row.key;
    for (const auto& row : kKeyRows) {
        EXPECT_EQ(parse_conf_line(std::string(row.key) + " " + row.sample), ConfLineResult::Set) << row.key;
        EXPECT_EQ(value_of(row.setting), row.sample) << row.key;
    }
}

// The sample file under etc/ names every key with its built-in value.
TEST(ConfKeys, SampleFileNamesEveryKeyWithItsDefault) {
    gverbose = 1;
    const std::string out = capture_stdout([] { parse_conf_file(source_dir() + "/etc/hvrad.conf"); });
    for (const auto& row : kKeyRows) {
        EXPECT_NE(out.find(std::string("[hvrad] ") + row.key), std::string::npos) << row.key;
        EXPECT_EQ(value_of(row.setting), row.default_value) << row.key;
    }
}

TEST(ConfKeys, HowTheValueIsCut) {
    const struct {
        const char* line;
        const std::string* setting;
        const char* value;
    } cases[] = {
        {"HVRA_OWNER hvrasrv", &ghvra_owner, "hvrasrv"},
        {"HVRA_OWNER=alpha", &ghvra_owner, "alpha"},
        {"hvra_owner = beta", &ghvra_owner, "beta"},
        {"HVRA_OWNER\t=\t gamma trailing", &ghvra_owner, "gamma"},
        // The key is matched as a prefix and the value starts right after it.
        {"HVRA_OWNERX value", &ghvra_owner, "X"},
        {"HVRA_OWNER", &ghvra_owner, ""},
        {"HVRA_TMP_DIR /tmp/my dir", &ghvra_tmp_dir, "/tmp/my"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_conf_line(c.line), ConfLineResult::Set) << c.line;
        EXPECT_EQ(*c.setting, c.value) << c.line;
    }
}

TEST(ConfKeys, NumbersInAndOutOfRange) {
    const struct {
        const char* line;
        const int* setting;
        int value;
    } accepted[] = {
        {"HVRA_LOG_LEVEL 0", &ghvra_log_level, 0},
        {"HVRA_WATCHDOG_TIMER 60 seconds", &ghvra_watchdog_timer, 60},
        {"HVRA_DATABASE_INTERNET_PORT 1025", &ghvra_database_internet_port, 1025},
        {"HVRA_DATABASE_PORT -7", &ghvra_database_port, -7},
        {"HVRA_DATABASE_FLAGS=+3", &ghvra_database_flags, 3},
    };
    for (const auto& c : accepted) {
        EXPECT_EQ(parse_conf_line(c.line), ConfLineResult::Set) << c.line;
        EXPECT_EQ(*c.setting, c.value) << c.line;
    }

    const struct {
        const char* line;
        const char* message;
    } refused[] = {
        {"HVRA_LOG_LEVEL 4", "parse_conf_file->error: Invalid HVRA_LOG_LEVEL value '4'"},
        {"HVRA_LOG_LEVEL 2x", "parse_conf_file->error: Invalid HVRA_LOG_LEVEL value '2x'"},
        {"HVRA_LOG_LEVEL x", "parse_conf_file->error: Invalid HVRA_LOG_LEVEL value 'x'"},
        {"HVRA_LOG_LEVEL -1", "parse_conf_file->error: Invalid HVRA_LOG_LEVEL value '-1'"},
        {"HVRA_LOG_LEVEL", "parse_conf_file->error: Invalid HVRA_LOG_LEVEL value ''"},
        {"HVRA_WATCHDOG_TIMER 0", "parse_conf_file->error: Invalid HVRA_WATCHDOG_TIMER value '0'"},
        {"HVRA_DATABASE_SERVICE_TIMEOUT 0", "parse_conf_file->error: Invalid HVRA_DATABASE_SERVICE_TIMEOUT value '0'"},
        {"HVRA_DATABASE_INTERNET_PORT 1024", "parse_conf_file->error: Invalid HVRA_DATABASE_INTERNET_PORT value '1024'"},
        {"HVRA_DATABASE_QEG_INTERNET_PORT 80",
         "parse_conf_file->error: Invalid HVRA_DATABASE_QEG_INTERNET_PORT value '80'"},
        {"HVRA_DATABASE_TRK_INTERNET_PORT 1k",
         "parse_conf_file->error: Invalid HVRA_DATABASE_TRK_INTERNET_PORT value '1k'"},
        {"HVRA_DATABASE_PORT 99999999999999999999",
         "parse_conf_file->error: Invalid HVRA_DATABASE_PORT value '99999999999999999999'"},
        // Fits a long on 64-bit targets but not the int that holds it.
        {"HVRA_DATABASE_FLAGS 4294967296", "parse_conf_file->error: Invalid HVRA_DATABASE_FLAGS value '4294967296'"},
    };
    for (const auto& c : refused) {
        ghvra_log_level = 0;  // the refusal is written all the same
        const int before_port = ghvra_database_port;
        ConfLineResult result {};
        const std::string out = capture_stdout([&] { result = parse_conf_line(c.line); });
        EXPECT_EQ(result, ConfLineResult::BadValue) << c.line;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.line << "\n" << out;
        EXPECT_EQ(ghvra_log_level, 1) << c.line;
        EXPECT_EQ(ghvra_database_port, before_port) << c.line;
    }
}

TEST(ConfKeys, UnknownLinesAreIgnoredSilently) {
    gverbose = 1;
    const std::string owner = ghvra_owner;
    for (const char* line : {"HVRA_OWNR x", "OTHER_PROGRAM_KEY 1", "HVRA", "x HVRA_OWNER y"}) {
        ConfLineResult result {};
        EXPECT_EQ(capture_stdout([&] { result = parse_conf_line(line); }), "") << line;
        EXPECT_EQ(result, ConfLineResult::Ignored) << line;
    }
    EXPECT_EQ(ghvra_owner, owner);
}

TEST(ConfKeys, VerboseEchoNeverShowsThePassword) {
    gverbose = 1;
    const std::string out = capture_stdout([] {
        parse_conf_line("HVRA_DATABASE_PASS s3cr3t-value");
        parse_conf_line("HVRA_DATABASE_USER dbuser");
        parse_conf_line("HVRA_LOG_LEVEL 2");
        parse_conf_line("HVRA_WATCHDOG_TIMER 0042");
        parse_conf_line("HVRA_DATABASE_PORT 33");
    });
    EXPECT_EQ(ghvra_database_pass, "s3cr3t-value");
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
    for (const char* echo : {"[hvrad] HVRA_DATABASE_PASS", "[hvrad] HVRA_DATABASE_USER = 'dbuser'",
                             "[hvrad] HVRA_LOG_LEVEL = 2", "[hvrad] HVRA_WATCHDOG_TIMER = '0042'",
                             "[hvrad] HVRA_DATABASE_PORT = 33"})
        EXPECT_NE(out.find(echo), std::string::npos) << echo << "\n" << out;
}

TEST(ConfFile, LastOccurrenceWinsAndAbsentKeysKeepTheirValue) {
    char path[] = "/tmp/hvra-conf-XXXXXX";
    close(mkstemp(path));
    ghvra_group = "untouched";
    write_file(path, "HVRA_OWNER first\n# HVRA_GROUP commented\nhvra_owner second # trailing\nHVRA_LOG_LEVEL 2\n");
    parse_conf_file(path);
    EXPECT_EQ(ghvra_owner, "second");
    EXPECT_EQ(ghvra_group, "untouched");
    EXPECT_EQ(ghvra_log_level, 2);
    // A reload rewrites only what the file names.
    write_file(path, "HVRA_GROUP g2\n");
    parse_conf_file(path);
    EXPECT_EQ(ghvra_owner, "second");
    EXPECT_EQ(ghvra_group, "g2");
    unlink(path);
}

TEST(CommandLine, PathAndVerbose) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> path;
        int verbose;
    } cases[] = {
        {{"hvrad", "-f", "/etc/hvrad/a.conf"}, "/etc/hvrad/a.conf", 0},
        {{"hvrad", "-v", "-f", "/a"}, "/a", 1},
        {{"hvrad", "-f", "/a", "-f", "/b"}, "/b", 0},
        {{"hvrad", "-f/a"}, "/a", 0},
        {{"hvrad", "-v"}, std::nullopt, 1},
        {{"hvrad"}, std::nullopt, 0},
        {{"hvrad", "-f", "/a", "-f", ""}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        gverbose = 0;
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::optional<std::string> path;
        capture_stderr([&] { path = parse_cmd_line(static_cast<int>(storage.size()), argv.data()); });
        EXPECT_EQ(path, c.path) << testing::PrintToString(c.args);
        EXPECT_EQ(gverbose, c.verbose) << testing::PrintToString(c.args);
    }
}

}  // namespace
