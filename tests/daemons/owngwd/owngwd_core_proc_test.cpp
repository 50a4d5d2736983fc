// owngwd as the real core starts it: a loop-mode runner of a CSCMD object
// with the SCS gateway's class, whose first RUN starts the daemon; the
// daemon announces its port, opens the link to the simulator and asks the
// bus for its states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "own_gateway_sim.h"
#include "testsupport.h"

namespace {

class OwngwdCoreRunner : public coretest::ModelFixture {};

TEST_F(OwngwdCoreRunner, StartedByTheCoreAsksTheBusForItsStates) {
    hvratest::OwnGatewaySim sim{hvratest::OwnGatewaySim::Script{}};
    const std::string daemon =
        hvratest::exec_path(hvratest::built("daemons/owngwd/owngwd"), hvratest::runner_path("owngwd"));
    const std::string optionalp = "loop=1|interpreter=c|COMMUNICATION=2|IP_PORT=" + std::to_string(sim.port());
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID, PHPCLASS) "
                  "VALUES (20, 'CSCMD', 'scs', '-', '" +
                  daemon + "', '" + optionalp + "', 1, 'hvraScsGateway');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(request(fsmreq::SERVICE_RUNONELEMENT,
                      {"20", "RUN", "start", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}),
              0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID, MIN_VALUE > 0 FROM HVRAD_OBJECT WHERE ID = 20;", "3|1\n"));
    const std::vector<std::string> expected = {"*#1*0##", "*#2*0##", "*#4*1##", "*#25*30##"};
    EXPECT_TRUE(hvratest::wait_until([&] {
        std::vector<std::string> sent;
        // The date and time request of the clock library may come between.
        for (const auto& f : sim.frames())
            if (f.text != "*#13**22##") sent.push_back(f.text);
        return sent == expected;
    }, std::chrono::seconds(20)));
}

}  // namespace
