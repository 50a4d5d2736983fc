// The older runner loop (see the header).
#include "gtw_tech.h"

#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "Cstylecode.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gtw_command_port.h"
#include "gtw_request_codec.h"
#include "process_kit.h"
#include "self_pipe.h"
#include "whole_number.h"

namespace gtw_tech_loop {

// The loop's request reader with its own head; its rules are today's
// framework's (a wait time must be a number).
constexpr pellix::Edition kReader = [] {
    pellix::Edition e = pellix::kEdition006;
    e.parse_head = "gtw_tech::run";
    e.tag_word = "strtok";
    e.waittime_any_text = false;
    return e;
}();

// No line: this loop logs nothing, also not on its way out.
const prockit::FatalSignal kFatalSignals[] = {{SIGSEGV, ""}, {SIGABRT, ""}};

// The name is only used in the error text when catching the signal fails.
struct LoopSignal {
    int signo;
    int flags;
    const char* name;
};
// SIGTERM alone goes without SA_RESTART, so that a blocking call it interrupts can return instead
// of being resumed.
const LoopSignal kLoopSignals[] = {
    {SIGPIPE, SA_RESTART, "SIGPIPE"},
    {SIGCHLD, SA_RESTART, "SIGCHLD"},
    {SIGTERM, 0, "SIGTERM"},
};

// SIGPIPE and SIGCHLD only had to interrupt nothing: a send that lost its
// reader fails with EPIPE, a child is the daemon's to reap.
void serve_signal(int signo) {
    // Called by wait_ready for signals drained from the self-pipe, thus in the normal flow of the
    // program and not inside a signal handler.
    if (signo == SIGTERM) prockit::end_process(0);
}

}  // namespace gtw_tech_loop

void gtw_tech::serve_signal(int signo) { gtw_tech_loop::serve_signal(signo); }

// The port of -1 makes open_command_endpoint take the path instead of a port.
gtw_tech::gtw_tech(const std::string& path) : gtw_tech(-1) { socketpath = path; }

// No endpoint is opened here; that is left to initialize().
gtw_tech::gtw_tech(int newport) : port(newport) { FD_ZERO(&readset); }

// With port 0 the system chooses; initialize() stores the chosen port in the object, so a later
// initialize() asks for the same one.
gtw_tech::gtw_tech() : gtw_tech(0) {}

void gtw_tech::set_last_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    format_last_error(lasterror, lastErrorMaxLength, format, ap);
    va_end(ap);
}

int gtw_tech::initialize() {
    // Installed one row at a time, so that the error can name the signal that failed.
    for (const prockit::FatalSignal& row : gtw_tech_loop::kFatalSignals)
        if (!prockit::install_fatal_signals(std::span(&row, 1))) {
            set_last_error("gtw_tech::run error cannot initialize %s handler",
                           row.signo == SIGSEGV ? "SIGSEGV" : "SIGABRT");
            return -1;
        }
    for (const gtw_tech_loop::LoopSignal& row : gtw_tech_loop::kLoopSignals)
        if (!SelfPipe::ensure_open() || !SelfPipe::catch_signal(row.signo, row.flags)) {
            set_last_error("gtw_tech::run error cannot initialize %s handler", row.name);
            return -1;
        }

    // The old endpoint goes first: the new one may take its path or port.
    commandendpoint.reset();
    commandendpoint = gtwport::open_command_endpoint(port, socketpath);
    if (!commandendpoint) {
        set_last_error("gtw_tech::run error cannot initialize commands endpoint");
        return -1;
    }
    return 0;
}

// Needed before each run(), which leaves only the ready descriptors in the set. Descriptors given
// to add_readfd are lost here and must be added again; watched ones are put back from the table.
int gtw_tech::reset_readset() {
    FD_ZERO(&readset);
    maxfd = -1;
    if (commandendpoint) {
        FD_SET(commandendpoint.get(), &readset);
        maxfd = commandendpoint.get();
    }
    watches.put_into(readset, maxfd);
    return 0;
}

// Adds a descriptor for the next run() only. A descriptor out of range is left out and the result
// is still 0.
int gtw_tech::add_readfd(int fd) {
    // A descriptor beyond the set's size cannot be waited for with select.
    if (fd < 0 || fd >= FD_SETSIZE) return 0;
    FD_SET(fd, &readset);
    if (fd > maxfd) maxfd = fd;
    return 0;
}

// The watch takes effect at the next reset_readset(), which puts the table's descriptors into the
// set.
gtwport::WatchTable::Watch gtw_tech::watch_readfd(int fd, gtwport::WatchTable::Handler handler) {
    return watches.add(fd, std::move(handler));
}

int gtw_tech::set_coreservicerunonelementcallback(roe_callback callback) {
    if (!callback) {
        set_last_error("gtw_tech::set_coreservicerunonelementcallback error function parameter is NULL, cannot "
                       "assign callback");
        return -1;
    }
    // Replacing a callback succeeds with 0, but leaves this warning in the last error.
    if (roecallback)
        set_last_error("gtw_tech::set_coreservicerunonelementcallback warning callback function pointer already set, "
                       "overwrite!");
    roecallback = std::move(callback);
    return 0;
}

int gtw_tech::set_callbacktimeout(int seconds) {
    callbacktimeout = seconds;
    return 0;
}

// Not checked here: a negative value makes the wait in run() fail, and run() gives -1.
int gtw_tech::set_selecttimeout_seconds(int seconds) {
    selecttimeout_sec = seconds;
    return 0;
}

int gtw_tech::set_selecttimeout_microseconds(int microseconds) {
    selecttimeout_usec = microseconds;
    return 0;
}

int gtw_tech::run() {
    // Cleared first, so that after the pass it is true only if this pass brought a call.
    newcall = false;
    // Only noted in the last error; the pass goes on without a callback.
    if (!roecallback)
        set_last_error("gtw_tech::run error function pointer roecallback is NULL, cannot run callback methods from "
                       "inside");
    const auto serve = signalserver ? signalserver : gtw_tech_loop::serve_signal;
    int ready = gtwport::wait_ready(readset, maxfd, selecttimeout_sec, selecttimeout_usec, serve);
    // A watched descriptor closed by its owner makes select fail with EBADF. The wait is repeated,
    // with its full time-out, only when drop_closed reports success; otherwise the failure is
    // passed on below.
    while (ready < 0 && errno == EBADF && watches.drop_closed(readset))
        ready = gtwport::wait_ready(readset, maxfd, selecttimeout_sec, selecttimeout_usec, serve);
    if (ready < 0) {
        set_last_error("gtw_tech::run select failed with error '%s'", strerror(errno));
        return -1;
    }
    if (ready == 0) {
        runstatus = gtwhandlernamespace::TIMEOUT;
        return 0;
    }
    // The command endpoint goes first: when watched descriptors are ready too, they are not served
    // in this pass. select reports them again while they stay readable, once the set is rebuilt.
    if (!commandendpoint || !FD_ISSET(commandendpoint.get(), &readset)) {
        runstatus = gtwhandlernamespace::TECHCALL;
        watches.serve(readset);
        return 0;
    }
    return serve_command_endpoint();
}

// Takes one connection per pass; others stay in the endpoint's queue for later passes.
int gtw_tech::serve_command_endpoint() {
    // Close-on-exec keeps the connection out of programs the daemon starts, which could otherwise
    // hold it open.
    UniqueFd connection(accept4(commandendpoint.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return -1;
    const auto refuse = [&](const std::string& text) {
        // The text quotes parts of the request, so it goes in as an argument: a percent sign in it
        // must not be read as a format.
        set_last_error("%s", text.c_str());
        shutdown(connection.get(), SHUT_RDWR);
        return -1;
    };
    // One deadline covers the whole request, so a client sending byte by byte gains no extra time.
    const gtwport::RequestText read = gtwport::read_request(
        connection.get(), std::chrono::steady_clock::now() + gtwhandlernamespace::GtwHandler::requestReadTimeout,
        gtw_tech_loop::kReader);
    if (!read.ok) return refuse(read.error);
    const gtwcodec::CoreRequest request = gtwcodec::parse_core_request(read.text, gtw_tech_loop::kReader);
    if (!request.ok) return refuse(request.error);
    // Cleared at the start, because slots 0 to 5 are read below even if the request brought fewer
    // values.
    fsmcodec::Slots slots{};
    if (const std::string refused = gtwcodec::fill_slots(request, slots.data(), gtw_tech_loop::kReader); !refused.empty())
        return refuse(refused);
    // Another function is no error: the connection is closed without an answer and the pass gives
    // 0.
    if (!fsmcodec::equals_nocase(request.function, fsmreq::SERVICE_RUNONELEMENT)) {
        shutdown(connection.get(), SHUT_RDWR);
        return 0;
    }
    // Answered before the object id is checked: the core must always see
    // success from a runner that took its call.
    fsmcore_response(connection.get(), 0, {});
    shutdown(connection.get(), SHUT_RDWR);
    // Closed before the record is made, so the core does not wait for what the daemon does with
    // the call.
    connection.reset();
    runstatus = gtwhandlernamespace::CORECALL;

    const NumberRead id = whole_number(slots[0].view(), NumberRule::Strtol32);
    // The core has its success by now, so the refusal shows only in the result and the last error;
    // newcall stays false and lastcall keeps the earlier call.
    if (!id) {
        set_last_error("gtw_tech::run ObjectID in first parameter <%s> is not a valid number, continuing for the next "
                       "request",
                       slots[0].c_str());
        return -1;
    }
    auto call = std::make_unique<roe_call>();
    call->objectId = static_cast<int32_t>(id.value);
    call->action = slots[1].str();
    call->value = slots[2].str();
    call->optionals = slots[3].str();
    call->hashcode = slots[4].str();
    call->callerId = slots[5].str();
    // Replaced only when the new record is complete, and before newcall announces it.
    lastcall = std::move(call);
    newcall = true;
    return 0;
}
