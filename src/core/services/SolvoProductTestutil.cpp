// The product-test script run by path, no shell: the one caller is the
// core's product-test service, which forks before it calls.
#include "SolvoProductTestutil.h"

#include <cstring>
#include <string>

#include "child_process.h"
#include "logging.h"

namespace {
// Installed beside the daemon; there is no setting for it.
const std::string kProductTestScript = "/usr/local/bin/hvraquessarunproducttests.sh";
}  // namespace

int quessa_run_product_tests() {
    verbose_debug("entering SolvoProductTestutil->quessa_run_product_tests");
    const int exec_errno = exec_in_place(kProductTestScript, {program_base_name(kProductTestScript)});
    error("SolvoProductTestutil->quessa_run_product_tests execl failed with error '%s'", strerror(exec_errno));
    const int status = -1;
    verbose_debug("exiting SolvoProductTestutil->quessa_run_product_tests exit status '%d'", status);
    return status;
}
