// The ticker in a running suite (managers, swapper, core, keep-alive and
// ticker at one second, started by hvrad), watched through the recording
// proxy in front of the core for about seventy seconds: the device monitor
// on the first tick (restarting the bus daemons when its three devices stop
// answering, then handing over), TICKER only while an expired request
// exists, the swapper's wake-up and the track flush, the start-up actions
// once, the keep-alive answer, and a failed expiry query that ends the
// ticker for the watchdog to start again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "dbsettings_core.h"
#include "envutil.h"
#include "fsmcore_requests.h"
#include "recording_proxy.h"
#include "suite_fixture.h"

using namespace hvratest;

namespace {

class TickerSuite : public SuiteFixture {};

TEST_F(TickerSuite, PeriodicWorkOfOneMinuteAndTheTickerRestart) {
    const std::string fixture =
        "INSERT INTO HVRA_EIBDMONITOR_DEVICES (DEVICE_ID, ADDRESS, CURRENT_STATE) VALUES (31, '1.1.1', '1'), "
        "(32, '1.1.2', '1'), (33, '1.1.3', '1');"
        "INSERT INTO HVRAD_OBJECT_TYPES (TYPE, ALLOWED_ACTIONS) VALUES ('LOGIC', 'SETVALUE');"
        "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, OPTIONALP) VALUES (40, 'boot', 'LOGIC', '1', "
        "'startup=1');";
    ASSERT_EQ(sqlite_exec("/etc/hvrad/Halvora.db", fixture), "");
    // The ticker starts three seconds after the core, so that the proxy stands
    // in front of the core before the first tick.
    table({{1, "FSMCore"}, {2, "FSMCoreKeepAlive"}, {3, "FSMCoreTicker", "3000000"}});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_until([] { return path_exists(ghvra_fsmcommand_socket_file); }));
    auto proxy = RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/proxy-record");
    ASSERT_TRUE(wait_until([&] { return last_started("FSMCoreTicker") > 0; }, 15s)) << out();
    const pid_t ticker = last_started("FSMCoreTicker");

    // First tick: the monitor starts, resets the device objects, and finds
    // no KNX daemon (the probes fail at once).
    ASSERT_TRUE(wait_until([&] { return proxy.count(fsmreq::RESETEIBDEVICESURRENTSTATE) == 1; }, 10s)) << out();
    EXPECT_EQ(proxy.count(fsmreq::STARTEIBDMONITOR), 1u);

    // The keep-alive answer stamps the ticker's row.
    ASSERT_TRUE(wait_until([&] { return out().find("FSMCoreTicker service loop started") != std::string::npos; }));
    ASSERT_EQ(kill(ticker, SIGRTMAX - 3), 0);
    ASSERT_TRUE(wait_until([&] { return proxy.count(fsmreq::PROCESSKEEPALIVERESPONSE) >= 1; })) << out();
    EXPECT_EQ(proxy.named(fsmreq::PROCESSKEEPALIVERESPONSE)[0].params.at(0), "FSMCoreTicker");

    // TICKER only while an expired request exists; the row's servant is
    // none of the core's, so the row stays expired and TICKER is sent once.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(proxy.count(fsmreq::TICKER), 0u);
    ASSERT_EQ(sqlite_exec("/tmp/hvra_variables/db/Halvora.db",
                          "INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, "
                          "PARAM_NUM, CALLER_ID) VALUES (40, 'EIBSYNCREAD', 100, " +
                              std::to_string(time(nullptr) - 10) + ", 1, 0, 'C');"),
              "");
    ASSERT_TRUE(wait_until([&] { return proxy.count(fsmreq::UPDATEREQUESTSTATUS) == 1; })) << out();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(proxy.count(fsmreq::TICKER), 1u);

    // Three reachable devices fail one after the other (ten seconds apart):
    // the bus daemons are restarted, and fifteen seconds later a fresh
    // monitor starts.
    ASSERT_TRUE(wait_until([&] { return proxy.count(fsmreq::RESETEIBDEVICESURRENTSTATE) == 2; }, 40s)) << out();
    EXPECT_EQ(monitor_signals(), "12\n");
    EXPECT_EQ(proxy.count(fsmreq::STARTEIBDMONITOR), 2u);
    // The first monitor told two devices "failing" (the third failure ends its pass).
    const auto told = proxy.named(fsmreq::SERVICE_RUNONELEMENT);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0].params, (std::vector<std::string>{"33", "SETVALUE", "2", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}));
    EXPECT_EQ(told[1].params.at(0), "32");

    // Thirty seconds: the swapper woken and the track data flushed.
    EXPECT_NE(out().find("[hvrad] Ticker, swapper process wakeup successfully"), std::string::npos);
    EXPECT_NE(out().find("[hvrad] Ticker, autoflush track data..."), std::string::npos);

    // Sixty seconds: the start-up actions, once.
    ASSERT_TRUE(wait_until([&] { return proxy.count(fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP) == 1; }, 30s));
    const auto autorun = [&] {
        for (const auto& r : proxy.named(fsmreq::SERVICE_RUNONELEMENT))
            if (r.params.size() == 6 && r.params[5] == "SERVICE_TICKER") return r.params;
        return std::vector<std::string>{};
    };
    ASSERT_TRUE(wait_until([&] { return !autorun().empty(); }));
    EXPECT_EQ(autorun(),
              (std::vector<std::string>{"40", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE_TICKER"}));

    // The expiry query fails while the manager's query socket is away: the
    // ticker ends and the watchdog starts it again.
    const std::string aside = ghvra_database_socket_file + ".aside";
    ASSERT_EQ(rename(ghvra_database_socket_file.c_str(), aside.c_str()), 0);
    const bool ended = wait_until([&] { return started("FSMCoreTicker").size() == 2; }, 10s);
    ASSERT_EQ(rename(aside.c_str(), ghvra_database_socket_file.c_str()), 0);
    ASSERT_TRUE(ended) << out();
    EXPECT_NE(out().find("FSMCoreTickerutil->perform_FSMCoreTicker error: make_DBManager_local_query failed finding "
                         "requests expired"),
              std::string::npos);
    EXPECT_EQ(proxy.count(fsmreq::SERVICE_AUTORUNUSERACTIONSONSTARTUP), 1u);
    proxy = RecordingProxy();
    kill(watchdog_, SIGTERM);
}

}  // namespace
