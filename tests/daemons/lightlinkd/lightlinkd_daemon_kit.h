// lightlinkd as the core runs it: a main manager on the fixture database
// with a FreeNET runner (600), its two status objects, a device at FreeNET
// address 5 with one element of each kind; the core's socket played by the
// scripted recording proxy; the device simulator on a pseudo-terminal named
// in TTYPORT. Calls reach the daemon with the core's own runner client.
//
// The elements start at the values the simulator's device shows, so that
// the first poll reports none of them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "freenet_device_sim.h"
#include "fsmcore_client.h"
#include "main_manager_fixture.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace lightlinkd_test {

inline const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
inline const std::string kCoreRecord = "/tmp/core-record";
inline const std::string kCoreAnswers = "/tmp/core-answers";

// Element ids by kind.
inline constexpr int kOnOff = 620, kVolume = 621, kChannel = 622, kLow = 623, kHigh = 624, kMid = 625, kTuner = 626,
                     kCd = 627, kTrack = 628, kPlayPause = 629, kText = 630, kUntagged = 631;

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The runner, its status objects (both at '5' until the daemon writes them)
// and the device 610 at address 5 with its elements.
inline std::string runner_rows(const std::string& optionalp) {
    std::string rows =
        "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, MSP, CURRENT_VALUE, OPTIONALP) VALUES "
        "(600, 'CSCMD', 'FreeNET', 'runner', '', '', " +
        quoted(optionalp) +
        "),"
        "(601, 'VIRTUAL', 'link ok', 'GatewayOK', '', '5', ''),"
        "(602, 'VIRTUAL', 'link status', 'gatewaystatus', '', '5', ''),"
        "(603, 'VIRTUAL', 'other', 'OTHER', '', '5', ''),"
        "(610, 'VIRTUAL', 'kitchen', 'zone', '5', '', '');"
        "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
        "(600, 601, '', 'FREENET_RUNNER_CHILD_RELATION'),"
        "(600, 602, '', 'FREENET_RUNNER_CHILD_RELATION'),"
        "(600, 603, '', 'FREENET_RUNNER_CHILD_RELATION'),"
        "(600, 610, '', 'FREENET_RUNNER_DEVICE_RELATION');";
    const struct {
        int id;
        const char* tag;
        const char* value;
    } elements[] = {{kOnOff, "ON_OFF", "0"},    {kVolume, "VOLUME", "0"}, {kChannel, "CHANNEL", "3"},
                    {kLow, "LOW", "50"},        {kHigh, "HIGH", "50"},    {kMid, "MID", "50"},
                    {kTuner, "TUNER", "87.500"}, {kCd, "CD", "0"},         {kTrack, "TRACK", "0"},
                    {kPlayPause, "PLAYPAUSE", "0"}, {kText, "STRING", ""}, {kUntagged, "", "0"}};
    for (const auto& e : elements) {
        const std::string id = std::to_string(e.id);
        rows += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, CURRENT_VALUE) VALUES (" + id + ", 'VIRTUAL', '" +
                e.tag + "', '0', '" + e.value +
                "');"
                "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, RELATION_WEB_TIPOLOGY) "
                "VALUES (610, " +
                id + ", " + quoted(*e.tag ? std::string("TAG_COMPLEX_ELEMENT=") + e.tag : "") +
                ", 'FREENET_DEVICE_CHILD_RELATION');";
    }
    return rows;
}

// The runner line the core gives a loop-mode runner.
inline std::vector<std::string> runner_argv(const std::string& id = "600") {
    return {"--id", id, "--input", "1", "--caller", "SERVICE", "--loop", "--timer", "0", "&"};
}

// One SETVALUE report as the scripted core records it.
inline std::string report(int id, const std::string& value, const std::string& caller = "600") {
    return std::to_string(id) + "|SETVALUE|" + value + "|NO-OPTIONALS|NO-HASCODE|" + caller;
}

class Daemon : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        core = hvratest::RecordingProxy::start_scripted(kCoreSocket, kCoreRecord, kCoreAnswers);
        hvratest::RecordingProxy::script(kCoreAnswers, {fsmcodec::plain_reply(0, {})});
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvratest::syslog_lines()) printf("%s\n", line.c_str());
        daemon.stop();
        MainManagerFixture::TearDown();
    }
    // The rows of the runner (and `more`); then the manager starts.
    void seed(const std::string& optionalp, const std::string& more = "") {
        ASSERT_EQ(managertest::sql(runner_rows(optionalp) + more), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }
    void start(const std::vector<std::string>& args = runner_argv()) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), hvratest::built("daemons/lightlinkd/lightlinkd"));
        daemon = hvratest::Process::start_program("lightlinkd", argv);
    }
    // The same with its standard output a pipe that the core read the first
    // line from and closed.
    void start_with_stdout_closed() {
        std::vector<std::string> argv = runner_argv();
        argv.insert(argv.begin(), hvratest::built("daemons/lightlinkd/lightlinkd"));
        daemon = hvratest::Process::start_runner("lightlinkd", argv);
    }
    // The port of the ready line "0, PORT".
    int port() const {
        const std::string out = daemon.output();
        const size_t at = out.find("0, ");
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + 3));
    }
    // A call of the core for element `element` with `value`: the core's
    // answer code.
    int call(int element, const std::string& value) const {
        const std::vector<std::string> values = {"600", "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE",
                                                 std::to_string(element)};
        std::vector<hvrad_fsmparam> slots(values.size());
        for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
        return gtwtech_requeststatic(port(), "SERVICE_RUNONELEMENT", slots, nullptr, nullptr, "5");
    }
    std::vector<std::string> reports() const { return core.joined("SERVICE_RUNONELEMENT"); }
    bool reported(const std::string& one) const {
        return hvratest::wait_until(
            [&] {
                const auto r = reports();
                return std::find(r.begin(), r.end(), one) != r.end();
            },
            std::chrono::seconds(30));
    }
    static std::string value_of(int id) {
        std::string v = hvratest::sqlite_exec(managertest::kDatabase,
                                              "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id));
        if (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    // The daemon's notify pipe, opened again through /proc: of the pipes
    // whose two ends the daemon holds (an inherited one has only one), the
    // one it made last, which has the highest descriptors.
    UniqueFd notify_pipe() const {
        const std::string fds = "/proc/" + std::to_string(daemon.pid()) + "/fd/";
        std::map<std::string, std::vector<int>> ends;
        for (int fd = 0; fd < 1024; ++fd) {
            char link[64] = {};
            if (readlink((fds + std::to_string(fd)).c_str(), link, sizeof link - 1) > 0 &&
                std::string(link).rfind("pipe:", 0) == 0)
                ends[link].push_back(fd);
        }
        int chosen = -1;
        for (const auto& [pipe, list] : ends)
            if (list.size() == 2) chosen = std::max(chosen, list.front());
        if (chosen < 0) return UniqueFd();
        return UniqueFd(open((fds + std::to_string(chosen)).c_str(), O_WRONLY | O_CLOEXEC));
    }

    hvratest::RecordingProxy core;
    hvratest::Process daemon;
};

}  // namespace lightlinkd_test
