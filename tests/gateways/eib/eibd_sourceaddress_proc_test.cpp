// Setting the box's KNX source address: the core is told, the
// set-source-address stand-in runs with its argv and writes the name-service
// file, the resource-monitor stand-in receives signal 10; and every way the
// script or the monitor can fail, which ends the calling process.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "EIBDutil.h"
#include "dbsettings_core.h"
#include "deadline_io.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using namespace std::chrono_literals;
using hvratest::Process;

constexpr const char* kScript = "/usr/local/bin/hvrasetsourceaddress.sh";
constexpr const char* kScriptCalls = "/var/run/hvrasetsourceaddress.calls";
constexpr const char* kScriptExit = "/var/run/hvrasetsourceaddress.exit";
constexpr const char* kMonitorSignals = "/var/run/resourcemonitor.signals";

// The core's request socket played by a stand-in that answers FSMC-000 to
// every whole request (the recording proxy in front of it keeps the texts).
Process start_core_standin() {
    const std::string path = ghvra_fsmcommand_socket_file;
    hvratest::make_dirs(path.substr(0, path.rfind('/')));
    Process core = Process::start_body("core stand-in", [path] {
        const UniqueFd listener(make_local_socket(path, 8));
        if (!listener) return 1;
        for (;;) {
            UniqueFd connection(accept(listener.get(), nullptr, nullptr));
            if (!connection) continue;
            std::string text;
            char buffer[1024];
            const IoDeadline deadline = std::chrono::steady_clock::now() + 5s;
            while (text.find("\n\n") == std::string::npos) {
                const ssize_t n = recv_before(connection.get(), buffer, sizeof buffer, deadline);
                if (n <= 0) break;
                text.append(buffer, static_cast<size_t>(n));
            }
            if (text.find("\n\n") != std::string::npos) send_whole(connection.get(), fsmcodec::plain_reply(0, {}));
        }
    });
    EXPECT_TRUE(core.ready(hvratest::accepts(path)));
    return core;
}

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the write in a child of its own: it may end the process.
Outcome write_address(uint16_t address) {
    Process writer = Process::start_body("source address writer", [address] {
        gverbose = 1;
        ghvra_log_level = 3;
        return eibd_write_sourceaddress(address) == 0 ? 0 : 2;
    });
    Outcome out;
    out.status = writer.wait(20s);
    out.output = writer.output();
    return out;
}

TEST(EibdSourceAddress, TellsTheCoreRunsTheScriptAndSignalsTheMonitor) {
    hvratest::install_standin("hvrasetsourceaddress.sh", kScript);
    Process monitor = hvratest::start_resource_monitor();
    ASSERT_TRUE(monitor.ready(hvratest::resource_monitor_ready()));
    Process core = start_core_standin();
    auto proxy = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests");

    const Outcome out = write_address(0x1105);
    EXPECT_TRUE(hvratest::exited_with(out.status, 0)) << hvratest::describe_status(out.status) << out.output;
    EXPECT_NE(out.output.find("[hvrad] Source Address set successfully"), std::string::npos) << out.output;

    const auto requests = proxy.named("UPDATEEIBDSOURCEADDRESSVALUE");
    ASSERT_EQ(requests.size(), 1u);
    // Area, device, line: the order the core's handler reads.
    EXPECT_EQ(requests[0].params, (std::vector<std::string>{"1", "5", "1"}));
    EXPECT_EQ(requests[0].waittime, 5);

    EXPECT_EQ(hvratest::read_file(kScriptCalls),
              "<hvrasetsourceaddress.sh></tmp/RWmvxs/hvrad/nameservice.conf><1105><1>\n");
    EXPECT_TRUE(hvratest::wait_until([] { return hvratest::read_file(kMonitorSignals) == "10\n"; }))
        << hvratest::read_file(kMonitorSignals);
    // What the script wrote reads back as the address set.
    EXPECT_EQ(eibd_read_sourceaddress(), std::optional<std::string>("1.1.5"));
}

TEST(EibdSourceAddress, AnUnreachableCoreIsLoggedAndTheWorkGoesOn) {
    hvratest::install_standin("hvrasetsourceaddress.sh", kScript);
    Process monitor = hvratest::start_resource_monitor();
    ASSERT_TRUE(monitor.ready(hvratest::resource_monitor_ready()));

    const Outcome out = write_address(0xF2FF);
    EXPECT_TRUE(hvratest::exited_with(out.status, 0)) << hvratest::describe_status(out.status) << out.output;
    EXPECT_NE(out.output.find("EIBDutil->eibd_write_sourceaddress error error updating webserver address to 'F2FF'"),
              std::string::npos)
        << out.output;
    EXPECT_TRUE(hvratest::wait_until([] { return hvratest::read_file(kMonitorSignals) == "10\n"; }));
    EXPECT_EQ(eibd_read_sourceaddress(), std::optional<std::string>("15.2.255"));
}

TEST(EibdSourceAddress, AFailedScriptOrMonitorEndsTheCaller) {
    const struct {
        const char* what;
        bool script;
        const char* script_ends;  // "" runs through
        bool monitor;
        const char* line;
    } cases[] = {
        {"script exits 3", true, "3", true,
         "source address set failed due to set script command exit with status=3"},
        {"script killed", true, "KILL", true, "source address set failed due to set script command exit for signal=9"},
        {"script stopped", true, "STOP", true,
         "source address set failed due to set source address script command stopped"},
        {"no script", false, "", true,
         "EIBDutil->eibd_write_sourceaddress execl failed for /usr/local/bin/hvrasetsourceaddress.sh with error '"},
        {"no resource monitor", true, "", false,
         "EIBDutil->eibd_write_sourceaddress error: unable to contact resource monitor (read_pid_file fails)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(kScript);
        unlink(kScriptCalls);
        if (c.script) hvratest::install_standin("hvrasetsourceaddress.sh", kScript);
        hvratest::write_file(kScriptExit, c.script_ends);
        Process monitor;
        if (c.monitor) {
            monitor = hvratest::start_resource_monitor();
            ASSERT_TRUE(monitor.ready(hvratest::resource_monitor_ready()));
        }
        const Outcome out = write_address(0x1105);
        EXPECT_TRUE(hvratest::exited_with(out.status, 1)) << hvratest::describe_status(out.status) << out.output;
        EXPECT_NE(out.output.find(c.line), std::string::npos) << out.output;
        if (c.monitor) {
            monitor.stop();
            EXPECT_EQ(hvratest::read_file(kMonitorSignals), "") << "signalled after a failure";
        }
    }
}

}  // namespace
