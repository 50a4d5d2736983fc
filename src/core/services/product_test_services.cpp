// The product-test service. The script may run for minutes; its client
// waits for the answer as long, which is why this runs in a servant.
#include "product_test_services.h"

#include <cerrno>
#include <cstring>

#include "SolvoProductTestutil.h"
#include "child_process.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "logging.h"

namespace {

// What a script that cannot start ends with (-1 as an exit status), and the
// answer to a fork that failed: no product test ran either way.
constexpr int kNotStarted = 255;

}  // namespace

int fsm_servicequessarunproducttest(int connection, int /*count*/, const fsmcodec::Slots& /*params*/) {
    verbose_info("[hvrad] Run product test using Quessa spcifications...");
    ChildProcess child = ChildProcess::fork_function([] { return quessa_run_product_tests(); });
    if (!child.started()) {
        error("FSMCoreFunctions->fsm_servicequessarunproducttest fork failed with error '%s'", strerror(errno));
        return fsmcore_response(connection, kNotStarted);
    }
    ChildStatus status = child.wait();
    // A script stopped and continued has not ended yet.
    while (status.kind == ChildStatus::Kind::Stopped) status = child.wait();

    int code = kNotStarted;
    switch (status.kind) {
        case ChildStatus::Kind::Signaled:
            error("FSMCoreFunctions->fsm_servicequessarunproducttest failed due to child exit for signal=%d",
                  status.value);
            code = status.value;
            break;
        case ChildStatus::Kind::Exited:
            if (status.value != 0) {
                error("FSMCoreFunctions->fsm_servicequessarunproducttest failed due to child exit with status=%d",
                      status.value);
                code = status.value;
            } else {
                verbose_info("[hvrad] Product tests ran successfully");
                code = FSMC_SUCCESS;
            }
            break;
        default:
            error("FSMCoreFunctions->fsm_servicequessarunproducttest failed waiting for its child: '%s'",
                  strerror(status.wait_errno));
            break;
    }
    return fsmcore_response(connection, code);
}
