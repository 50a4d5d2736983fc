// GtwHandler: the event loop of a script-runner daemon and the daemon's side
// of the runner protocol. It owns the command endpoint on which the core
// calls the daemon (SERVICE_RUNONELEMENT), answers each call with FSMC-000
// before any gateway runs, then hands the call to every registered gateway;
// between calls it watches up to 20 descriptors of the gateways and calls the
// owner of the first ready one. Beside them it waits on descriptors of the
// daemon's own (watchDescriptor), each with a handler that the cycle calls
// when it is ready. One select cycle per run(); the daemon calls cleanup()
// and run() in a loop, and does its per-cycle work between the calls.
//
// The process's edition (framework_editions.h) picks what differs between the
// daemons' loops. In the newer one (0.0.8) a "QUIT" call is answered only
// after every gateway's willTerminate returned, so the core's answer means
// the runner has prepared its end; a gateway may have no descriptor (it takes
// core calls only); and a pass that called no gateway gives select's count.
//
// Signals: SIGSEGV and SIGABRT end the process with status 1 after a line
// prepared at initialize (the process kit); SIGPIPE, SIGCHLD and SIGTERM only
// wake the self-pipe that run() watches, and their work (a warning line, or
// the end with status 0) is done there.
//
// A request is read within 2 seconds of its accept: a client that stays
// silent, or stops half way, is closed unanswered and the loop goes on.
#pragma once

#include <sys/select.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callfromcoreparameters.h"
#include "framework_editions.h"
#include "gtwbase.h"
#include "gtw_watch_table.h"
#include "gtwlistelement.h"
#include "request_codec.h"
#include "unique_fd.h"

namespace libenvgtw_defs {
inline constexpr std::string_view version = pellix::kEdition006.handler_version;
inline constexpr uint32_t defaultCallbackTimeout = 5;
inline constexpr int defaultSelectTimeoutSeconds = 10;
inline constexpr int defaultSelectTimeoutMicroSeconds = 0;
inline constexpr int localPortWithCore_default = 0;
}  // namespace libenvgtw_defs

// The loop's signal handlers: the fatal two end the process with the
// prepared line; the others only wake the loop (see the header comment).
void gtwHandlerSigsegvHandler(int signum);
void gtwHandlerSigabrtHandler(int signum);
void gtwHandlerSigpipeHandler(int signum);
void gtwHandlerSigchldHandler(int signum);
void gtwHandlerSigtermHandler(int signum);
// A daemon that catches further signals with handlers of its own that only
// wake the self-pipe (SelfPipe::wake) has their work done here, in the loop,
// before the loop's own rows: true when the hook took the signal.
void gtwHandlerSetSignalHook(bool (*hook)(int signum));
// Called by such a hook for a signal that ends the daemon's loop: the wait
// of the current cycle returns at once (as a time-out, when nothing else is
// ready), instead of running out its time before the daemon looks.
void gtwHandlerEndWait();

namespace gtwhandlernamespace {

enum runStatusType { TIMEOUT = 0, CORECALL = 1, TECHCALL = 2 };

class GtwHandler {
public:
    static constexpr int lastErrorMaxLength = 256;
    static constexpr int maxCustomGateways = 20;
    // How long an accepted connection may take to send its whole request.
    static constexpr std::chrono::seconds requestReadTimeout{2};

    // No endpoint and no gateway list: the reply writer and the getters only.
    GtwHandler();
    // A unix-domain command socket at `gtwsocket`.
    GtwHandler(const std::string& gtwsocket, int argc, char** argv);
    // TCP port `gtwport` on 127.0.0.1; 0: a port the system chooses.
    GtwHandler(int gtwport, int argc, char** argv);
    GtwHandler(int argc, char** argv);
    GtwHandler(const GtwHandler&) = delete;
    GtwHandler& operator=(const GtwHandler&) = delete;

    int initialize();
    int run();
    // Rebuilds the watched set (refreshMaxFd); 0.
    int cleanup();
    // Empties the watched set, then puts in the command endpoint and every
    // registered descriptor the edition watches.
    void refreshMaxFd();
    // 30 when 20 gateways are registered; a watched descriptor joins the
    // watched set at once.
    int addGateway(int newFd, gtwbasenamespace::GtwBaseClass* newHandler);
    // A gateway without a descriptor (-1): core calls only.
    int addGateway(gtwbasenamespace::GtwBaseClass* newHandler);
    // A descriptor of the daemon's own, apart from the gateway list and its
    // limit: it joins the watched set at once and at every cleanup(), and
    // each cycle that finds it ready calls `handler` with it, after the core
    // call and the gateway of the cycle, every ready one in the order of
    // registration; runstatus then becomes TECHCALL and the cycle's result
    // stays what it was. Watched until the Watch goes (see gtw_watch_table.h).
    [[nodiscard]] gtwport::WatchTable::Watch watchDescriptor(int fd, gtwport::WatchTable::Handler handler);
    // The first entry of `fd`, later ones moving up; 16 when there is none.
    // Neither the descriptor nor the gateway is touched.
    int removeGateway(int fd);
    // The first entry of `handler`, as above; the watched set follows at the
    // next cleanup().
    int removeGateway(gtwbasenamespace::GtwBaseClass* handler);
    // The entry at `position` (0 to count - 1), as above; 16 for any other.
    int removeGatewayAtIndex(int position);
    // The runner's first line for the core: "-1,-1" for a negative status,
    // else "0,<port>"; then flushes standard output and gives fflush's result.
    int sendStatusToCore(int status);

    int CoreRequestResponse(int coreendpoint, int responsestatus, int outparamscount,
                            const std::vector<std::string>& outparams);
    // Reads and parses one request from an accepted connection into the 64
    // slots of `params` (or, for a framed request, `wideparams` when given).
    // The bytes read, or -1 with the last error, `function` "NO-VALUE" and
    // `paramscount` 0.
    int CoreRequestParse(int coreendpoint, std::string& function, hvrad_fsmparam* params, int& paramscount,
                         std::vector<std::string>* wideparams, int* wideparamscount);

    void setSelectTimeout(unsigned seconds, unsigned microseconds);
    // On: a call from the core is answered after the gateways ran, with the
    // first non-zero result of theirs as its status (0 when all gave 0), so
    // that the core learns whether the device took the command. Off (the
    // framework's way): every call is answered 0 before any gateway runs.
    void setCallsAnsweredWithVerdict(bool on) { callsAnsweredWithVerdict = on; }
    int getLocalPortWithCore() const { return localPortWithCore; }
    // Owned by the handler; null while there is none.
    const char* getLastError() const { return lastError ? lastError->c_str() : nullptr; }
    const char* getVersion() const;
    uint32_t getGatewayCallbacksTimeout() const { return callbackTimeout; }

    runStatusType runstatus = TIMEOUT;

private:
    std::optional<std::string> lastError;
    std::optional<std::string> localSocketWithCoreURL;
    uint32_t callbackTimeout = 0;
    bool callsAnsweredWithVerdict = false;
    fd_set readfds{};
    int maxfdintofds = -1;
    int localPortWithCore = -1;
    UniqueFd localSocketWithCore;
    int selectusec = -1;
    int selectsec = -1;
    std::optional<std::array<std::unique_ptr<gtwlistelementnamespace::GtwListElement>, maxCustomGateways>> gtwList;
    int gtwListElementCount = 0;
    gtwport::WatchTable watches;

    void setLastError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool watched(int fd) const;
    int removeAt(int position);
    // Waits for a ready descriptor, doing the work of the signals caught
    // meanwhile; select's result (without the self-pipe), or -1.
    int waitReady();
    int serveCoreCall(int& result);
};

}  // namespace gtwhandlernamespace
