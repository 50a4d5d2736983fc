// Every program keeps the logging family fully on, so that each line's
// formatting runs under the sanitizers, but sends the console copy to
// /dev/null and masks syslog: a fuzzer makes millions of calls, and each
// would otherwise print and reach the host's syslog.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "logging.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ghvra_log_level = 3;
    gverbose = 1;
    setlogmask(LOG_MASK(LOG_EMERG));
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}
