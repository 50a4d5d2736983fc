// The product-test service through the real core, with the product-test
// script's stand-in at its fixed path: the answer is how the script ended.
// The index-permission sync, which no request runs, in a child of the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FSMCoreFunctions.h"
#include "SOLVOIndexPermissionsutil.h"
#include "child_process.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "testsupport.h"

using namespace coretest;

namespace {

constexpr const char* kScript = "/usr/local/bin/hvraquessarunproducttests.sh";
constexpr const char* kCalls = "/var/run/hvraquessarunproducttests.calls";
constexpr const char* kExit = "/var/run/hvraquessarunproducttests.exit";

class ProductTests : public ModelFixture {};

TEST_F(ProductTests, AnswerIsHowTheScriptEnded) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // Absent first: nothing is installed at the script's path yet.
    EXPECT_EQ(request(fsmreq::SERVICE_QUESSARUNPRODUCTTESTS), 255);
    EXPECT_TRUE(hvratest::wait_until([&] {
        return core_.printed("SolvoProductTestutil->quessa_run_product_tests execl failed with error 'No such file or "
                             "directory'");
    })) << core_.output();
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_servicequessarunproducttest failed due to child exit with "
                              "status=255"));

    hvratest::install_standin("hvraquessarunproducttests.sh", kScript);
    const struct {
        const char* ends;  // the stand-in's exit file
        int code;
        const char* line;
    } cases[] = {
        {"", FSMC_SUCCESS, "[hvrad] Product tests ran successfully"},
        {"3", 3, "FSMCoreFunctions->fsm_servicequessarunproducttest failed due to child exit with status=3"},
        {"KILL", 9, "FSMCoreFunctions->fsm_servicequessarunproducttest failed due to child exit for signal=9"},
    };
    size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ends);
        hvratest::write_file(kExit, c.ends);
        EXPECT_EQ(request(fsmreq::SERVICE_QUESSARUNPRODUCTTESTS), c.code);
        EXPECT_TRUE(hvratest::wait_until([&] { return core_.printed(c.line); })) << core_.output();
        // Run once, with no argument.
        EXPECT_EQ(hvratest::read_file(kCalls), std::string(++runs, '\n'));
    }

    // A parameter is refused before anything runs.
    EXPECT_EQ(request(fsmreq::SERVICE_QUESSARUNPRODUCTTESTS, {"now"}), FSMC_WRONG_PARAMETER_COUNT);
    EXPECT_TRUE(hvratest::wait_for_syslog("FSMCoreFunctions->fsm_servicequessarunproducttest error too few or too "
                                          "much parameters: No parameters needed"));
    EXPECT_EQ(hvratest::read_file(kCalls), std::string(runs, '\n'));
}

// The sync replaces the process that calls it; its status is the script's,
// and -1 (255 as an exit status) when the script is missing.
TEST(IndexPermissionsSync, ChildBecomesTheScript) {
    const auto run = [] {
        ChildProcess child = ChildProcess::fork_function([] { return sync_solvo_index_permissions(); });
        return child.wait();
    };
    ChildStatus missing = run();
    EXPECT_EQ(missing.kind, ChildStatus::Kind::Exited);
    EXPECT_EQ(missing.value, 255);

    hvratest::install_standin("hvrasyncsolvoindexpermissions.sh", "/usr/local/bin/hvrasyncsolvoindexpermissions.sh");
    hvratest::write_file("/var/run/hvrasyncsolvoindexpermissions.exit", "5\n");
    ChildStatus ran = run();
    EXPECT_EQ(ran.kind, ChildStatus::Kind::Exited);
    EXPECT_EQ(ran.value, 5);
    EXPECT_EQ(hvratest::read_file("/var/run/hvrasyncsolvoindexpermissions.calls"), "\n");
}

}  // namespace
