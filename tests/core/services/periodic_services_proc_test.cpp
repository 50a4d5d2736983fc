// The core's periodic services through the real core and main database
// manager, with the recording proxy in front of the core to see what the
// servants ask of it: TICKER over a table of request rows, the log and track
// size checks at their limits, the start-up actions, the integrator steps,
// the start-up clean-up of a filled database (and the core that cannot post
// it), and the one-monitor rule of STARTEIBDMONITOR with the locks it cannot take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FSMCoreutil.h"
#include "emulation.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"
#include "dbsettings_core.h"
#include "unique_fd.h"

using namespace coretest;
using hvratest::RecordingProxy;
using Strings = std::vector<std::string>;

namespace {

class PeriodicServices : public ModelFixture {
protected:
    void start_with_proxy() {
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/proxy-record");
    }
    // The parameters of every recorded `name`, each joined by "|".
    Strings sent(std::string_view name) const {
        Strings out;
        for (const auto& r : proxy_.named(name)) {
            std::string joined;
            for (size_t i = 0; i < r.params.size(); ++i) joined += (i ? "|" : "") + r.params[i];
            out.push_back(joined);
        }
        return out;
    }
    ::testing::AssertionResult core_printed(const std::string& line) {
        if (hvratest::wait_until([&] { return core_.printed(line); })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the core did not print: " << line;
    }
    static std::string now_plus(long seconds) { return std::to_string(static_cast<long>(time(nullptr)) + seconds); }

    RecordingProxy proxy_;
};

TEST_F(PeriodicServices, TickerEndsExpiredWaitsInRowOrder) {
    // The row that expires "now" must still be unexpired when the servant
    // reads it: under qemu-user the servant starts more than a second later.
    if (hvratest::under_emulation()) GTEST_SKIP() << "the emulated servant reads the rows a second or more late";
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());
    // Start at the beginning of a second, so that "now" is still now when the
    // servant reads the rows.
    const auto second = time(nullptr);
    while (time(nullptr) == second) std::this_thread::sleep_for(5ms);
    const std::string now = now_plus(0);
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (ID, OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES "
                  "(1, 5, 'EIBSYNCREAD', 100, " + now + ", 4001, 0, 'C-NOW'),"          // expires at now: not yet
                  "(2, 5, 'SCENARIOEXECUTION', 100, " + now_plus(-60) + ", 4002, 0, 'C-SCEN'),"
                  "(3, 5, 'scenarioexecution', 101, " + now_plus(-60) + ", 4003, 0, 'C-DONE')," // already expired
                  "(4, 5, 'EIBSYNCREAD', 100, " + now_plus(-30) + ", 4004, 0, 'C-WAIT'),"
                  "(5, 5, 'EIBSYNCREAD', 100, " + now_plus(-30) + ", 4005, 0, 'C-LATER');"),
              "");
    EXPECT_EQ(request(fsmreq::TICKER), FSMC_SUCCESS);
    // The scenario only changes status and goes; the EIB wait resumes its
    // servant, which is none of this core's: RESUMEPROCESS refuses (21), the
    // service ends there, and the later rows wait for the next TICKER.
    ASSERT_TRUE(core_printed("FSMCoreFunctions->fsm_ticker error: cannot send request 'RESUMEPROCESS' onto fsmcommand "
                             "socket. The return value is 21"));
    EXPECT_EQ(sent(fsmreq::UPDATEREQUESTSTATUS), (Strings{"2|101", "4|101"}));
    EXPECT_EQ(sent(fsmreq::RESUMEPROCESS), Strings{"4004"});
    EXPECT_EQ(sent(fsmreq::DELETEEXPIREDREQUESTS), Strings{"C-SCEN"});
    EXPECT_TRUE(eventually("SELECT ID, STATUS_ID FROM HVRAD_REQUEST ORDER BY ID;", "1|100\n3|101\n4|101\n5|100\n"));

    // A row with a bad field: nothing is handled.
    ASSERT_EQ(sql("UPDATE HVRAD_REQUEST SET TYPE = '' WHERE ID = 5;"), "");
    EXPECT_EQ(request(fsmreq::TICKER), FSMC_SUCCESS);
    ASSERT_TRUE(core_printed("FSMCoreFunctions->fsm_ticker error: Invalid request field 'type' value 'null'"));
    EXPECT_EQ(sent(fsmreq::UPDATEREQUESTSTATUS).size(), 2u);

    EXPECT_EQ(request(fsmreq::TICKER, {"x"}), FSMC_WRONG_PARAMETER_COUNT);
}

TEST_F(PeriodicServices, LogTableIsTrimmedAtItsLimit) {
    const std::string fill = "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 24999) "
                             "INSERT INTO HVRA_LOG (ID, TYPE, MESSAGE) SELECT I, 'INFO', 'm' FROM N;";
    ASSERT_EQ(sql(fill), "");
    // The track check of the main database with a limit of five rows whose
    // average id is 9876.4: a tenth of it, 987, is asked for.
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT', "
                  "'5');"
                  "INSERT INTO HVRAD_TRACK (ID, TRACKED_OBJID) VALUES (9874, '1'), (9875, '1'), (9876, '1'), "
                  "(9877, '1'), (9880, '1');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());

    EXPECT_EQ(request(fsmreq::CLEARLOGTABLE), FSMC_SUCCESS);
    ASSERT_TRUE(core_printed("[hvrad] Safer log record limit not reached, starting needed operations..."));
    ASSERT_EQ(sql("INSERT INTO HVRA_LOG (ID, TYPE, MESSAGE) VALUES (25000, 'INFO', 'm');"), "");
    EXPECT_EQ(request(fsmreq::CLEARLOGTABLE), FSMC_SUCCESS);
    // The whole part of the average id (12500.5) plus one; the core deletes
    // the 5000 oldest rows.
    ASSERT_TRUE(hvratest::wait_until([&] { return !sent(fsmreq::DELETELOGFORCED).empty(); }));
    EXPECT_EQ(sent(fsmreq::DELETELOGFORCED), Strings{"12501"});
    EXPECT_TRUE(eventually("SELECT COUNT(*), MIN(ID) FROM HVRA_LOG;", "20000|5001\n"));

    // An hour that brought 17000 rows: 37000 are 12000 over the limit, and
    // three chunks of 5000 bring the table below it, the oldest first.
    ASSERT_EQ(sql("WITH RECURSIVE N(I) AS (SELECT 25001 UNION ALL SELECT I + 1 FROM N WHERE I < 42000) "
                  "INSERT INTO HVRA_LOG (ID, TYPE, MESSAGE) SELECT I, 'INFO', 'm' FROM N;"),
              "");
    EXPECT_EQ(request(fsmreq::CLEARLOGTABLE), FSMC_SUCCESS);
    ASSERT_TRUE(hvratest::wait_until([&] { return sent(fsmreq::DELETELOGFORCED).size() == 4; })) << core_.output();
    EXPECT_TRUE(eventually("SELECT COUNT(*), MIN(ID) FROM HVRA_LOG;", "22000|20001\n"));
    EXPECT_EQ(sent(fsmreq::DELETELOGFORCED), (Strings{"12501", "23501", "23501", "23501"}));

    // The main database's track table goes the same way, in chunks of 50000,
    // but not below its limit: at its limit of five rows, the one deletion
    // sent takes none.
    EXPECT_EQ(request(fsmreq::CLEARTRACKTABLE), FSMC_SUCCESS);
    ASSERT_TRUE(hvratest::wait_until([&] { return !sent(fsmreq::DELETETRACKFORCED).empty(); }));
    EXPECT_EQ(sent(fsmreq::DELETETRACKFORCED), Strings{"987"});
    ASSERT_TRUE(core_printed("[hvrad] Deleting old 50000 TRACK records"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_TRACK;", "5\n"));
    EXPECT_FALSE(core_.printed("cannot send request 'DELETETRACKFORCED'")) << core_.output();
    // Its one parameter is needed, though not used.
    EXPECT_EQ(request(fsmreq::DELETETRACKFORCED), FSMC_WRONG_PARAMETER_COUNT);
}

// The main database's track table far over its limit: as many chunks as
// bring it to the limit, which it keeps exactly, the newest rows.
struct TrackTrim {
    const char* limit;  // nullptr: the default
    int rows;
    size_t chunks;
    const char* left;  // COUNT(*)|MIN(ID)
};
void PrintTo(const TrackTrim& c, std::ostream* out) {
    *out << (c.limit ? c.limit : "the default limit") << ", " << c.rows << " rows";
}
class MainTrackTable : public PeriodicServices, public ::testing::WithParamInterface<TrackTrim> {};

TEST_P(MainTrackTable, IsBroughtToItsLimit) {
    const TrackTrim& c = GetParam();
    if (c.limit) {
        ASSERT_EQ(sql(std::string("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES "
                                  "('HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT', '") +
                      c.limit + "');"),
                  "");
    }
    ASSERT_EQ(sql("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " + std::to_string(c.rows) +
                  ") INSERT INTO HVRAD_TRACK (ID, TRACKED_OBJID, TRACKED_OBJVALUE) SELECT I, '12', 'ON' FROM N;"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());
    EXPECT_EQ(request(fsmreq::CLEARTRACKTABLE), FSMC_SUCCESS);
    // Recorded once answered: every deletion is posted by then, and a mark
    // posted behind them shows when the manager has run them all.
    ASSERT_TRUE(hvratest::wait_until([&] { return sent(fsmreq::DELETETRACKFORCED).size() == c.chunks; }));
    ASSERT_GE(make_DBManager_local_nonquery("PRAGMA user_version = 4343;\n"), 0);
    ASSERT_TRUE(eventually("PRAGMA user_version;", "4343\n"));
    EXPECT_EQ(sql("SELECT COUNT(*), MIN(ID) FROM HVRAD_TRACK;"), c.left);
}

// 120,000 over a limit of 40,000: three chunks, the last a part of one;
// 50,000 over the default 250,000: two, the second deleting none.
INSTANTIATE_TEST_SUITE_P(Limits, MainTrackTable,
                         ::testing::Values(TrackTrim{"40000", 160000, 3, "40000|120001\n"},
                                           TrackTrim{nullptr, 300000, 2, "250000|50001\n"}),
                         [](const auto& param) { return std::string(param.param.limit ? param.param.limit : "Default"); });

TEST_F(PeriodicServices, StartupActionsAndIntegratorSteps) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_TYPES (TYPE, ALLOWED_ACTIONS) VALUES ('LOGIC', 'SETVALUE|TOGGLE'), "
                  "('CSCMD', ''), ('INTEGRATOR', 'INTEGRATE');"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, OPTIONALP, MSP) VALUES "
                  "(1, 'a', 'LOGIC', '7', 'startup=1|startup_action=TOGGLE|startup_value=5', ''),"
                  // startup_action alone: the type's first action and the current value.
                  "(2, 'b', 'LOGIC', '8', 'startup=1|startup_action=TOGGLE', ''),"
                  "(3, 'c', 'CSCMD', '', 'startup=1', ''),"
                  "(4, 'd', 'LOGIC', '9', 'startup=0', ''),"
                  "(5, 'e', 'INTEGRATOR', '0', '', 'x*2'),"
                  "(6, 'f', 'INTEGRATOR', '0', '', ''),"
                  "(7, 'g', 'INTEGRATOR', '0', '', 't');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());

    EXPECT_EQ(request(fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP), FSMC_SUCCESS);
    ASSERT_TRUE(hvratest::wait_until([&] { return sent(fsmreq::SERVICE_RUNONELEMENT).size() == 3; }));
    EXPECT_EQ(sent(fsmreq::SERVICE_RUNONELEMENT),
              (Strings{"1|TOGGLE|5|NO-OPTIONALS|NO-HASHCODE|SERVICE_TICKER",
                       "2|SETVALUE|8|NO-OPTIONALS|NO-HASHCODE|SERVICE_TICKER",
                       "3|NO-ACTION|NO-VALUE|NO-OPTIONALS|NO-HASHCODE|SERVICE_TICKER"}));

    // An empty f(x) is counted as failed and skipped; the others are stepped
    // in turn (and counted as failed too while the core answers their
    // SERVICE_RUNONELEMENT with an error).
    EXPECT_EQ(request(fsmreq::CHECKINTEGRATORSFORUPDATE), FSMC_SUCCESS);
    ASSERT_TRUE(core_printed("[hvrad] Integrator objects updated successfully, ("));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checkintegratorsforupdate error: empty f(x) argument for "
                              "integrator object's id=6, skip and continue with the next one"));
    // In the order the query returns them, which the statement leaves open.
    const Strings runs = sent(fsmreq::SERVICE_RUNONELEMENT);
    Strings steps(runs.begin() + 3, runs.end());
    std::sort(steps.begin(), steps.end());
    EXPECT_EQ(steps,
              (Strings{"5|INTEGRATE|NO-CHANGE|NO-OPTIONALS|NO-HASHCODE|SERVICE",
                       "7|INTEGRATE|NO-CHANGE|NO-OPTIONALS|NO-HASHCODE|SERVICE"}));
}

TEST_F(PeriodicServices, NoIntegratorsAndNoStartupObjects) {
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());
    EXPECT_EQ(request(fsmreq::CHECKINTEGRATORSFORUPDATE), FSMC_SUCCESS);
    EXPECT_EQ(request(fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP), FSMC_SUCCESS);
    ASSERT_TRUE(core_printed("[hvrad] No integrator object founded"));
    ASSERT_TRUE(core_printed("[hvrad] No AutoRun user actions found"));
    EXPECT_EQ(proxy_.count(fsmreq::SERVICE_RUNONELEMENT), 0u);
    EXPECT_EQ(request(fsmreq::CHECKINTEGRATORSFORUPDATE, {"1"}), FSMC_WRONG_PARAMETER_COUNT);
    EXPECT_EQ(request(fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP, {"1"}), FSMC_WRONG_PARAMETER_COUNT);
}

TEST_F(PeriodicServices, StartupCleanUpOfAFilledDatabase) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (TYPE, STATUS_ID) VALUES ('EIBSYNCREAD', 100), ('X', 101);"
                  "INSERT INTO HVRAD_RESPONSE (TYPE, STATUS_ID) VALUES ('R', 104);"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, STATUS_ID) VALUES (1, 's', 'SCENARIO', 2), "
                  "(2, 'r', 'REMOTABLEINTERFACE', 1), (3, 'c', 'CSCMD', 5), (4, 'v', 'VIVALDI_TRACK', 3), "
                  "(5, 'b', 'BENTEL_ZONE', 4), (6, 'l', 'LOGIC', 7);"
                  "INSERT INTO HVRAD_NEIGHBOUR (HOST_UID, HOST_STATUS) VALUES ('NO-VALUE', 'ONLINE'), "
                  "('box-2', 'ONLINE');"
                  "INSERT INTO HVRAD_PROCESS_CONFIGURATION (PROCESS_NAME, PROCESS_ORDER, "
                  "PROCESS_LASTKEEPALIVETIMESTAMP) VALUES ('FSMCore', 1, '0');"),
              "");
    const long before = static_cast<long>(time(nullptr));
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST; SELECT COUNT(*) FROM HVRAD_RESPONSE;"
                           "SELECT ID, STATUS_ID FROM HVRAD_OBJECT ORDER BY ID;"
                           "SELECT HOST_UID, HOST_STATUS FROM HVRAD_NEIGHBOUR;",
                           "0\n0\n1|1\n2|0\n3|1\n4|1\n5|1\n6|7\nbox-2|OFFLINE\n"));
    const std::string stamp = sql("SELECT PROCESS_LASTKEEPALIVETIMESTAMP FROM HVRAD_PROCESS_CONFIGURATION;");
    EXPECT_GE(std::stol(stamp), before);
}

TEST_F(PeriodicServices, CoreThatCannotPostItsCleanUpDoesNotStart) {
    // A FIFO that nobody reads: the core's post fails at the first statement.
    hvratest::make_dirs("/tmp/hvra_variables/fifos");
    ASSERT_EQ(mkfifo(ghvra_database_fifo.c_str(), 0660), 0);
    const pid_t supervisor = supervisor_.pid();
    core_ = Process::start_body("core", [supervisor]() -> int {
        setpgid(0, 0);
        gverbose = 1;
        perform_FSMCore(supervisor);
    });
    const int status = core_.wait(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << hvratest::describe_status(status);
    EXPECT_TRUE(core_.printed("[hvrad] FSMC: Erasing old Requests..."));
    EXPECT_FALSE(core_.printed("[hvrad] FSMC: Erasing old Responses..."));
    EXPECT_TRUE(core_.printed("FSMCoreutil->perform_FSMCore error: cannot cleanup expired database items"));
}

TEST_F(PeriodicServices, OneDeviceMonitorAtATime) {
    ASSERT_EQ(sql("INSERT INTO HVRA_EIBDMONITOR_DEVICES (DEVICE_ID, ADDRESS, CURRENT_STATE) VALUES (21, '1.1.5', '1'), "
                  "(22, '1.1.300', '1'), (23, 'x', '1');"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (21, 'dev', 'EIBDEVICE', '1');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());
    EXPECT_EQ(request(fsmreq::STARTEIBDMONITOR), FSMC_SUCCESS);
    // No KNX daemon here: the probe fails at once, and the device that was
    // reachable is told it is failing. Rows that do not convert are left out.
    ASSERT_TRUE(core_printed("EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function "
                             "EIBSocketURL"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_starteibdmonitor error during physical address conversion: "
                              "Address 1.1.300 is not valid"));
    EXPECT_TRUE(core_.printed("Solvoutil->convert_hexstringtosolvophysicaladdress error: physical addresses must "
                              "live between 0.0.0 and 15.15.255"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_starteibdmonitor error during physical address conversion: "
                              "Address x is not valid"));
    ASSERT_TRUE(hvratest::wait_until([&] { return !sent(fsmreq::SERVICE_RUNONELEMENT).empty(); }));
    EXPECT_EQ(sent(fsmreq::SERVICE_RUNONELEMENT), Strings{"21|SETVALUE|2|NO-OPTIONALS|NO-HASHCODE|SERVICE"});
    // The reset reached every device object; the device's own action then
    // stores the failing state it was told.
    EXPECT_EQ(proxy_.count(fsmreq::RESETEIBDEVICESURRENTSTATE), 1u);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 21;", "2\n"));

    // The first monitor sleeps between its probes: a second request is
    // answered and probes nothing.
    EXPECT_EQ(request(fsmreq::STARTEIBDMONITOR), FSMC_SUCCESS);
    ASSERT_TRUE(core_printed("[hvrad] EIBD monitor already running"));
    EXPECT_EQ(proxy_.count(fsmreq::RESETEIBDEVICESURRENTSTATE), 1u);
    EXPECT_EQ(request(fsmreq::STARTEIBDMONITOR, {"1"}), FSMC_WRONG_PARAMETER_COUNT);
}

// A monitor lock that could not be taken for another reason than a monitor
// that holds it is said to be what it is, not a monitor that runs; and no
// monitor starts: beside something someone else put at the lock's path (a
// folder, a link that an open would follow, a FIFO), or without the guard
// against a second monitor that the lock is.
TEST_F(PeriodicServices, AMonitorLockThatCannotBeTakenIsNamed) {
    const std::string lock = ghvra_tmp_dir + "/eibdmonitor.lock";
    const std::string head = "FSMCoreFunctions->fsm_starteibdmonitor error: ";
    const std::string no_file =
        head + "the monitor's lock '" + lock + "' is not a regular file, the monitor is not started";
    const struct {
        const char* name;
        std::function<void()> plant;
        std::string line;
    } cases[] = {
        {"a folder", [&] { hvratest::make_dirs(lock); }, no_file},
        {"a symbolic link", [&] { ASSERT_EQ(symlink("/tmp/elsewhere", lock.c_str()), 0); }, no_file},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, no_file},
        // Last: an immutable file cannot be taken away for the next case.
        {"a file that cannot be opened for writing",
         [&] {
             hvratest::write_file(lock, "", 0600);
             const UniqueFd fd(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
             int flags = FS_IMMUTABLE_FL;
             ASSERT_EQ(ioctl(fd.get(), FS_IOC_SETFLAGS, &flags), 0) << strerror(errno);
         },
         head + "cannot take the monitor's lock '" + lock + "': " + strerror(EPERM) + ", the monitor is not started"},
    };
    ASSERT_NO_FATAL_FAILURE(start_with_proxy());
    const auto lines = [&](const std::string& line) {
        const std::string out = core_.output();
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(lock.c_str());  // the case before's, file or folder
        ASSERT_NO_FATAL_FAILURE(c.plant());
        const size_t before = lines(c.line);
        EXPECT_EQ(request(fsmreq::STARTEIBDMONITOR), FSMC_SUCCESS);
        EXPECT_TRUE(hvratest::wait_until([&] { return lines(c.line) == before + 1; })) << core_.output();
    }
    // Each refusal said once, as what it was: no second line after it.
    EXPECT_EQ(lines(", the monitor is not started"), std::size(cases)) << core_.output();
    EXPECT_FALSE(core_.printed("EIBD monitor already running"));
    EXPECT_FALSE(core_.printed("Starting EIBD monitor"));
    EXPECT_EQ(proxy_.count(fsmreq::RESETEIBDEVICESURRENTSTATE), 0u);
    EXPECT_FALSE(hvratest::path_exists("/tmp/elsewhere"));
}

}  // namespace
