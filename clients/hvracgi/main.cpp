// hvracgi: the GET request CGI, run by the web server once per request. Its
// standard output is the page: every log line goes to syslog only.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "client_address.h"
#include "hvracgi_process.h"
#include "logging.h"
#include "process_kit.h"

int main(int argc, char** argv) {
    use_syslog_only("hvracgi");
    ghvra_log_facility = LOG_LOCAL0;
    openlogfile();

    prockit::set_identity({.head = "main->", .name = "hvracgi"});
    const prockit::FatalSignal fatal[] = {
        {SIGSEGV, "Hvracgi has received a 'Segmentation Fault' signal: check code"}};
    if (!prockit::install_fatal_signals(fatal)) return 1;

    // The program takes no option: whatever is given, the usage.
    opterr = 0;
    if (getopt(argc, argv, "h?") != -1) {
        hvracgi::usage(argv[0]);
        return 1;
    }

    const hvracgi::CgiAnswer answer = hvracgi::answer_query(
        getenv("QUERY_STRING"), hvraws::derive_client_address(getenv("REMOTE_ADDR"), getenv("HTTP_X_FORWARDED_FOR")));
    fwrite(answer.page.data(), 1, answer.page.size(), stdout);
    fflush(stdout);
    return answer.exit_status;
}
