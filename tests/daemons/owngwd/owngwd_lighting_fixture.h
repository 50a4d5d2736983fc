// owngwd as the real core runs it, with SCS objects of every kind of the
// lighting (WHO 1), automation (WHO 2) and on/off (WHO 14) libraries: the
// main manager and the core on the fixture database, the recording proxy in
// front of the core's socket, the OpenWebNet simulator as the bus. The core
// starts the daemon (a loop-mode CSCMD runner, one polling turn a second)
// and forwards calls to it; the daemon's reports come back to the core with
// the runner as caller, and the proxy keeps them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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

class LightingFixture : public coretest::ModelFixture {
protected:
    static constexpr const char* kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";
    static constexpr const char* kRunner = "900";
    static inline const std::vector<std::string> kStartRequests = {"*#1*0##", "*#2*0##", "*#4*1##", "*#25*30##"};
    static constexpr const char* kKeepAlive = "*#13**22##";

    struct Object {
        int id;
        std::string msp, optionalp, valuesType;
    };
    static std::string point(int area, int point, const std::string& extra = "") {
        return "WHERE_TYPE=2|WHERE_N1=" + std::to_string(area) + "|WHERE_N2=" + std::to_string(point) + "|WHERE_N3=0" +
               extra;
    }
    static std::string group(int g) { return "WHERE_TYPE=3|WHERE_N1=0|WHERE_N2=0|WHERE_N3=" + std::to_string(g); }
    // One of each kind; ids tell the WHO (1xx, 2xx, 14x).
    static std::vector<Object> objects() {
        return {
            {101, "1;group", group(1), "1"},
            {102, "1;switch", point(1, 1, "|WHERE_N3=1"), "1"},
            {103, "1;dimmer", point(1, 2, "|WHERE_N3=1"), "2"},
            {104, "1;timed", point(1, 3, "|WHERE_N3=1"), "12"},
            {105, "1;blinking", point(1, 4), "25"},
            {106, "1;area", "WHERE_TYPE=1|WHERE_N1=1|WHERE_N2=0|WHERE_N3=0", "1"},
            {107, "1;general", "WHERE_TYPE=0|WHERE_N1=0|WHERE_N2=0|WHERE_N3=0", "1"},
            {108, "1;level", point(1, 5, "|LEVEL=2"), "1"},
            {109, "1;far", point(10, 12), "1"},
            {110, "1;out of range", point(11, 1), "1"},
            {111, "1;dimmer 2", point(2, 1, "|WHERE_N3=2"), "2"},
            {201, "2;shutter", point(1, 2, "|WHERE_N3=3"), ""},
            {202, "2;shutters", group(3), ""},
            {141, "14;onoff", point(1, 2), "1"},
            {142, "14;group", group(5), "1"},
        };
    }

    void SetUp() override {
        ModelFixture::SetUp();
        std::string rows;
        for (const auto& o : objects()) {
            const std::string id = std::to_string(o.id);
            rows +=
                "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, VALUES_TYPE, MSP, OPTIONALP, "
                "STATUS_ID, PHPCLASS) VALUES (" +
                id + ", 'VIRTUALOBJECT', 'scs " + id + "', '', '0', '" + o.valuesType + "', '" + o.msp + "', '" +
                o.optionalp + "', 1, 'hvraScsObject');";
            rows += "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ACTION, ACTION_VALUE) VALUES (" +
                    id + ", 900, 'RUN', '$VAL');";
        }
        ASSERT_EQ(sql(rows), "");
    }
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvratest::syslog_lines())
                if (line.find("BTicino") != std::string::npos) printf("%s\n", line.c_str());
        proxy_.reset();
        ModelFixture::TearDown();
    }

    // The runner row, the manager and the core, the proxy, and the daemon
    // started by the core; ready once the bus was asked for its states.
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
        proxy_ = std::make_unique<hvratest::RecordingProxy>(
            hvratest::RecordingProxy::start(kCoreSocket, "/tmp/core-record"));
        ASSERT_EQ(request(fsmreq::SERVICE_RUNONELEMENT,
                          {kRunner, "RUN", "start", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}),
                  0);
        ASSERT_TRUE(eventually("SELECT STATUS_ID, MIN_VALUE > 0 FROM HVRAD_OBJECT WHERE ID = 900;", "3|1\n"));
        // The clock library's date and time request goes out on the first
        // polling turn, before or after these, and a gateway clock that
        // differs is set at once from its answer.
        ASSERT_TRUE(hvratest::wait_until([&] {
            std::vector<std::string> asked = frames();
            std::erase(asked, kKeepAlive);
            std::erase_if(asked, [](const std::string& f) { return f.rfind("*#13**#", 0) == 0; });
            return asked == kStartRequests;
        })) << testing::PrintToString(frames());
        // The event session is up once the link reports itself open.
        ASSERT_TRUE(hvratest::wait_until([&] {
            for (const auto& c : sim.connections())
                if (c.session == hvratest::OwnGatewaySim::Session::Event) return true;
            return false;
        }));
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
    bool reported(const std::vector<std::string>& expected) const {
        return hvratest::wait_until([&] { return reports() == expected; });
    }
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (const auto& f : sim.frames()) out.push_back(f.text);
        return out;
    }
    bool sent(const std::vector<std::string>& expected) const {
        return hvratest::wait_until([&] { return frames() == expected; });
    }
    // The frames the daemon sent, the start-up status requests and the
    // link's keep-alive left out, and with `dimmers` false also the status
    // requests of the dimmers (they follow a general, area or group command
    // by 15 s, whenever a test's cases take that long).
    std::vector<std::string> commands(bool dimmers = true) const {
        std::vector<std::string> out;
        for (auto& f : frames()) {
            if (f == kKeepAlive || std::find(kStartRequests.begin(), kStartRequests.end(), f) != kStartRequests.end())
                continue;
            if (!dimmers && f.rfind("*#1*", 0) == 0) continue;
            out.push_back(std::move(f));
        }
        return out;
    }

    hvratest::OwnGatewaySim sim{hvratest::OwnGatewaySim::Script{}};
    std::unique_ptr<hvratest::RecordingProxy> proxy_;
};

}  // namespace owngwdtest
