// The ECHOBUS poller process (see FSMCoreECHOBUSPollerutil.h).
#include "FSMCoreECHOBUSPollerutil.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ECHOBUSutil.h"
#include "dbsettings_core.h"
#include "dbsettings_timers.h"
#include "deadline_io.h"
#include "echobus_polling.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "keepalive_answer.h"
#include "logging.h"
#include "process_kit.h"
#include "request_server.h"
#include "server_loop.h"
#include "sockets.h"
#include "unique_fd.h"

// Keeps a schedule of modules and asks the core, over its command socket, to read the ones that
// are due. perform_FSMCoreEchobusPoller sets up signals, settings and its own socket, loads the
// schedule once, then stays in the server loop. The loop runs poll_due when idle and serve_request
// for a client's request; both work on the one State, which load_and_schedule refills. random()
// has to be seeded before the first load, which draws on it.
int32_t fsmceprequest_number = 0;

namespace {

constexpr const char* kHead = "FSMCoreEchobusPollerutil->perform_FSMCoreEchobusPoller";
constexpr auto kRequestTimeout = std::chrono::seconds(5);

// The schedule's entries find their module through these two tables (polled_module in poll_due),
// so the tables and the schedule have to be replaced together.
struct State {
    echobus::PolledCards analog{}, digital{};
    std::vector<echobus::ScheduleEntry> schedule;
};
State& state() {
    static State s;
    return s;
}

int64_t now_seconds() { return static_cast<int64_t>(time(nullptr)); }

// Serves both the start and a refresh. A refresh drops the old FireAt times, so a module that was
// about to be polled waits for its new first time.
void load_and_schedule() {
    State& s = state();
    int analog_count = 0, digital_count = 0;
    retrive_echobus_pollingmodules(HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES, s.analog, analog_count, s.digital,
                                   digital_count);
    s.schedule = echobus::build_polling_timeschedule(s.analog, s.digital, now_seconds(),
                                                     [] { return static_cast<int64_t>(random()); });
}

// A malformed request gets a warning and no answer; a well formed one is answered even when its
// word is not served.
void serve_request(ReceivedRequest& received) {
    const echobus::PollerRequest request = echobus::read_poller_request(received.bytes);
    switch (request.fault) {
        case echobus::PollerFault::RequestTag:
            warning("%s: not a local well formed request, request tag: '%s' not parsed as 'Request: '", kHead,
                    request.tag.c_str());
            return;
        case echobus::PollerFault::LineEnd:
            warning("%s: not a local well formed request, request tag: '%s' not parsed as '\\n'", kHead,
                    request.tag.c_str());
            return;
        case echobus::PollerFault::None: break;
    }
    info("[hvrad] New request on local EchobusPoller socket <%d>: Request: '%s'", received.connection.get(),
         request.word.c_str());
    std::string_view reply;
    if (request.kind == echobus::PollerWord::Refresh) {
        // Loaded before the reply goes out, so the answer means the reload has run. It does not
        // tell whether the query worked: the loader only logs that.
        load_and_schedule();
        debug("%s request processed", kHead);
        reply = echobus::kPollerRefreshed;
    } else {
        error("%s error function '%s' not supported", kHead, request.word.c_str());
        reply = echobus::kPollerNotServed;
    }
    if (!send_whole(received.connection.get(), reply))
        error("%s error: send failed with error '%s'", kHead, strerror(errno));
}

void poll_due() {
    State& s = state();
    verbose_debug("[hvrad] ECHP: No on-demand refresh polling list to process in the last %03ld seconds, proceed "
                  "with scheduled operations",
                  static_cast<long>(ghvra_fsmcoreechobuspoller_timer));
    // One reading of the clock decides for the whole pass; an entry whose FireAt equals it is
    // already due.
    const int64_t now = now_seconds();
    for (echobus::ScheduleEntry& entry : s.schedule) {
        if (entry.FireAt > now) continue;
        const echobus::PolledModule& module = echobus::polled_module(entry, s.analog, s.digital);
        info("[hvrad] ECHP: Polling echobus module %d", entry.Index);
        std::array<hvrad_fsmparam, 6> slots{};
        slots[0].assign(echobus::object_id_text(module.Module_Id));
        slots[1].assign("GETVALUE");
        slots[2].assign("NO-VALUE");
        slots[3].assign("NO-OPTIONALS");
        slots[4].assign("NO-HASHCODE");
        slots[5].assign("SERVICE");
        const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT, slots,
                                             nullptr, FSMCORE_WAITTIME);
        if (rc != 0)
            error("%s error processing object id %s: cannot send request '%s' onto fsmcommand socket. The return "
                  "value is %d",
                  kHead, slots[0].c_str(), "SERVICE_RUNONELEMENT", rc);
        else
            info("[hvrad] ECHP: Echobus module polled successfully");
        // The next time counts from the end of the request, not from the old FireAt, so late polls
        // do not pile up. With a PollingTime of 30 and a request ending at second 103, the next is
        // 133. A failed request waits the full time as well.
        entry.FireAt = now_seconds() + entry.PollingTime;
    }
}

constexpr prockit::FatalSignal kFatalSignals[] = {
    {SIGSEGV, "FSMCoreEchobusPoller has received a 'Segmentation Fault' signal: check code"},
    {SIGABRT, "FSMCoreEchobusPoller has received an 'Abort' signal: check code, probably memory problem"},
};

constexpr KeepAliveAnswer kKeepAlive{"FSMCoreEchobusPoller", "FSMCoreEchobusPoller",
                                     "FSMCoreEchobusPollerutil->fsmcoreechobuspoller_sigkeep_handler"};

}  // namespace

void perform_FSMCoreEchobusPoller(pid_t /*parent*/, int /*process_id*/) {
    verbose_debug("[hvrad] entering FSMCoreEchobusPollerutil->perform_FSMCoreEchobusPoller");
    ServerLoop loop;
    prockit::set_identity({kHead, "FSMCoreEchobusPoller"});
    // A client that closed before its answer must not end the poller.
    signal(SIGPIPE, SIG_IGN);
    // The && chain stops at the first handler that cannot be set, and the process then ends with
    // status 1 before it opens its socket.
    const bool handlers_set = prockit::install_fatal_signals(kFatalSignals) &&
                              answer_keepalive_on(loop, kKeepAlive, ghvra_fsmcommand_socket_file) &&
                              prockit::on_loop_signal(loop, SIGTERM, [] {
                                  info("[hvrad] Total EchobusPoller request send: %012ld",
                                       static_cast<long>(fsmceprequest_number));
                                  prockit::end_process(0);
                              }, 0);
    if (!handlers_set) prockit::end_process(1);

    parse_fsmcoreechobuspollerconf_table(HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION);
    const UniqueFd listener(make_local_socket(ghvra_echobuspoller_socket_file, ghvra_sockets_backlog()));
    if (!listener) {
        error("%s error: cannot initialize local echobuspoller commands endpoint", kHead);
        prockit::end_process(1);
    }
    info("[hvrad] Local socket endpoint for reload-polling-list commands created as <%d>", listener.get());
    // The process id keeps two pollers started in the same second from using the same seed.
    srandom(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
    load_and_schedule();

    // Sets how often poll_due can run, and so how late a poll may be: an entry that falls due just
    // after one time-out waits for the next.
    loop.set_timeout(std::chrono::seconds(ghvra_fsmcoreechobuspoller_timer));
    loop.after_wake([](const ServerLoop::Wake&) { ++fsmceprequest_number; });
    loop.on_idle(poll_due);
    RequestService service;
    service.first_read = echobus::kPollerRequestBytes;
    service.timeout = kRequestTimeout;
    service.shut_down = true;
    RequestListener requests(loop, listener.get(), service, serve_request);
    // A return from run does not end the process; the loop is entered again with its handlers and
    // schedule kept.
    for (;;) {
        if (loop.run() != 0) error("%s select failed with error '%s'", kHead, strerror(errno));
    }
}
