// The programming-mode probe against a real knxd on a dummy bus (where no
// device answers) and against a URL where nothing listens: each fails with
// its own warning, the first only after the daemon took the request.
#include <gtest/gtest.h>

#include <string>

#include "EIBDutil.h"
#include "knxd_bus.h"
#include "testsupport.h"
#include "logging.h"

namespace {

using namespace std::chrono_literals;

TEST(EibdProbe, FailsWithTheStepThatFailed) {
    const int saved_verbose = gverbose;
    const int saved_level = ghvra_log_level;
    gverbose = 1;
    ghvra_log_level = 3;
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());

    const struct {
        const char* url;
        const char* warning;
    } cases[] = {
        {"local:/tmp/eib", "EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function "
                           "EIB_M_Progmode_Status"},
        {"local:/tmp/nothing-listens", "EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling "
                                       "function EIBSocketURL for 'local:/tmp/nothing-listens': No such file or "
                                       "directory"},
        {"usb:1-1", "EIBDutil->eibd_tpuart_sendprogmodestatusrequestdatagram error calling function EIBSocketURL "
                    "for 'usb:1-1': Invalid argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        int result = 0;
        const std::string console = hvratest::capture_stdout(
            [&] { result = eibd_tpuart_sendprogmodestatusrequestdatagram(c.url, 0x1105); });
        EXPECT_EQ(result, -1);
        EXPECT_NE(console.find(c.warning), std::string::npos) << console;
    }
    EXPECT_TRUE(knxd.running());
    gverbose = saved_verbose;
    ghvra_log_level = saved_level;
}

}  // namespace
