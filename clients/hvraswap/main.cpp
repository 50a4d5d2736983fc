// hvraswap: brings the running suite's RAM-disk databases to flash through
// its own swapper, and says whether they got there. A box's stop runs it just
// before it sends hvrad SIGTERM (which stops the family without a swap), so
// that neither a stop nor a reboot loses what the suite wrote since its last
// swap.
//
//     hvraswap [-w SECONDS] [-s SOCKET]
//
// The swapper is asked, one request after another, to flush the track
// manager's transaction log into its RAM-disk database, then to swap the main
// database and the track database to flash; each request waits for the
// swapper's verdict. Every request is made even when one before it failed, so
// that as much as can reach flash does. All of them must be answered within
// the bound of -w (60 s unless told), so that a swapper that does not answer
// cannot hold the stop. Exit status 0 when every request was done, 1 when one
// was refused or not answered, 2 for a bad command line.
//
// Its lines go to standard output and to syslog (facility local0, ident
// hvraswap, the priority of an error when a request failed): a unit's output
// may go nowhere, and syslog is where the suite's record is.
#include <getopt.h>
#include <syslog.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "box_places.h"
#include "deadline_io.h"
#include "logging.h"
#include "sqliteswapper_client.h"
#include "sqliteswapper_codec.h"
#include "whole_number.h"

namespace {

constexpr const char* kDefaultSocket = HVRA_SWAPPER_SOCKET;
constexpr long kDefaultBound = 60;
constexpr long kLongestBound = 3600;

struct Step {
    std::string_view request;
    std::string_view payload;
    const char* what;
};
// The flush comes first: the track database on the RAM disk holds only what
// the track manager has flushed, and its swap copies that file.
constexpr Step kSteps[] = {
    // Any word but NO-VALUE and flush-now-external flushes both of the track
    // manager's processes; "0" is the web service's.
    {sqlscodec::kFlushOnDemand, "0", "flush of the track manager's log"},
    {sqlscodec::kSwapOnDemand, sqlscodec::kDatabaseNowInternal, "swap of the main database to flash"},
    {sqlscodec::kSwapOnDemand, sqlscodec::kDatabaseTrkNowInternal, "swap of the track database to flash"},
};

void say(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(int priority, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printf("[hvraswap] %s\n", line);
    fflush(stdout);
    syslog(priority, "%s", line);
}

// What a client's code says of a request that was not done.
std::string failure_of(int code) {
    switch (code) {
        case sqls::connect_failed:
            return "no swapper listens there (is the suite running?)";
        case sqls::reply_failed:
            return "no answer from the swapper in time";
        case sqls::manager_unreachable:
            return "the swapper answered SQLS-703: a database manager did not do it";
        default:
            return "the swapper answered SQLS-" + std::to_string(code);
    }
}

int usage() {
    fprintf(stderr, "usage: hvraswap [-w SECONDS] [-s SOCKET]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The client's own lines (a failed connect, a reply that does not
    // parse) in the shell's form; the verdicts below also go to syslog.
    use_shell_console("[hvraswap] ");
    use_colours_on_terminal_only();
    ghvra_log_level = 1;
    openlog("hvraswap", LOG_PID, LOG_LOCAL0);
    std::string socket = kDefaultSocket;
    long bound = kDefaultBound;
    for (int option; (option = getopt(argc, argv, "w:s:")) != -1;) {
        if (option == 's') {
            socket = optarg;
        } else if (option == 'w') {
            const NumberRead read = whole_number(optarg, NumberRule::Digits32);
            if (!read.ok() || read.value < 1 || read.value > kLongestBound) return usage();
            bound = static_cast<long>(read.value);
        } else {
            return usage();
        }
    }
    if (optind != argc) return usage();

    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bound);
    int failed = 0;
    for (const Step& step : kSteps) {
        const int code = sqliteswapper_local_request_withpayload(socket, std::string(step.request),
                                                                 std::string(step.payload), deadline);
        if (code == sqls::done) continue;
        ++failed;
        say(LOG_ERR, "the %s failed at '%s': %s", step.what, socket.c_str(), failure_of(code).c_str());
    }
    if (failed != 0) {
        say(LOG_ERR, "%d of %zu requests failed: the RAM-disk databases may not all be on flash", failed,
            std::size(kSteps));
        return 1;
    }
    say(LOG_INFO, "the RAM-disk databases are on flash");
    return 0;
}
