// The core process, its servants and its trash process (see FSMCoreutil.h).
//
// Lifecycle of a servant: forked for one request while a member of the core's
// process group (a signal to that group, as the supervisor sends when it stops
// the suite, reaches it); runs its handler; closes the connection; moves into
// the trash process's group and waits there. At every FSMCKEEPALIVE the core
// asks the trash process to end that group and reaps what has ended, so the
// core itself never waits for a servant and never reaps one in between.
#include "FSMCoreutil.h"

#include <signal.h>
#include <sched.h>
#include <stdio_ext.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dbmanager_clients.h"
#include "FSMCoreFunctions.h"
#include "fsmcore_client.h"
#include "deadline_io.h"
#include "dispatch_table.h"
#include "envutil.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "host_identity.h"
#include "M2Mutil.h"
#include "neighbour_endpoints.h"
#include "process_kit.h"
#include "process_launcher.h"
#include "request_codec.h"
#include "request_server.h"
#include "server_loop.h"
#include "self_pipe.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

// Process-wide state of the core; written only by the core process.
int32_t fsmcrequest_number = 0;
pid_t fsmcoretrash_processgroup = 0;
pid_t resource_monitor_pid = 0;
pid_t supervisor_pid = 0;
pid_t fsmcore_pid = 0;
UniqueFd local_socket;
// The local socket's connections, accepted and waiting for their request.
std::unique_ptr<RequestListener> local_requests;
UniqueFd nonquery_fifo;
// The neighbour endpoints, open while remoting is on.
UniqueFd m2m_request_socket;
std::unique_ptr<RequestListener> m2m_requests;
std::unique_ptr<DiscoveryEndpoint> m2m_discovery;

// Resource-monitor signal after a failed fork: it restarts the bus daemons,
// which frees what the fork was short of.
constexpr int kResourceMonitorSignal = 25;

using prockit::end_process;

// ---- Fatal signals --------------------------------------------------------
// These cannot go through the loop: the process ends inside the handler.

// The core's last step: its trash process (and the servants parked with it)
// must not outlive it. Only kill(), which is async-signal-safe.
void stop_trash_at_once() {
    if (fsmcoretrash_processgroup > 0) kill(fsmcoretrash_processgroup, SIGTERM);
}

// ---- Servants -------------------------------------------------------------

volatile sig_atomic_t servant_continued = 0;

void fsmcore_servant_sigcont_handler(int) { servant_continued = 1; }

// While its handler runs a servant ends at once on SIGQUIT or SIGTERM; parked,
// it takes both synchronously (see park_servant).
void fsmcore_servant_sigend_handler(int) { _exit(0); }

// The servant's own signals; its fatal lines name the request it serves (the
// crash context: the name and the first parameter, each cut to 63 characters).
const prockit::Identity servant_identity{"FSMCoreutil->perform_FSMCore", "FSMCore servant", {}, " servant side"};

void install_servant_signals(const fsmcodec::Request& request) {
    prockit::use_identity(servant_identity);
    prockit::on_fatal(nullptr);
    const FSMCoreServantFatalLines lines(request.name, request.params.empty() ? "" : request.params[0]);
    const prockit::FatalSignal rows[] = {{SIGSEGV, lines[0]}, {SIGABRT, lines[1]}};
    if (!prockit::install_fatal_signals_in_child(rows) ||
        !prockit::install_handler(SIGCONT, fsmcore_servant_sigcont_handler, SA_RESTART) ||
        !prockit::install_handler(SIGQUIT, fsmcore_servant_sigend_handler, SA_RESTART) ||
        !prockit::install_handler(SIGTERM, fsmcore_servant_sigend_handler, SA_RESTART))
        end_process(1);
}

// Waits in the trash group until the trash process ends it. SIGQUIT and
// SIGTERM are blocked before the move and taken with sigtimedwait, so a
// signal that arrives between the move and the wait is not lost.
[[noreturn]] void park_servant() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGQUIT);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    // A servant that parks just after the core's last sweep of the trash group,
    // or after its core died, would otherwise wait for ever: it ends with its core.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != fsmcore_pid) end_process(0);
    if (setpgid(0, fsmcoretrash_processgroup) != 0)
        error("FSMCoreutil->perform_FSMCore setpgid into the trash process group failed with error '%s'",
              strerror(errno));
    // The stored period may be negative (only 0 is refused): its size counts.
    const int period = ghvra_fsmchild_to_kill_timeout < 0 ? -ghvra_fsmchild_to_kill_timeout
                                                          : ghvra_fsmchild_to_kill_timeout;
    const timespec step{period > 0 ? period : 1, 0};
    for (;;) {
        const int signo = sigtimedwait(&ending, nullptr, &step);
        if (signo == SIGQUIT) {
            verbose_debug("[hvrad] FSMCore servant has received a QUIT signal for a trashed task");
            end_process(0);
        }
        if (signo == SIGTERM) end_process(0);
    }
}

[[noreturn]] void run_servant(UniqueFd connection, const fsmcodec::Request& request,
                              const fsmdispatch::Entry* entry, const fsmcodec::Slots* slots,
                              const std::string& peer_ip = {}) {
    if (setpgid(0, fsmcore_pid) != 0)
        error("FSMCoreutil->perform_FSMCore setpgid into the core process group failed with error '%s'",
              strerror(errno));
    // Nothing of the core's loop belongs to a servant: its self-pipe would wake
    // the core for the servant's signals, and its listening socket is not ours.
    SelfPipe::close();
    // Nor are the other clients' connections: held here, a client the core
    // drops would wait for the end of this servant to see its close.
    if (local_requests) local_requests->forget_after_fork();
    if (m2m_requests) m2m_requests->forget_after_fork();
    local_socket.reset();
    m2m_request_socket.reset();
    if (m2m_discovery) m2m_discovery->forget_after_fork();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
    install_servant_signals(request);

    if (entry == nullptr) {
        fsm_unknown(connection.get());
    } else {
        fsmdispatch::Call call;
        call.connection = connection.get();
        call.request = &request;
        call.slots = slots;
        call.nonquery_fifo = nonquery_fifo.get();
        call.supervisor = supervisor_pid;
        call.peer_ip = peer_ip;
        // The address a neighbour's handler checks its sender against.
        if (!peer_ip.empty())
            verbose_debug("[hvrad] M2M request '%s' served for peer '%s'", request.name.c_str(), peer_ip.c_str());
        fsmdispatch::run(*entry, call);
    }
    connection.reset();
    park_servant();
}

// ---- Reading one request --------------------------------------------------

// The tag of a request line, without what follows it: a line that failed to
// parse may be a parameter's value (a PIN, a user code), which is never logged.
std::string line_tag(const std::string& line) {
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? std::string() : line.substr(0, colon + 2);
}

// One line of a refused request; a neighbour's lines end with " (M2M)".
void fault_line(const char* suffix, const char* format, ...) HVRA_PRINTF(2, 3);
void fault_line(const char* suffix, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error("%s%s", text, suffix);
}

void log_request_fault(const fsmcodec::RequestParse& p, const char* suffix) {
    using fsmcodec::RequestFault;
    const bool may_hold_value = p.fault == RequestFault::LengthTag || p.fault == RequestFault::HeaderTag ||
                                p.fault == RequestFault::ValueTag || p.fault == RequestFault::TrailingLine;
    const std::string shown = may_hold_value ? line_tag(p.text) : p.text;
    const char* text = shown.c_str();
    const char* req = p.request.name.c_str();
    const int i = p.param_index;
    switch (p.fault) {
        case RequestFault::None: break;
        case RequestFault::RequestTag:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s' request tag failed, not a well formed request tag "
                  "'Request: ' continuing for the next request",
                  text);
            break;
        case RequestFault::CountTag:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s' request tag failed, not a well formed request tag "
                  "'Parameter Count: ' for request '%s' continuing for the next request",
                  text, req);
            break;
        case RequestFault::CountNumber:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore number of parameters after 'Parameter Count: ' request statement is "
                  "not a valid number '%s' for request '%s', continuing for the next request",
                  text, req);
            break;
        case RequestFault::TooManyParams:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore number of parameters after 'Parameter Count: ' request statement '%s' "
                  "exceeds the %d parameter slots for request '%s', continuing for the next request",
                  text, fsmcodec::kSlotCount, req);
            break;
        case RequestFault::LengthTag:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s' request tag failed, not a well formed request tag "
                  "'Param%03d Length: ' for request '%s' continuing for the next request",
                  text, i, req);
            break;
        case RequestFault::LengthNumber:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore parameter length after 'Param%03d Length: ' request statement is not "
                  "a valid number '%s' for request '%s', continuing for the next request",
                  i, text, req);
            break;
        case RequestFault::HeaderTag:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s'  request tag failed, not a well formed request "
                  "tag 'Param%03d: ' for request '%s' continuing for the next request",
                  text, i, req);
            break;
        case RequestFault::ValueTag:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s' request tag failed, not a well formed request tag "
                  "'Param%03d: ' for request '%s' continuing for the next request",
                  text, i, req);
            break;
        case RequestFault::ValueTooLong:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore parameter value after 'Param%03d: ' request statement exceeds %d "
                  "characters for request '%s', continuing for the next request",
                  i, static_cast<int>(fsmcodec::kSlotValueMax), req);
            break;
        case RequestFault::WaittimeTag:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s' request tag failed, not a well formed request tag "
                  "'Waittime: ' for request '%s' continuing for the next request",
                  text, req);
            break;
        case RequestFault::WaittimeNumber:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore waittime parameter after 'Waittime: ' request statement is not a "
                  "valid number '%s' for request '%s', continuing for the next request",
                  text, req);
            break;
        case RequestFault::TrailingLine:
            fault_line(suffix, "FSMCoreutil->perform_FSMCore strtok parsing '%s' request tag failed, not a well formed request tag "
                  "'\\n' for request '%s' continuing for the next request",
                  text, req);
            break;
    }
}

void log_recv_failure(int which, const char* cause, std::string_view buffer, const char* suffix = "") {
    error("FSMCoreutil->perform_FSMCore recv reading request [%d] failed with error '%s', continuing for the next "
          "request%s",
          which, cause, suffix);
    // Only the request's own line: the rest may hold parameter values.
    const std::string first(buffer.substr(0, buffer.find('\n')));
    const bool plain_tag = first.starts_with("Request: ") || first.starts_with("LengthRequestIs: ");
    const std::string copy = plain_tag ? first : line_tag(first);
    error("FSMCoreutil->perform_FSMCore recv reading request [%d] failed buffer '%s'", which, copy.c_str());
}

// Parses one request, or none after logging why it was dropped. The whole
// request must arrive within the service timeout of the accept (the deadline
// of serve_one_request): a client that connects and then stays silent, or
// trickles its bytes, would otherwise hold the single-threaded core and every
// other client with it.
struct Channel {
    const char* suffix;  // of every fault line
    bool plain_has_waittime;
};
constexpr Channel kLocalChannel{"", true};
// Neighbours send the plain form without a "Waittime: " line.
constexpr Channel kNeighbourChannel{" (M2M)", false};

// The one parse the core keeps: its strings keep their room from request to
// request, where a parse made anew allocates the name and the values and frees
// them after the fork, each a write to a heap page the servant shares.
fsmcodec::RequestParse kept_parse;

// The request is valid until the next read.
const fsmcodec::Request* read_request(ReceivedRequest& received, const Channel& channel) {
    const int connection = received.connection.get();
    const std::string_view first = received.bytes;
    const auto header = fsmcodec::read_length_header(first);
    fsmcodec::RequestParse& parsed = kept_parse;
    if (!header.present) {
        fsmcodec::parse_request(parsed, first, fsmcodec::RequestForm::Plain, channel.plain_has_waittime);
    } else {
        if (!header.length) {
            fault_line(channel.suffix,
                       "FSMCoreutil->perform_FSMCore length of request after 'LengthRequestIs: ' request statement is "
                       "not a valid number '%s', continuing for the next request",
                       header.text.c_str());
            return nullptr;
        }
        // The declared length is bounded before a byte more is read: nothing a
        // client announces can make the core collect beyond its buffer.
        if (*header.length < 0 || static_cast<size_t>(*header.length) >= fsmcodec::kAssemblyBuffer) {
            fault_line(channel.suffix,
                       "FSMCoreutil->perform_FSMCore length of request after 'LengthRequestIs: ' request statement "
                       "'%s' is out of the %d bytes of the assembly buffer, continuing for the next request",
                       header.text.c_str(), static_cast<int>(fsmcodec::kAssemblyBuffer));
            return nullptr;
        }
        std::string body;
        if (header.body_offset != std::string_view::npos) body.assign(first.substr(header.body_offset));
        char block[fsmcodec::kPlainBlock];
        while (body.size() < static_cast<size_t>(*header.length)) {
            const ssize_t m = recv_before(connection, block, sizeof block - 1, received.deadline);
            if (m < 0) {
                log_recv_failure(2, strerror(errno), body, channel.suffix);
                return nullptr;
            }
            if (m == 0) {
                log_recv_failure(2, "end of stream before the declared length", body, channel.suffix);
                return nullptr;
            }
            body.append(block, static_cast<size_t>(m));
        }
        if (body.size() > fsmcodec::kAssemblyBuffer - 1) body.resize(fsmcodec::kAssemblyBuffer - 1);
        fsmcodec::parse_request(parsed, body, fsmcodec::RequestForm::LengthManaged);
    }
    if (!parsed.ok()) {
        log_request_fault(parsed, channel.suffix);
        return nullptr;
    }
    return &parsed.request;
}

// ---- Dispatching ----------------------------------------------------------

// Both arrive every second or more often; logging them would drown the rest.
bool quiet_request(std::string_view name) {
    return fsmcodec::equals_nocase(name, fsmreq::SERVICE_GETELEMENTSTATUSARRAY) ||
           fsmcodec::equals_nocase(name, fsmreq::FSMCKEEPALIVE);
}

void drop_unfit(const fsmcodec::Request& request) {
    error("FSMCoreutil->perform_FSMCore parameters of request '%s' do not fit its %d parameter slots, continuing for "
          "the next request",
          request.name.c_str(), fsmcodec::kSlotCount);
}

// The slots (32 KiB) are filled only for a handler that reads them, and in
// the one store the core keeps (see SlotStore): pages the core writes after a
// fork are copied first. false (the request dropped) when they do not fit.
fsmcodec::SlotStore request_slots;

bool slots_for(const fsmdispatch::Entry* entry, const fsmcodec::Request& request, const fsmcodec::Slots*& slots) {
    if (entry == nullptr || !entry->takes_slots()) return true;
    slots = request_slots.fill(request.params);
    if (slots) return true;
    drop_unfit(request);
    return false;
}

// The fork comes after the whole request was read and parsed: a servant
// starts with its request in hand, and a malformed one costs no process.
void fork_servant(UniqueFd& connection, const fsmcodec::Request& request, const fsmdispatch::Entry* entry,
                  const fsmcodec::Slots* slots, const std::string& peer_ip) {
    // A servant must not write the core's buffered console lines again. The
    // console is the one stream the core writes through stdio (stderr has no
    // buffer); flushing every stream would lock and walk them all per request.
    // An empty buffer is left alone: the flush writes to the stream's lock
    // and state, pages the previous fork made copy-on-write.
    if (__fpending(stdout) > 0) fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) run_servant(std::move(connection), request, entry, slots, peer_ip);
    // The servant is queued on the core's processor and would wait for the
    // core's return to its poll, and for the pages the core writes on its way
    // there (each a copy-on-write fault now that the servant shares them):
    // the servant answers first, the core's bookkeeping follows.
    if (pid > 0) sched_yield();
    if (pid < 0) {
        error("FSMCore->perform_FSMCore fork failed with error '%s'", strerror(errno));
        if (killpg(resource_monitor_pid, kResourceMonitorSignal) != 0)
            critic("FSMCore->perform_FSMCore unable to contact resource monitor (killpg fails): %s", strerror(errno));
        sleep(1);
    }
    connection.reset();
}

void serve_local_request(ReceivedRequest& received) {
    UniqueFd& connection = received.connection;
    const auto request = read_request(received, kLocalChannel);
    if (!request) return;

    const bool quiet = quiet_request(request->name);
    if (!quiet)
        verbose_info("[hvrad] New request on local FSMCore socket <%d>: Request: '%s', Parameters count: <%d>",
                     connection.get(), request->name.c_str(), request->param_count);

    const fsmdispatch::Entry* entry = fsmdispatch::find_local(request->name);
    const fsmcodec::Slots* slots = nullptr;
    if (!slots_for(entry, *request, slots)) return;

    if (entry != nullptr && entry->in_core()) {
        fsmdispatch::Call call;
        call.connection = connection.get();
        call.request = &*request;
        call.slots = slots;
        call.nonquery_fifo = nonquery_fifo.get();
        call.supervisor = supervisor_pid;
        fsmdispatch::run(*entry, call);
        connection.reset();
        if (std::holds_alternative<fsmdispatch::CoreCheckpoint>(entry->handler)) {
            verbose_debug("[hvrad] FSM Checkpoint forced: starting needed operations...");
            fsmcoresuiteterm();
        }
        return;
    }

    fork_servant(connection, *request, entry, slots, {});
    if (!quiet) verbose_info("[hvrad] Request scheduled. Ready for next incoming request...");
}

// ---- Neighbour requests ---------------------------------------------------

// A neighbour's first block must carry the request's own tags (exact case)
// and begin as one of the two forms; anything else is not a client of ours.
bool looks_like_request(std::string_view block) {
    const std::string_view text = block.substr(0, block.find('\0'));
    return text.find(fsmcodec::kTagRequest) != std::string_view::npos &&
           text.find(fsmcodec::kTagParameterCount) != std::string_view::npos &&
           (text.starts_with(fsmcodec::kTagRequest) || text.starts_with(fsmcodec::kTagLengthRequest));
}

void serve_neighbour_request(ReceivedRequest& received) {
    UniqueFd& connection = received.connection;
    const std::string peer_ip = peer_address(connection.get());
    if (!looks_like_request(received.bytes)) {
        error("FSMCoreutil->perform_FSMCore incoming request detected as attack, skip and continuing for the next "
              "request (M2M)");
        return;
    }
    const auto request = read_request(received, kNeighbourChannel);
    if (!request) return;
    verbose_info("[hvrad] New M2M request on internet FSMCore socket <%d>: Request: '%s', Parameters count: <%d>",
                 connection.get(), request->name.c_str(), request->param_count);
    const fsmdispatch::Entry* entry = fsmdispatch::find_neighbour(request->name);
    const fsmcodec::Slots* slots = nullptr;
    if (!slots_for(entry, *request, slots)) return;
    fork_servant(connection, *request, entry, slots, peer_ip);
    verbose_info("[hvrad] M2M Request scheduled. Ready for next incoming request...");
}

// The servant takes its own copy of the connection: the core's is closed
// without a shutdown, which would end the servant's too.
RequestService core_service(bool empty_is_request, std::function<void(int)> read_failed) {
    RequestService service;
    service.first_read = fsmcodec::kPlainBlock - 1;
    service.timeout = std::chrono::seconds(ghvra_fsmcore_service_timeout);
    service.empty_is_request = empty_is_request;
    service.accept_failed = [](int err) {
        error("FSMCoreutil->perform_FSMCore accept failed with error '%s', continuing for the next request",
              strerror(err));
    };
    service.read_failed = std::move(read_failed);
    return service;
}

RequestService local_service() {
    return core_service(true, [](int err) { log_recv_failure(1, strerror(err), {}); });
}

RequestService neighbour_service() {
    return core_service(false, [](int err) {
        error("FSMCoreutil->perform_FSMCore recv reading request failed with error '%s', continuing for the next "
              "request (M2M)",
              strerror(err));
    });
}

// Opens what is missing of the neighbour endpoints; a failed one is tried
// again at the next pass of the loop.
void open_neighbour_endpoints(ServerLoop& loop) {
    if (ghvra_fsmcore_remoting_enableflag != 1) return;
    if (!m2m_discovery) {
        UniqueFd socket(open_m2m_discovery_endpoint());
        if (socket) m2m_discovery = std::make_unique<DiscoveryEndpoint>(loop, std::move(socket), nonquery_fifo.get());
    }
    if (!m2m_request_socket) {
        m2m_request_socket.reset(make_internet_socket(ghvra_fsmcore_remoting_communication_internet_port,
                                                      ghvra_sockets_backlog(), "0.0.0.0"));
        if (!m2m_request_socket)
            error("FSMCoreutil->perform_FSMCore error: cannot initialize internet m2m request endpoint");
        verbose_info("[hvrad] Internet socket endpoint for m2m requests created as <%d>", m2m_request_socket.get());
        if (m2m_request_socket)
            m2m_requests = std::make_unique<RequestListener>(loop, m2m_request_socket.get(), neighbour_service(),
                                                             serve_neighbour_request);
    }
}

// Start-up failures after the trash process exists take it along: left
// behind, it would sleep for ever and a restarted core would start another.
[[noreturn]] void startup_failed() {
    if (fsmcoretrash_processgroup > 0) kill(fsmcoretrash_processgroup, SIGTERM);
    end_process(1);
}

}  // namespace

// ---- The core process -----------------------------------------------------

void perform_FSMCore(pid_t supervisor) {
    supervisor_pid = supervisor;
    fsmcore_pid = getpid();
    ServerLoop loop;

    prockit::set_identity({"FSMCoreutil->perform_FSMCore", "FSMCore"});
    prockit::on_fatal(stop_trash_at_once);
    // A servant per request: its code pages come with the fork, not one fault each.
    prockit::copy_code_mappings_on_fork();
    // While the console is full every servant drops copies: their counts
    // are told in sums every so often, not one error line a request.
    keep_childrens_console_drops();
    // SIGPIPE, SIGCHLD and SIGTERM only wake the loop, which does their work:
    // logging or stopping from inside a handler could interrupt the core in
    // the middle of its own log line or of a half-written reply. Ended
    // servants stay unreaped until the next checkpoint.
    if (!prockit::install_fatal_signals(kFSMCoreFatalSignals) ||
        !prockit::on_loop_signal(loop, SIGPIPE, [] { verbose_debug("[hvrad] Local communication has closed"); },
                                 SA_RESTART) ||
        !prockit::on_loop_signal(loop, SIGCHLD, [] {}, SA_RESTART) ||
        !prockit::on_loop_signal(loop, SIGTERM, [] {
            verbose_info("[hvrad] Closing FSM servants still currently alive...");
            fsmcoresuitekill();
            verbose_info("[hvrad] Total FSM request served: %012ld", static_cast<long>(fsmcrequest_number));
            end_process(0);
        }, SA_RESTART))
        end_process(1);

    parse_fsmconf_table(ghvra_database_config_table);

    local_socket.reset(make_local_socket(ghvra_fsmcommand_socket_file, ghvra_sockets_backlog()));
    if (!local_socket) error("FSMCoreutil->perform_FSMCore error: cannot initialize local request endpoint");
    verbose_info("[hvrad] Local socket endpoint for requests created as <%d> (backlog %d)", local_socket.get(),
                 ghvra_sockets_backlog());

    // The non-query client of the main database manager; the core runs on
    // without it, and the inline writers then report their posts as failed.
    nonquery_fifo.reset(make_DBManager_local_nonquery_client());
    if (!nonquery_fifo) error("FSMCoreutil->perform_FSMCore error: cannot initialize local nonquery client");
    verbose_info("[hvrad] Local fifo client endpoint for nonquery created as <%d>", nonquery_fifo.get());

    fsmcoretrash_processgroup = start_FSMCoreTrash(fsmcore_pid);
    if (fsmcoretrash_processgroup == 0) {
        error("FSMCoreutil->perform_FSMCore error: cannot initialize Trash process garbadge collector");
        end_process(1);
    }
    if (fsm_cleanup(nonquery_fifo.get()) < 0) {
        error("FSMCoreutil->perform_FSMCore error: cannot cleanup expired database items");
        startup_failed();
    }
    if (read_pid_file(ghvra_resource_monitor_pid_file, resource_monitor_pid) != 0) {
        error("FSMCore->perform_FSMCore: unable to contact resource monitor (read_pid_file fails)");
        startup_failed();
    }
    prockit::log_loop_started();

    if (local_socket)
        local_requests = std::make_unique<RequestListener>(loop, local_socket.get(), local_service(),
                                                           serve_local_request);
    loop.set_timeout(std::chrono::seconds(ghvra_fsmcore_service_timeout));
    loop.on_idle([] {
        verbose_info("[hvrad] FSMC: Nothing to process in the last %03ld seconds",
                     static_cast<long>(ghvra_fsmcore_service_timeout));
    });
    open_neighbour_endpoints(loop);
    loop.after_wake([&loop](const ServerLoop::Wake& wake) {
        if (wake.ready > 0) ++fsmcrequest_number;
        open_neighbour_endpoints(loop);
    });
    for (;;) {
        if (loop.run() < 0) error("FSMCoreutil->perform_FSMCore select failed with error '%s'", strerror(errno));
    }
}

FSMCoreServantFatalLines::FSMCoreServantFatalLines(std::string_view function, std::string_view objects) {
    constexpr std::string_view kHeads[] = {
        "FSMCore servant has received a 'Segmentation Fault' signal: check code for '",
        "FSMCore servant has received an 'Abort' signal: check code, probably memory corruption for '"};
    const std::string_view pieces[] = {function.substr(0, kContextMax), "' function, '", objects.substr(0, kContextMax),
                                       "' obj(s)"};
    for (size_t i = 0; i < text_.size(); ++i) {
        size_t used = 0;
        const auto add = [this, i, &used](std::string_view piece) {
            const size_t n = std::min(piece.size(), text_[i].size() - used);
            memcpy(text_[i].data() + used, piece.data(), n);
            used += n;
        };
        add(kHeads[i]);
        for (const std::string_view piece : pieces) add(piece);
        length_[i] = used;
    }
}

int fsmcore_keepalive(int connection) { return fsmcore_response(connection, FSMC_SUCCESS); }

void fsmcoresuitekill() {
    verbose_info("[hvrad] Sending SIGTERM to process group FSMCoreTrash");
    kill(fsmcoretrash_processgroup, SIGTERM);
}

void fsmcoresuiteterm() {
    kill(fsmcoretrash_processgroup, SIGQUIT);
    verbose_info("[hvrad] FSMC: Checkpoint operation status-> trasher process signaled to clean ended servants");
    prockit::short_pause(std::chrono::microseconds{5});
    int reaped = 0;
    while (waitpid(-fsmcoretrash_processgroup, nullptr, WNOHANG) > 0) ++reaped;
    verbose_info("[hvrad] FSMC: Checkpoint operation status-> <%d> ended servants processes waited", reaped);
}

bool fsmcore_servant_take_cont() {
    if (servant_continued == 0) return false;
    servant_continued = 0;
    verbose_debug("[hvrad] FSMCore servant has received a CONT signal for a pending task");
    return true;
}

// ---- The trash process ----------------------------------------------------

namespace {

pid_t fsm_parent = 0;

// Sends `signo` to the servants parked in the trash group. The trash process
// steps into the core's group for the moment of the signal so that it does
// not signal itself; if it cannot step out, it sends nothing rather than end
// (or, for SIGQUIT, re-trigger) itself. Only async-signal-safe calls (the
// fatal handlers run it); false when the step out failed, with errno kept.
bool signal_parked_servants(int signo) {
    const pid_t own_group = getpid();
    if (setpgid(0, fsm_parent) != 0) return false;
    killpg(own_group, signo);
    setpgid(0, 0);
    return true;
}

void signal_parked_servants_or_log(int signo) {
    if (!signal_parked_servants(signo))
        error("FSMCoreutil->perform_FSMCoreTrash setpgid into the core process group failed with error '%s'",
              strerror(errno));
}

// The trash process's last step: the parked servants end with it.
void end_parked_servants_at_once() { signal_parked_servants(SIGTERM); }

sigset_t quit_signal() {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGQUIT);
    return quit;
}

}  // namespace

void fsmcoretrashsuitequit() { signal_parked_servants_or_log(SIGQUIT); }
void fsmcoretrashsuiteterm() { signal_parked_servants_or_log(SIGTERM); }

pid_t start_FSMCoreTrash(pid_t fsmcore_process) {
    // A checkpoint's SIGQUIT can come before the trash process's loop takes
    // it (a keep-alive process that outlived a restarted core asks at once),
    // and its default action would end the trash process: every later
    // servant would then find no group to park in. So the trash process
    // starts with SIGQUIT blocked and lets it through once its handler is in
    // place. The core blocks it around the fork too: the launcher sets the
    // child's mask only once the child runs, and a signal sent before that
    // would be delivered at once.
    SavedSignals signals = handed_on_signals();
    sigaddset(&signals.mask, SIGQUIT);
    const sigset_t quit = quit_signal();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &quit, &before);
    const pid_t trash = launch(kFSMCoreTrashLauncher, signals, 0, 0, [fsmcore_process]() -> int {
        // The trash process owns none of the core's endpoints.
        local_socket.reset();
        m2m_request_socket.reset();
        if (m2m_discovery) m2m_discovery->forget_after_fork();
        nonquery_fifo.reset();
        perform_FSMCoreTrash(fsmcore_process);
    });
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return trash;
}

void perform_FSMCoreTrash(pid_t fsmcore_process) {
    fsm_parent = fsmcore_process;
    ServerLoop loop;
    prockit::set_identity({"FSMCoreutil->perform_FSMCoreTrash", "FSMCoreTrash"});
    prockit::on_fatal(end_parked_servants_at_once);
    // The loop does the signalling: moving between process groups and logging
    // are no work for a signal handler.
    if (!loop.on_signal(SIGQUIT, [] {
            verbose_info("[hvrad] FSTR: Trashing FSM servants still currently alive...");
            fsmcoretrashsuitequit();
        }, 0)) {
        error("FSMCoreutil->perform_FSMCoreTrash error: cannot initialize SIGQUIT handler servant side");
        end_process(1);
    }
    if (!prockit::install_fatal_signals(kFSMCoreTrashFatalSignals) || !prockit::on_loop_signal(loop, SIGTERM, [] {
            fsmcoretrashsuiteterm();
            end_process(0);
        }, 0))
        end_process(1);
    // Blocked since the fork (start_FSMCoreTrash): a checkpoint that came
    // meanwhile reaches the loop now.
    const sigset_t quit = quit_signal();
    sigprocmask(SIG_UNBLOCK, &quit, nullptr);
    prockit::log_loop_started();
    loop.set_timeout(std::chrono::seconds(5));
    for (;;) loop.run();
}
