// The handler loop of a script-runner daemon (see the header).
#include "gtwhandler.h"

#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Cstylecode.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gtw_command_port.h"
#include "gtw_request_codec.h"
#include "logging.h"
#include "process_kit.h"
#include "self_pipe.h"
#include "whole_number.h"

using gtwlistelementnamespace::GtwListElement;

namespace {

// The fatal handlers cannot format or log: the process is broken and the
// logger may be what broke. Their lines are prepared at initialize.
const prockit::FatalSignal kFatalSignals[] = {
    {SIGSEGV,
     "gtwhandler->gtwHandlerSigsegvHandler called, the instance receive a 'Segmentation Fault' signal, check code",
     gtwHandlerSigsegvHandler, FatalLineLevel::Error},
    {SIGABRT, "gtwhandler->gtwHandlerSigabrtHandler called, the instance receive a 'Abort' signal, memory problem",
     gtwHandlerSigabrtHandler, FatalLineLevel::Error},
};

// The signals whose work the loop does, in the order they are installed.
struct LoopSignal {
    int signo;
    void (*handler)(int);
    int flags;
    const char* handler_name;
    const char* name;
};
const LoopSignal kLoopSignals[] = {
    {SIGPIPE, gtwHandlerSigpipeHandler, SA_RESTART, "gtwHandlerSigpipeHandler", "SIGPIPE"},
    {SIGCHLD, gtwHandlerSigchldHandler, SA_RESTART, "gtwHandlerSigchldHandler", "SIGCHLD"},
    {SIGTERM, gtwHandlerSigtermHandler, 0, "gtwHandlerSigtermHandler", "SIGTERM"},
};

bool (*signal_hook)(int) = nullptr;
// Set by gtwHandlerEndWait from the hook, taken by the wait it ends.
bool wait_ended = false;
bool take_wait_ended() { return std::exchange(wait_ended, false); }

// The work of a signal caught since the last look, in the loop.
void serve_signal(int signo) {
    if (signal_hook != nullptr && signal_hook(signo)) return;
    const pellix::Edition& edition = pellix::edition();
    const auto row = std::find_if(std::begin(kLoopSignals), std::end(kLoopSignals),
                                  [signo](const LoopSignal& s) { return s.signo == signo; });
    if (row == std::end(kLoopSignals)) return;
    if (edition.signal_notices)
        syslog(ghvra_log_facility | LOG_NOTICE, "void %s( int signum = %d)", row->handler_name, signo);
    void (*const line)(const char*, ...) = edition.pipe_and_child_as_errors ? error : warning;
    switch (signo) {
        case SIGPIPE:
            line("%s", "gtwhandler->gtwHandlerSigpipeHandler called, the instance receive a 'Pipe' signal, some "
                       "handlers went down");
            break;
        case SIGCHLD:
            line("%s", "gtwhandler->gtwHandlerSigchldHandler called, the instance receive a 'Child' signal, some "
                       "handlers went down");
            break;
        case SIGTERM: prockit::end_process(0);
    }
}

}  // namespace

void gtwHandlerSetSignalHook(bool (*hook)(int signum)) { signal_hook = hook; }
void gtwHandlerEndWait() { wait_ended = true; }

void gtwHandlerSigsegvHandler(int signum) { prockit::fatal_signal(signum); }
void gtwHandlerSigabrtHandler(int signum) { prockit::fatal_signal(signum); }
// Only a wake-up of the loop: logging here could interrupt the logger itself.
void gtwHandlerSigpipeHandler(int signum) { SelfPipe::wake(signum); }
void gtwHandlerSigchldHandler(int signum) { SelfPipe::wake(signum); }
void gtwHandlerSigtermHandler(int signum) { SelfPipe::wake(signum); }

namespace gtwhandlernamespace {

GtwHandler::GtwHandler() = default;

GtwHandler::GtwHandler(const std::string& gtwsocket, int argc, char** argv) : GtwHandler(-1, argc, argv) {
    localSocketWithCoreURL = gtwsocket;
}

GtwHandler::GtwHandler(int gtwport, int, char**)
    : callbackTimeout(libenvgtw_defs::defaultCallbackTimeout),
      localPortWithCore(gtwport),
      selectusec(libenvgtw_defs::defaultSelectTimeoutMicroSeconds),
      selectsec(libenvgtw_defs::defaultSelectTimeoutSeconds),
      gtwList(std::in_place) {
    FD_ZERO(&readfds);
}

GtwHandler::GtwHandler(int argc, char** argv) : GtwHandler(libenvgtw_defs::localPortWithCore_default, argc, argv) {}

int GtwHandler::initialize() {
    for (const prockit::FatalSignal& row : kFatalSignals)
        if (!prockit::install_fatal_signals(std::span(&row, 1))) {
            setLastError("GtwHandler::initialize error cannot initialize %s handler",
                         row.signo == SIGSEGV ? "SIGSEGV" : "SIGABRT");
            return -1;
        }
    for (const LoopSignal& row : kLoopSignals)
        if (!SelfPipe::ensure_open() || !prockit::install_handler(row.signo, row.handler, row.flags)) {
            setLastError("GtwHandler::initialize error cannot initialize %s handler", row.name);
            return -1;
        }

    // The old endpoint goes first: the new one may take its path or port.
    localSocketWithCore.reset();
    // Here any port below -1 asks for a chosen one too; it stays as it was
    // when none could be had.
    int port = localPortWithCore < -1 ? 0 : localPortWithCore;
    localSocketWithCore = gtwport::open_command_endpoint(port, localSocketWithCoreURL);
    if (port > 0) localPortWithCore = port;
    if (!localSocketWithCore) {
        setLastError("GtwHandler::initialize error cannot initialize commands endpoint");
        return -1;
    }
    return 0;
}

int GtwHandler::cleanup() {
    refreshMaxFd();
    return 0;
}

// Descriptors below the edition's lowest (-1 "none", and 0 in the newer
// edition) and beyond a descriptor set never enter the watched set. No
// negative one either, whatever an edition says: FD_SET of one writes
// outside the set (the checked FD_SET of _FORTIFY_SOURCE says so where an
// optimizer inlines addGateway(-1, ...)).
bool GtwHandler::watched(int fd) const {
    return fd >= 0 && fd >= pellix::edition().lowest_watched_fd && fd < FD_SETSIZE;
}

void GtwHandler::refreshMaxFd() {
    FD_ZERO(&readfds);
    maxfdintofds = -1;
    if (localSocketWithCore) {
        FD_SET(localSocketWithCore.get(), &readfds);
        maxfdintofds = localSocketWithCore.get();
    }
    for (int i = 0; i < gtwListElementCount; ++i) {
        const int fd = (*gtwList)[i]->getFd();
        if (!watched(fd)) continue;
        FD_SET(fd, &readfds);
        maxfdintofds = std::max(maxfdintofds, fd);
    }
    watches.put_into(readfds, maxfdintofds);
}

int GtwHandler::addGateway(int newFd, gtwbasenamespace::GtwBaseClass* newHandler) {
    if (!gtwList || gtwListElementCount >= maxCustomGateways) return 30;
    (*gtwList)[gtwListElementCount++] = std::make_unique<GtwListElement>(newFd, newHandler);
    if (watched(newFd)) {
        FD_SET(newFd, &readfds);
        maxfdintofds = std::max(maxfdintofds, newFd);
    }
    return 0;
}

int GtwHandler::addGateway(gtwbasenamespace::GtwBaseClass* newHandler) { return addGateway(-1, newHandler); }

gtwport::WatchTable::Watch GtwHandler::watchDescriptor(int fd, gtwport::WatchTable::Handler handler) {
    gtwport::WatchTable::Watch watch = watches.add(fd, std::move(handler));
    if (watch) {
        FD_SET(fd, &readfds);
        maxfdintofds = std::max(maxfdintofds, fd);
    }
    return watch;
}

int GtwHandler::removeAt(int position) {
    if (!gtwList || position < 0 || position >= gtwListElementCount) return 16;
    auto& list = *gtwList;
    const auto found = list.begin() + position;
    found->reset();
    std::rotate(found, found + 1, list.begin() + gtwListElementCount);
    --gtwListElementCount;
    return 0;
}

int GtwHandler::removeGateway(int fd) {
    if (!gtwList) return 16;
    for (int i = 0; i < gtwListElementCount; ++i)
        if ((*gtwList)[i]->getFd() == fd) {
            removeAt(i);
            refreshMaxFd();
            return 0;
        }
    return 16;
}

int GtwHandler::removeGateway(gtwbasenamespace::GtwBaseClass* handler) {
    if (!gtwList) return 16;
    for (int i = 0; i < gtwListElementCount; ++i)
        if ((*gtwList)[i]->getHandler() == handler) return removeAt(i);
    return 16;
}

int GtwHandler::removeGatewayAtIndex(int position) { return removeAt(position); }

int GtwHandler::sendStatusToCore(int status) {
    if (status < 0)
        std::printf("%d,%d\n", -1, -1);
    else
        std::printf("%d,%d\n", 0, localPortWithCore);
    return std::fflush(stdout);
}

void GtwHandler::setSelectTimeout(unsigned seconds, unsigned microseconds) {
    selectsec = static_cast<int>(seconds);
    selectusec = static_cast<int>(microseconds);
}

const char* GtwHandler::getVersion() const { return pellix::edition().handler_version.data(); }

void GtwHandler::setLastError(const char* format, ...) {
    if (format == nullptr) return;
    va_list ap;
    va_start(ap, format);
    format_last_error(lastError, lastErrorMaxLength, format, ap);
    va_end(ap);
    if (pellix::edition().last_error_logged) logged_info("%s", lastError->c_str());
}

int GtwHandler::CoreRequestResponse(int coreendpoint, int responsestatus, int outparamscount,
                                    const std::vector<std::string>& outparams) {
    const size_t count = std::min(outparams.size(), static_cast<size_t>(std::max(outparamscount, 0)));
    return fsmcore_response(coreendpoint, responsestatus,
                            std::vector<std::string>(outparams.begin(), outparams.begin() + count));
}

int GtwHandler::CoreRequestParse(int coreendpoint, std::string& function, hvrad_fsmparam* params, int& paramscount,
                                 std::vector<std::string>* wideparams, int* wideparamscount) {
    function = "NO-VALUE";
    paramscount = 0;
    const pellix::Edition& edition = pellix::edition();
    // Read to the end of the request, not once: a request may arrive in more
    // than one segment, and a client that sends nothing (or stops half way)
    // is given up at the deadline instead of holding the loop.
    const gtwport::RequestText read =
        gtwport::read_request(coreendpoint, std::chrono::steady_clock::now() + requestReadTimeout, edition);
    if (!read.ok) {
        setLastError("%s", read.error.c_str());
        return -1;
    }
    const gtwcodec::CoreRequest request = gtwcodec::parse_core_request(read.text, edition);
    if (!request.ok) {
        setLastError("%s", request.error.c_str());
        return -1;
    }
    if (request.framed && wideparams != nullptr) {
        *wideparams = request.params;
        if (wideparamscount != nullptr) *wideparamscount = static_cast<int>(request.params.size());
    } else {
        // A framed request reaches the gateways through the same slots, so it
        // keeps their limits too.
        if (const std::string refused = gtwcodec::fill_slots(request, params, edition); !refused.empty()) {
            setLastError("%s", refused.c_str());
            return -1;
        }
    }
    function = request.function;
    paramscount = request.count;
    return static_cast<int>(read.text.size());
}

int GtwHandler::waitReady() {
    wait_ended = false;
    int ready = gtwport::wait_ready(readfds, maxfdintofds, selectsec, selectusec, serve_signal, take_wait_ended);
    while (ready < 0 && errno == EBADF && watches.drop_closed(readfds))
        ready = gtwport::wait_ready(readfds, maxfdintofds, selectsec, selectusec, serve_signal, take_wait_ended);
    if (ready < 0) {
        // Kept for the caller, whose own line may name it.
        const int failure = errno;
        setLastError("GtwHandler::run select failed with error '%s'", strerror(failure));
        errno = failure;
    }
    return ready;
}

int GtwHandler::serveCoreCall(int& result) {
    UniqueFd connection(accept4(localSocketWithCore.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return -1;
    const pellix::Edition& edition = pellix::edition();
    fsmcodec::Slots slots{};
    std::string function;
    int count = 0;
    const int bytes = CoreRequestParse(connection.get(), function, slots.data(), count, nullptr, nullptr);
    if (bytes < 0) {
        shutdown(connection.get(), SHUT_RDWR);
        return -1;
    }
    const auto arrived = std::chrono::steady_clock::now() - gtwport::request_age(connection.get());
    if (!edition.result_is_ready_count) result = bytes;
    if (!fsmcodec::equals_nocase(function, fsmreq::SERVICE_RUNONELEMENT)) {
        shutdown(connection.get(), SHUT_RDWR);
        return 0;
    }
    const auto answer = [&](int status) {
        CoreRequestResponse(connection.get(), status, 0, {});
        shutdown(connection.get(), SHUT_RDWR);
        connection.reset();
    };
    // The action is compared with its case: "quit" is an ordinary call.
    const bool quit = edition.quit_waits_for_gateways && slots[1].view() == "QUIT";
    // Any other call is answered before anything is checked (another answer
    // would make the core restart the runner), unless the daemon answers
    // with the gateways' verdict.
    const bool waits = quit || callsAnsweredWithVerdict;
    if (!waits) answer(0);
    runstatus = CORECALL;

    const NumberRead id = whole_number(slots[0].view(), NumberRule::Strtol32);
    if (!id) {
        // A QUIT that cannot be handed on is left unanswered: the core then
        // ends the runner by its own means.
        setLastError("GtwHandler::run ObjectID in first parameter <%s> is not a valid number, continuing for the next "
                     "request",
                     slots[0].c_str());
        return -1;
    }
    callfromcoreparametersnamespace::CallFromCoreParameters call(static_cast<long>(id.value), slots[1].view(),
                                                                 slots[2].view(), slots[3].view(), slots[4].view(),
                                                                 slots[5].view());
    call.arrived = arrived;
    // The count is read anew at each step: a gateway may add or remove
    // registrations while it runs.
    int verdict = 0;
    for (int i = 0; i < gtwListElementCount; ++i)
        if (gtwbasenamespace::GtwBaseClass* gateway = (*gtwList)[i]->getHandler()) {
            result = quit ? gateway->willTerminate(this, &call) : gateway->didReceiveCallFromCore(this, &call);
            if (!quit && result != 0 && verdict == 0) verdict = result;
        }
    // Only now: the core's answer to a QUIT says every gateway prepared its
    // end; to another call, whether every gateway's device took it.
    if (waits) answer(quit ? 0 : verdict);
    return 0;
}

int GtwHandler::run() {
    const int ready = waitReady();
    if (ready < 0) return -1;
    if (ready == 0) {
        runstatus = TIMEOUT;
        return 0;
    }
    // The ready descriptors of this wait, apart from the watched set: a
    // gateway that adds or removes a registration during the core call
    // rebuilds that set, and a descriptor that was not ready must not be
    // served as if it were.
    const fd_set ready_set = readfds;
    int result = ready;
    if (localSocketWithCore && FD_ISSET(localSocketWithCore.get(), &ready_set))
        if (serveCoreCall(result) < 0) return -1;
    for (int i = 0; i < gtwListElementCount; ++i) {
        const GtwListElement& entry = *(*gtwList)[i];
        const int fd = entry.getFd();
        if (!watched(fd) || !FD_ISSET(fd, &ready_set) || entry.getHandler() == nullptr) continue;
        runstatus = TECHCALL;
        result = entry.getHandler()->didReceiveCustomGatewayData(this, fd);
        break;
    }
    if (watches.serve(ready_set) > 0) runstatus = TECHCALL;
    return result;
}

}  // namespace gtwhandlernamespace
