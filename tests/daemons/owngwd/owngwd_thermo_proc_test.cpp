// owngwd's thermoregulation end to end: two zones related to the runner,
// their data points as virtual objects of the real core (with the recording
// proxy in front of it), and the OpenWebNet simulator's event session
// carrying the bus's frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "own_gateway_sim.h"
#include "process_under_test.h"
#include "recording_proxy.h"
#include "testsupport.h"

namespace owngwd_thermo_test {

const std::string kCoreSocket = "/tmp/hvra_variables/sockets/hvra_fsmcore.socket";

class OwngwdThermoTest : public coretest::ModelFixture {
protected:
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvratest::syslog_lines()) printf("%s\n", line.c_str());
        daemon.stop();
        ModelFixture::TearDown();
    }

    // What the daemon reported on behalf of its runner 900, as "id|value".
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& r : proxy.joined("SERVICE_RUNONELEMENT")) {
            const std::string tail = "|NO-OPTIONALS|NO-HASHCODE|900";
            if (r.size() < tail.size() || r.compare(r.size() - tail.size(), tail.size(), tail) != 0) continue;
            const std::string head = r.substr(0, r.size() - tail.size());
            const size_t bar = head.find("|SETVALUE|");
            if (bar != std::string::npos) out.push_back(head.substr(0, bar) + "|" + head.substr(bar + 10));
        }
        return out;
    }

    hvratest::OwnGatewaySim sim{hvratest::OwnGatewaySim::Script{}};
    hvratest::RecordingProxy proxy;
    hvratest::Process daemon;
};

TEST_F(OwngwdThermoTest, BusFramesReachTheCoreOncePerChange) {
    const std::string optionalp = "COMMUNICATION=2|IP_ADDRESS=127.0.0.1|IP_PORT=" + std::to_string(sim.port());
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, PHPCLASS, OPTIONALP) VALUES (900, 'SCRIPT', 'scs', "
                  "'hvraScsGateway', '" +
                  optionalp +
                  "');"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, VALUES_TYPE) VALUES "
                  "(901, 'VIRTUALOBJECT', 'ok', 'gatewayOK', 'STRING'), "
                  "(902, 'VIRTUALOBJECT', 'status', 'gatewaySTATUS', 'STRING');"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, OPTIONALP, PHPCLASS) VALUES "
                  "(10, 'CONTAINER', 'zone 1', '4;10', 'WHERE_TYPE=2|WHERE_N1=1', 'hvraScsContainerThermo'), "
                  "(20, 'CONTAINER', 'zone 2', '4;20', 'WHERE_TYPE=2|WHERE_N1=2', 'hvraScsContainerThermo');"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, VALUES_TYPE, MSP, PHPCLASS) "
                  "VALUES (11, 'VIRTUALOBJECT', 't1', 'temperature', '21.0', 'FLOATING', '4;11', 'hvraScsObject'), "
                  "(12, 'VIRTUALOBJECT', 'heat', 'heat_requesting', '1', 'NUMERIC', '4;12', 'hvraScsObject'), "
                  "(13, 'VIRTUALOBJECT', 'cool', 'cool_requesting', '0', 'NUMERIC', '4;13', 'hvraScsObject'), "
                  "(21, 'VIRTUALOBJECT', 't2', 'temperature', '18.0', 'FLOATING', '4;21', 'hvraScsObject');"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (900, 901), (900, 902), "
                  "(10, 900), (20, 900), (10, 11), (10, 12), (10, 13), (20, 21);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    proxy = hvratest::RecordingProxy::start(kCoreSocket, "/tmp/core-record");
    daemon = hvratest::Process::start_program(
        "owngwd", {hvratest::built("daemons/owngwd/owngwd"), "--id", "900", "--loop", "--timer", "0"});
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    // The zones are loaded before the loop asks the bus for its states.
    ASSERT_TRUE(sim.wait_frames([](const auto& frames) {
        for (const auto& f : frames)
            if (f.text == "*#4*1##") return true;
        return false;
    }, std::chrono::seconds(20)));

    ASSERT_TRUE(sim.send_event({"*#4*1*0*0215##"}));
    ASSERT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 11;", "21.5\n"));
    ASSERT_TRUE(sim.send_event({"*#4*1*0*0215##", "*#4*2*0*0175##", "*#4*1*19*1*0##"}));
    ASSERT_TRUE(eventually("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (11, 12, 13, 21) ORDER BY ID;",
                           "11|21.5\n12|0\n13|1\n21|17.5\n"));
    EXPECT_EQ(reports(), (std::vector<std::string>{"11|21.5", "21|17.5", "12|0", "13|1"}));
}

}  // namespace owngwd_thermo_test
