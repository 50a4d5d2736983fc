// owngwd's thermoregulation as the real core runs it: a central unit
// (address 2) with its zones 10 (address 2) and 30 (address 3) and their
// data points, the main manager and the core on the fixture database, the
// recording proxy in front of the core's socket, the OpenWebNet simulator as
// the bus. The core starts the daemon (a loop-mode CSCMD runner, one
// polling turn a second) and forwards calls to it; the daemon's reports
// come back to the core with the runner as caller, and the proxy keeps them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "own_gateway_sim.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "testsupport.h"

namespace owngwdtest {

class ThermoFixture : public coretest::ModelFixture {
protected:
    static constexpr const char* kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
    static constexpr const char* kRunner = "900";
    // What the library asks at start (set-points and temperatures, in id
    // order), then the first polling turn: valves, then the full state.
    static inline const std::vector<std::string> kStartRequests = {
        "*#4*2*12##", "*#4*2*14##", "*#4*2*0##", "*#4*2*12##", "*#4*2*14##", "*#4*3*0##",
        "*#4*2*19##", "*#4*3*19##", "*#4*2##",   "*#4*3##"};

    void SetUp() override {
        ModelFixture::SetUp();
        const auto container = [](int id, const std::string& optionalp) {
            const std::string ids = std::to_string(id);
            return "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, OPTIONALP, PHPCLASS) VALUES (" + ids +
                   ", 'CONTAINER', 'thermo " + ids + "', '4;" + ids + "', '" + optionalp +
                   "', 'hvraScsContainerThermo');"
                   "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (" +
                   ids + ", 900);";
        };
        const auto child = [](int parent, int id, const std::string& description, const std::string& value) {
            const std::string ids = std::to_string(id);
            return "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, VALUES_TYPE, MSP, "
                   "STATUS_ID, PHPCLASS) VALUES (" +
                   ids + ", 'VIRTUALOBJECT', 'point " + ids + "', '" + description + "', '" + value +
                   "', 'STRING', '4;" + ids + "', 1, 'hvraScsObject');"
                   "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (" +
                   std::to_string(parent) + ", " + ids + ");";
        };
        ASSERT_EQ(sql(container(10, "WHERE_TYPE=2|WHERE_N1=2") + child(10, 11, "mode", "3") +
                      child(10, 12, "automatic", "0") + child(10, 13, "setpoint", "21.5") +
                      child(10, 14, "temperature", "20.0") + child(10, 15, "fanspeed", "1") +
                      container(20, "WHERE_TYPE=1|WHERE_N1=2") + child(20, 21, "mode", "3") +
                      child(20, 22, "automatic", "0") + child(20, 23, "setpoint", "20.0") +
                      container(30, "WHERE_TYPE=2|WHERE_N1=3") + child(30, 31, "automatic", "0") +
                      child(30, 32, "temperature", "19.0")),
                  "");
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvratest::syslog_lines())
                if (line.find("BTicino") != std::string::npos) printf("%s\n", line.c_str());
        proxy_.reset();
        ModelFixture::TearDown();
    }

    // The runner row, the manager and the core, the proxy, and the daemon
    // started by the core; ready once the first polling turn went out.
    void start_daemon() {
        const std::string daemon =
            hvratest::exec_path(hvratest::built("daemons/owngwd/owngwd"), hvratest::runner_path("owngwd"));
        const std::string optionalp =
            "loop=1|interpreter=c|COMMUNICATION=2|GTWTIMEOUT=1|IP_PORT=" + std::to_string(sim.port());
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID, PHPCLASS) "
                      "VALUES (900, 'CSCMD', 'scs', '-', '" +
                      daemon + "', '" + optionalp + "', 1, 'hvraScsGateway');"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        launched_ = std::chrono::steady_clock::now();
        proxy_ = std::make_unique<hvratest::RecordingProxy>(
            hvratest::RecordingProxy::start(kCoreSocket, "/tmp/core-record"));
        ASSERT_EQ(request(fsmreq::SERVICE_RUNONELEMENT,
                          {kRunner, "RUN", "start", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}),
                  0);
        ASSERT_TRUE(hvratest::wait_until([&] { return thermo(0) == kStartRequests; }, std::chrono::seconds(20)))
            << testing::PrintToString(thermo(0));
        started_ = sim.frames().size();
        proxy_->clear();
    }

    // A call on object `caller` as the core forwards it to the runner.
    int call(const std::string& caller, const std::string& value) {
        return request(fsmreq::SERVICE_RUNONELEMENT, {kRunner, "RUN", value, "NO-OPTIONALS", "NO-HASHCODE", caller});
    }
    // The daemon's reports since the last clear, as "id=value".
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& r : proxy_->named(fsmreq::SERVICE_RUNONELEMENT)) {
            if (r.params.size() != 6 || r.params[5] != kRunner) continue;
            EXPECT_EQ(r.params[1], "SETVALUE");
            EXPECT_EQ(r.params[3], "NO-OPTIONALS");
            EXPECT_EQ(r.params[4], "NO-HASHCODE");
            out.push_back(r.params[0] + "=" + r.params[2]);
        }
        return out;
    }
    // The WHO 4 frames from the `from`th frame on, with the gateway's own
    // start-up request for WHO 4 left out.
    std::vector<std::string> thermo(size_t from) const {
        std::vector<std::string> out;
        const auto all = sim.frames();
        for (size_t i = from; i < all.size(); ++i) {
            const std::string& f = all[i].text;
            if ((f.rfind("*4*", 0) == 0 || f.rfind("*#4*", 0) == 0) && f != "*#4*1##") out.push_back(f);
        }
        return out;
    }
    // The WHO 4 frames since the daemon was ready.
    std::vector<std::string> commands() const { return thermo(started_); }
    // When `text` first went out since the daemon was ready.
    std::chrono::steady_clock::time_point sent_at(const std::string& text) const {
        const auto all = sim.frames();
        for (size_t i = started_; i < all.size(); ++i)
            if (all[i].text == text) return all[i].at;
        ADD_FAILURE() << text << " not sent";
        return {};
    }

    hvratest::OwnGatewaySim sim{hvratest::OwnGatewaySim::Script{}};
    std::unique_ptr<hvratest::RecordingProxy> proxy_;
    size_t started_ = 0;
    // Before the daemon started: its first polling turn came later.
    std::chrono::steady_clock::time_point launched_;
};

}  // namespace owngwdtest
