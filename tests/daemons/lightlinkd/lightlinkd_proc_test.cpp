// lightlinkd's start, run as the core runs it: the flags, the installation
// mode, refused starts, the syslog level from the command line and from
// EXTRA, the runner's settings as the configuration report shows them, the
// protocol the link is made with, the status objects written at start, and
// the lists' order with the addresses elements inherit.
#include <sys/wait.h>

#include "lightlinkd_daemon_kit.h"

namespace {

using namespace lightlinkd_test;

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Whether a syslog message from entry `from` on holds `fragment`.
bool logged(const std::string& fragment, size_t from = 0) {
    EXPECT_TRUE(hvratest::syslog_caught_up());
    const auto entries = hvratest::syslog_entries();
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].message.find(fragment) != std::string::npos) return true;
    return false;
}

class LightlinkdStart : public Daemon {};

TEST_F(LightlinkdStart, FlagsInstallationAndRefusedStarts) {
    ASSERT_NO_FATAL_FAILURE(seed("TIMER=500"));
    const std::string program = hvratest::built("daemons/lightlinkd/lightlinkd");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        int status;
    } cases[] = {
        {"name and version", {"-n", "-v"}, "Vivaldi Freenet Daemon RLX\n1.1.0\n", 0},
        {"flags in one group, any case", {"-VN"}, "Vivaldi Freenet Daemon RLX\n1.1.0\n", 0},
        {"help", {"-h", "--id", "600", "--loop"}, "Program to Work as Daemon on VivaldiFreenet's Devices\n", 0},
        {"install without an id", {"--install"}, "", 0},
        {"install with id 0", {"--install", "--id", "0"}, "ID1: 0 \n", 0},
        {"no loop key", {"--id", "600"}, "-1, -1\n", 255},
        {"no id value", {"--loop", "--id"}, "-1, -1\n", 255},
        {"no runner row", runner_argv("999"), "-1, -1\n", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.args);
        EXPECT_EQ(exit_status(daemon.wait()), c.status);
        EXPECT_EQ(daemon.output(), c.output);
    }
    // Nothing above wrote to the database.
    EXPECT_EQ(value_of(601), "5");
    EXPECT_EQ(hvratest::sqlite_exec(managertest::kDatabase, "SELECT MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = 600"),
              "|TIMER=500\n");

    start({"--INSTALL", "--Id", "600"});
    EXPECT_EQ(exit_status(daemon.wait()), 0);
    EXPECT_EQ(daemon.output(), "ID1: 600 \nID2: 600 \n");
    EXPECT_EQ(hvratest::sqlite_exec(managertest::kDatabase, "SELECT MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = 600"),
              program + "|TIMER=500|interpreter='c'\n");
}

TEST_F(LightlinkdStart, SettingsLevelsAndProtocol) {
    // A ready line and, where the level shows it, the poller's first line
    // come after everything the start logs.
    const std::string kPolled = "Quering INFOs from Device 05";
    struct Case {
        const char* name;
        std::string optionalp;
        std::vector<std::string> extra_args;
        std::vector<std::string> lines;   // logged
        std::vector<std::string> absent;  // not logged
    } cases[] = {
        {"loglevel 9 keeps notice", "TIMER=500", {"--loglevel", "9"},
         {"Started Module \"Vivaldi Freenet Daemon RLX\", Version: 1.1.0"},
         {"Script Runners configuration:", "CurrentChild ID = 620"}},
        {"loglevel 7 shows debug lines", "TIMER=500", {"--LogLevel", "7"},
         {kPolled, "Script Runners configuration:", "Configuring Slave Parameters configuration:", "TIMER = 500",
          "calling VivaldiFreeNET::FreeNET::FreeNET(000003)"},
         {}},
        {"keys in lower case, quoted values", "timer=250|ttyport='/dev/ttyS1'|serial_mode=1", {"--loglevel", "6"},
         {kPolled, "Parametro PollingTimemS:                 250", "Parametro Parameter_TTY_Port:            /dev/ttyS1",
          "Parametro Parameter_TTY_485:             Enabled", "Parametro Parameter_ProtocolVersion:     MK2"},
         {"Configuring Slave Parameters configuration:", "timer = 250"}},
        {"EXTRA's sub-options", "EXTRA='RTSMODE=2 MASTERID=7 LOGLEVEL=7'", {},
         {kPolled, "Parametro Parameter_TTY_485_RTSMode:     1", "Parametro Parameter_MasterAddress:       7",
          "Configuring Slave Parameters configuration:"},
         {}},
        {"PROTOCOL as a key", "protocol=mk2|EXTRA='LOGLEVEL=7'", {},
         {kPolled, "Parametro Parameter_ProtocolVersion:     MK2", "calling VivaldiFreeNET::FreeNET::FreeNET(000002)"},
         {"FreeNET::FreeNET(000003)"}},
        {"PROTOCOL inside EXTRA", "EXTRA='PROTOCOL=MK3 LOGLEVEL=7'", {},
         {kPolled, "Parametro Parameter_ProtocolVersion:     MK3", "calling VivaldiFreeNET::FreeNET::FreeNET(000003)"},
         {"FreeNET::FreeNET(000002)"}},
    };
    ASSERT_NO_FATAL_FAILURE(seed(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(managertest::sql("UPDATE HVRAD_OBJECT SET OPTIONALP = " + quoted(c.optionalp) + " WHERE ID = 600;"),
                  "");
        ASSERT_TRUE(hvratest::syslog_caught_up());
        const size_t from = hvratest::syslog_entries().size();
        std::vector<std::string> args = runner_argv();
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        start(args);
        ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
        EXPECT_EQ(daemon.output(), "0, " + std::to_string(port()) + "\n");
        EXPECT_GT(port(), 0);
        if (c.lines.front() == kPolled) {
            EXPECT_TRUE(hvratest::wait_until([&] { return logged(kPolled, from); }));
        }
        for (const auto& line : c.lines) EXPECT_TRUE(logged(line, from)) << line;
        for (const auto& line : c.absent) EXPECT_FALSE(logged(line, from)) << line;
        daemon.stop();
    }
}

TEST_F(LightlinkdStart, StatusObjectsListsAndCommandPort) {
    // A second device B (640, address 6) related after A (610): B's
    // elements inherit 6, or keep an address of their own.
    ASSERT_NO_FATAL_FAILURE(seed(
        "EXTRA='LOGLEVEL=7'",
        "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, MSP, CURRENT_VALUE) VALUES "
        "(640, 'VIRTUAL', 'hall', 'zone B', '6', ''), (641, 'VIRTUAL', 'v', '', '0', ' \"35\" '),"
        "(642, 'VIRTUAL', 'c', '', '9', '');"
        "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
        "(600, 640, '', 'FREENET_RUNNER_DEVICE_RELATION'),"
        "(640, 641, 'TAG_COMPLEX_ELEMENT=volume', 'FREENET_DEVICE_CHILD_RELATION'),"
        "(640, 642, 'TAG_COMPLEX_ELEMENT=channel', 'FREENET_DEVICE_CHILD_RELATION');"));
    std::vector<std::string> args = runner_argv();
    args.insert(args.end(), {"--gtwport", "45310"});
    start(args);
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    EXPECT_EQ(daemon.output(), "0, 45310\n");
    EXPECT_EQ(value_of(601), "0");
    EXPECT_EQ(value_of(602), "1");
    EXPECT_EQ(value_of(603), "5") << "neither status object";

    ASSERT_TRUE(hvratest::syslog_caught_up());
    EXPECT_TRUE(logged("WHERE R.PARENTOBJ_ID IN (640, 610) AND R.RELATION_WEB_TIPOLOGY = "
                       "'FREENET_DEVICE_CHILD_RELATION'"));
    // The report's debug lines without their entry addresses, in order.
    std::vector<std::string> devices, elements;
    for (const auto& e : hvratest::syslog_entries()) {
        const size_t at = e.message.find("= ");
        if (at == std::string::npos || !e.message.starts_with("0x")) continue;
        (e.message.find("=>") == std::string::npos ? devices : elements).push_back(e.message.substr(at + 2));
    }
    EXPECT_EQ(devices, (std::vector<std::string>{"640, 6,  hall,  zone B", "610, 5,  kitchen,  zone"}));
    ASSERT_EQ(elements.size(), 14u);
    // Rows of one answer, pushed to the front: the last answered comes first.
    std::vector<std::string> inherited;
    for (const auto& line : elements)
        if (line.starts_with("641,") || line.starts_with("642,") || line.starts_with("621,")) inherited.push_back(line);
    std::sort(inherited.begin(), inherited.end());
    EXPECT_EQ(inherited, (std::vector<std::string>{"621, 2    , 5=>5, kitchen, zone", "641, 2    , 6=>6, hall, zone B",
                                                   "642, 3    , 9=>6, hall, zone B"}));
    EXPECT_TRUE(logged("CurrentChild ID = 641, VALUE =  \"35\" , TAG = volume"));
    EXPECT_TRUE(logged("TEXT TROVATO"));
    EXPECT_TRUE(logged("Adding Device ID 5"));
    EXPECT_TRUE(logged("Adding Device ID 6"));
}

}  // namespace
