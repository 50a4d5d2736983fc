// gtw_tech: the older loop with which a script-runner daemon (alarmbusd,
// lightlinkd) takes the core's calls. It owns one command endpoint, waits one
// select pass per run() on it and the daemon's own descriptors, answers a
// SERVICE_RUNONELEMENT at once with FSMC-000 and keeps the call for its
// caller. Unlike GtwHandler it keeps no gateway list and calls no gateway: after
// each pass the caller reads the run status and, for a new call, the last
// call. It logs nothing itself; every failure is its last error.
//
// Signals (installed by initialize, for the life of the process): SIGSEGV and
// SIGABRT end the process with status 1 through the process kit; SIGPIPE,
// SIGCHLD and SIGTERM only wake the self-pipe, and a pass does their work:
// nothing for the first two, the end of the process with status 0 for
// SIGTERM. A daemon that waits in a select of its own watches
// SelfPipe::read_fd() beside the command endpoint and calls run() when
// either is ready.
//
// The daemon's own descriptors come either with add_readfd after each
// reset_readset (the caller then reads the ready set), or once with a
// handler (watch_readfd): a pass that finds no core call calls the handler
// of every watched descriptor that is ready, in the order of registration.
//
// A request is read to its end within GtwHandler::requestReadTimeout, in the
// limits of gtwcodec::RequestAssembly and the 64 slots of 511 characters; a
// request beyond them is refused like a malformed one.
#pragma once

#include <sys/select.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gtw_watch_table.h"
#include "gtwhandler.h"
#include "unique_fd.h"

// One call of the core, from the request's parameters in order.
struct roe_call {
    int32_t objectId = 0;
    std::string action;
    std::string value;
    std::string optionals;
    std::string hashcode;
    std::string callerId;
};

class gtw_tech {
public:
    using runStatusType = gtwhandlernamespace::runStatusType;
    // Stored and checked for presence; the loop never calls it.
    using roe_callback = std::function<int(const roe_call&)>;

    static constexpr int lastErrorMaxLength = 256;

    // A unix stream socket at `socketpath` (port -1).
    explicit gtw_tech(const std::string& socketpath);
    // TCP on 127.0.0.1 at `port`; 0: a port the system chooses at initialize.
    explicit gtw_tech(int port);
    gtw_tech();
    gtw_tech(const gtw_tech&) = delete;
    gtw_tech& operator=(const gtw_tech&) = delete;

    int initialize();
    int reset_readset();
    int add_readfd(int fd);
    // Put into the read set by every reset_readset from now on, its handler
    // called in a TECHCALL pass that finds it ready (the endpoint not: a
    // ready descriptor waits for the pass after a core call). Watched until
    // the Watch goes (see gtw_watch_table.h).
    [[nodiscard]] gtwport::WatchTable::Watch watch_readfd(int fd, gtwport::WatchTable::Handler handler);
    int run();
    int set_coreservicerunonelementcallback(roe_callback callback);
    const char* get_last_error() const { return lasterror ? lasterror->c_str() : nullptr; }
    int set_callbacktimeout(int seconds);
    int set_selecttimeout_seconds(int seconds);
    int set_selecttimeout_microseconds(int microseconds);
    int get_localport() const { return port; }
    // What a pass does with a signal that initialize catches: a daemon that
    // waits in a select of its own (gtwport::wait_ready) hands them here.
    static void serve_signal(int signo);
    static const char* get_version() { return "0.0.1_rev000001"; }

    // Read by the caller directly.
    std::optional<std::string> lasterror;
    std::optional<std::string> socketpath;
    int32_t port = 0;
    roe_callback roecallback;
    int32_t callbacktimeout = 5;
    fd_set readset{};
    int32_t maxfd = -1;
    UniqueFd commandendpoint;
    int32_t selecttimeout_usec = 0;
    int32_t selecttimeout_sec = 10;
    runStatusType runstatus = gtwhandlernamespace::TIMEOUT;
    std::unique_ptr<roe_call> lastcall;
    // Whether this pass stored a new last call: a pass that takes another
    // request, or fails, leaves the run status as it was, and a CORECALL
    // left from an earlier pass must not be performed again.
    bool newcall = false;
    // What a pass does with a signal drained from the self-pipe. A daemon
    // that shuts down in an order of its own (alarmbusd) puts its handler
    // here, so that SIGTERM does not end the process under it.
    void (*signalserver)(int signo) = serve_signal;

private:
    gtwport::WatchTable watches;

    void set_last_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int serve_command_endpoint();
};
