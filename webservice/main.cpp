// hvraws: the SOAP web service, run by the box's web server once per HTTP
// request. It reads one SOAP request on standard input, checks the caller,
// asks the core (or, for a few operations, a database manager or the
// swapper), writes the SOAP answer on standard output and exits. Standard
// output is the answer: every log line goes to syslog only.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "dbmanager_clients.h"
#include "hvraws.nsmap"
#include "hvraws_utility.h"
#include "process_kit.h"
#include "soapH.h"
#include "logging.h"

namespace {

constexpr ULONG64 kRequestLimit = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
    use_syslog_only("hvraws");
    ghvra_log_facility = LOG_LOCAL0;
    ghvra_log_level = hvraws::Settings{}.log_level;
    openlogfile();

    prockit::set_identity({.head = "main->", .name = "hvraws"});
    const prockit::FatalSignal fatal[] = {
        {SIGSEGV, "Hvraws has received a 'Segmentation Fault' signal: check code"}};
    if (!prockit::install_fatal_signals(fatal)) return 1;

    // The program takes no option: whatever is given, the usage.
    opterr = 0;
    if (getopt(argc, argv, "h") != -1) {
        hvraws::usage(argv[0]);
        return 1;
    }

    hvraws::init_environment();
    // The managers' TCP ports serve only root and the suite's user; this
    // program runs as the web server's user with the suite's group by its
    // own set-group-id, which opens the managers' unix request sockets.
    dbmanager_requests_through_local_sockets();
    struct soap soap;
    // The answer is buffered and leaves in one write: unbuffered, the engine
    // writes each tag and text on its own (some ninety writes for a short
    // answer), and the web server forwards every piece as it comes.
    soap_init1(&soap, SOAP_C_UTFSTRING | SOAP_IO_BUFFER);
    // A request is a few short texts (the longest, a schedule or a statement,
    // some thousands of characters); the engine reads anything up to this
    // bound and answers a fault beyond it.
    soap.recv_maxlength = kRequestLimit;
    soap_serve(&soap);
    // The web server ends its HTTP answer when this end of its pipe closes:
    // closed now, the client has the whole answer while the process still
    // frees its memory and ends.
    close(STDOUT_FILENO);
    hvraws::purge_environment();
    soap_destroy(&soap);
    soap_end(&soap);
    soap_done(&soap);
    return 0;
}
