// A daemon on the framework as the real core runs it: started as a loop-mode
// script runner of a CSCMD object, called on the port it announced, and its
// value report taken by the core into the object model.
#include <gtest/gtest.h>

#include <string>

#include "fsmcore_requests.h"
#include "model_fixture.h"

namespace {

class RunnerDaemon : public coretest::ModelFixture {};

TEST_F(RunnerDaemon, StartedCalledAndReporting) {
    const std::string daemon = hvratest::exec_path(hvratest::built("tests/pellixlibs/hvra_test_gateway_daemon"),
                                                   hvratest::runner_path("hvra_test_gateway_daemon"));
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE, MSP, OPTIONALP, STATUS_ID) VALUES "
                  "(20, 'CSCMD', 'runner', '-', '" + daemon + "', 'loop=1|interpreter=c', 1);"
                  "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES (21, 'CLOCK', 'clock', '00:00');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const auto roe = [](const std::string& optionals, const std::string& payload) {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {"20", "RUN", payload, optionals, "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    };

    // Its announcement made it a running runner on its port.
    EXPECT_EQ(roe("NO-OPTIONALS", "start"), 0);
    ASSERT_TRUE(eventually("SELECT STATUS_ID, MIN_VALUE > 0 FROM HVRAD_OBJECT WHERE ID = 20;", "3|1\n"));

    // A call reaches its gateway; the value it reports lands in the object.
    EXPECT_EQ(roe("report=21", "08:15"), 0);
    EXPECT_TRUE(hvratest::wait_until([] {
        return hvratest::path_exists("/tmp/gtwd-20.calls") &&
               hvratest::read_file("/tmp/gtwd-20.calls") == "20|RUN|08:15|report=21|NO-HASHCODE|WEB-HALVORA_SOAP\n";
    }));
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 21;", "08:15\n"));
    EXPECT_TRUE(hvratest::wait_until([] {
        return hvratest::path_exists("/tmp/gtwd-20.reports") && hvratest::read_file("/tmp/gtwd-20.reports") == "0|\n";
    }));
}

}  // namespace
