// haipaneld as the real core starts and calls it: a loop-mode runner of a
// CSCMD object, which announces its port and takes the runner calls that the
// core forwards to it.
#include <gtest/gtest.h>

#include <string>

#include "fsmcore_requests.h"
#include "haipaneld_test_kit.h"
#include "model_fixture.h"

namespace {

class PanelRunner : public coretest::ModelFixture {};

TEST_F(PanelRunner, StartedByTheCoreAndCalled) {
    hvratest::HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    const std::string daemon =
        hvratest::exec_path(hvratest::built("daemons/haipaneld/haipaneld"), hvratest::runner_path("haipaneld"));
    // The core's runner keys and the panel's settings share the column.
    const std::string optionalp = "loop=1|interpreter=c|" + haipaneld_test::panel_settings(panel.port());
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID) VALUES "
                  "(20, 'CSCMD', 'panel', '-', '" + daemon + "', '" + optionalp + "', 1);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const auto roe = [](const std::string& payload) {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {"20", "RUN", payload, "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    };

    // Started on the first RUN: its ready line made it a running runner.
    EXPECT_EQ(roe("start"), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID, MIN_VALUE > 0 FROM HVRAD_OBJECT WHERE ID = 20;", "3|1\n"));
    const std::string log = "/var/log/HalvoraScripts_levitonrunnerid_20.log";
    EXPECT_TRUE(hvratest::wait_until([&] {
        return hvratest::read_file(log).find("HAI Central") != std::string::npos;
    }, std::chrono::seconds(20)));

    // A later RUN is forwarded to its port and answered there.
    EXPECT_EQ(roe("2"), 0);
    EXPECT_TRUE(hvratest::wait_until([&] {
        return hvratest::read_file(log).find("Chiamata da HVRAD WEB-HALVORA_SOAP su 20 con valore 2") !=
               std::string::npos;
    }));
    // The session it opened is the simulator's.
    EXPECT_GE(panel.connections(), 1);
}

}  // namespace
