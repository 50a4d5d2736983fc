// The Vantage gateway's process body in the x86 build ("VANTAGEGateway",
// started by start_VANTAGEGateway): a TCP endpoint on port 45205 where a
// Vantage lighting controller connects and sends GET-STATUS, SET-STATUS and
// EXECUTE lines; each becomes one request to the core, answered on the same
// connection. One connection at a time, kept open until it ends. The set
// reads no section and starts no child; its one setting names the controller.
//
// Fatal (status 1): a signal handler that cannot be installed. An endpoint
// that cannot be opened is logged and the process idles without it.
//
// Where this differs from the loop as first described:
// - SET-STATUS and EXECUTE answer with the core's own code ("FSMC-006 (7)"
//   when the core is unreachable), not always FSMC-000. A SET-STATUS value
//   that is not a number sends nothing and is answered FSMC-012, where the
//   number read so far (0) was set on the object.
// - An identifier or a value over 15 characters ends the connection like an
//   argument that cannot be cut.
// - The connection waits in the process's loop, so SIGTERM and the watchdog's
//   keep-alive request are served while a controller stays connected.
// - The endpoint listens on every interface, but only the controller that
//   HVRA_VANTAGE_CONTROLLER_ADDRESS names is served; any other peer is closed
//   at once with a warning, and with no controller named nobody is served.
//   SET-STATUS and EXECUTE reach the core with the call source "VANTAGE", not
//   the suite's own "SERVICE": a request from the network gets the checks any
//   outside caller gets (a panel's code above all), never the suite's.
// - The endpoint stays watched while the controller's connection is served:
//   a new connection from the controller takes the place of the one served,
//   so a controller that lost its link without a word (no FIN) is served
//   again as soon as it reconnects. A quiet connection is never closed: the
//   controller keeps one open between its commands. A command is the one
//   block a receive gives once the connection is readable, so no wait begins
//   inside a request; an answer the peer does not take within
//   gwskel::kClientDeadline ends the connection.
// Kept: GET-STATUS is not answered when the core fails.
#include "VANTAGEGatewayutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "dbsettings_core.h"
#include "deadline_io.h"
#include "envutil.h"
#include "gateway_skeleton.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "keepalive_answer.h"
#include "logging.h"
#include "process_kit.h"
#include "server_loop.h"
#include "sockets.h"
#include "unique_fd.h"
#include "vantage_codec.h"

namespace {

constexpr const char* kHead = "VANTAGEGateway->perform_VANTAGEGateway";
// Between two commands of one connection, as the controller has always been paced.
constexpr useconds_t kCommandPause = 5000;
// The caller the core sees for a controller's action: any name but the
// suite's own "SERVICE", which skips the checks of outside callers.
constexpr const char* kCallSource = "VANTAGE";
// An answer the peer has not taken after this long ends the connection, so
// that a peer that stopped reading cannot hold the process's loop.
constexpr auto kAnswerDeadline = gwskel::kClientDeadline;

struct VantageLoop {
    ServerLoop loop;
    UniqueFd endpoint;
    UniqueFd connection;
    std::optional<in_addr> controller;  // none: nobody is served
    bool terminating = false;
};

VantageLoop& state() {
    static VantageLoop held;
    return held;
}

int to_core(std::string_view request, std::span<const hvrad_fsmparam> params, std::vector<std::string>* out,
            std::string_view waittime, const std::string& identifier) {
    const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, params, out, waittime);
    if (rc != 0)
        error("%s error processing object id %s: cannot send request '%s' onto fsmcommand socket. The return value "
              "is %d",
              kHead, identifier.c_str(), std::string(request).c_str(), rc);
    return rc;
}

// false: the send failed (logged).
bool reply(int fd, const std::string& answer) {
    info("reply <%s>", answer.c_str());
    if (send_within(fd, answer, kAnswerDeadline)) return true;
    error("%s error: send failed with error '%s'", kHead, std::strerror(errno));
    return false;
}

// Serves one command; false ends the connection.
bool serve_command(int fd, const vantage::Command& c) {
    switch (c.word) {
        case vantage::Word::GetStatus: {
            std::array<hvrad_fsmparam, 2> params;
            params[0].assign(c.identifier);
            params[1].assign("0");  // the value held, not read from the device
            std::vector<std::string> out;
            if (to_core(fsmreq::SERVICE_GETELEMENTSTATUS, params, &out, "1", c.identifier) != 0 || out.size() != 2)
                return true;
            const vantage::Number n = vantage::read_number(out[1]);
            if (!n.whole)
                error("%s cannot convert current value '%s' into numeric field for id %s", kHead, out[1].c_str(),
                      c.identifier.c_str());
            return reply(fd, vantage::status_answer(c.identifier, n.so_far));
        }
        case vantage::Word::SetStatus: {
            const vantage::Number n = vantage::read_number(c.value);
            int code = FSMC_INVALID_VALUE;
            if (!n.whole) {
                error("%s cannot convert current value '%s' into numeric field for id %s", kHead, c.value.c_str(),
                      c.identifier.c_str());
            } else {
                std::array<hvrad_fsmparam, 6> params;
                params[0].assign(c.identifier);
                params[1].assign("SETVALUE");
                params[2].assign(std::to_string(n.so_far));
                params[3].assign("NO-OPTIONALS");
                params[4].assign("NO-HASHCODE");
                params[5].assign(kCallSource);
                code = to_core(fsmreq::SERVICE_RUNONELEMENT, params, nullptr, FSMCORE_WAITTIME, c.identifier);
            }
            reply(fd, vantage::set_answer(code, c.identifier, c.value));
            return true;
        }
        case vantage::Word::Execute: {
            std::array<hvrad_fsmparam, 6> params;
            params[0].assign(c.identifier);
            params[1].assign("EXECUTE");
            params[2].assign("NO-VALUE");
            params[3].assign("NO-OPTIONALS");
            params[4].assign("NO-HASHCODE");
            params[5].assign(kCallSource);
            const int code = to_core(fsmreq::SERVICE_RUNONELEMENT, params, nullptr, FSMCORE_WAITTIME, c.identifier);
            reply(fd, vantage::execute_answer(code, c.identifier));
            return true;
        }
    }
    return true;
}

// One receive on the connection and the command it holds; false ends it.
bool serve_block(int fd) {
    std::array<char, vantage::kCommandBytes + 1> block{};
    const ssize_t got = recv(fd, block.data(), vantage::kCommandBytes, 0);
    if (got < 0) {
        error("%s recv reading request failed with error '%s', continuing for the next request", kHead,
              std::strerror(errno));
        return false;
    }
    // The text ends at its first NUL, as the controller's firmware read it.
    const std::string text(block.data());
    info("incoming: <%s>", text.c_str());
    const vantage::Read r = vantage::read_command(text);
    switch (r.fault) {
        case vantage::Fault::NoWord:
            error("%s cannot tokenize request part from '%s' vantage string", kHead, text.c_str());
            return false;
        case vantage::Fault::UnknownWord:
            error("%s unsupported request part '%s' for vantage string", kHead, r.word.c_str());
            return true;
        case vantage::Fault::NoArgument:
        case vantage::Fault::FieldTooLong:
            error("%s cannot tokenize payload part from '%s' vantage string", kHead, text.c_str());
            return false;
        case vantage::Fault::None: break;
    }
    const bool keep = serve_command(fd, r.command);
    if (keep) usleep(kCommandPause);
    return keep;
}

void end_connection() {
    VantageLoop& s = state();
    if (!s.connection) return;
    s.loop.unwatch(s.connection.get());
    shutdown(s.connection.get(), SHUT_RDWR);
    s.connection.reset();
}

// The controller the setting names; none (with the warning that says why)
// when it names none.
std::optional<in_addr> named_controller() {
    in_addr address{};
    if (ghvra_vantage_controller_address.empty()) {
        warning("%s warning: no controller named by HVRA_VANTAGE_CONTROLLER_ADDRESS, every connection is refused",
                kHead);
        return std::nullopt;
    }
    if (inet_pton(AF_INET, ghvra_vantage_controller_address.c_str(), &address) != 1) {
        warning("%s warning: HVRA_VANTAGE_CONTROLLER_ADDRESS '%s' is no IPv4 address, every connection is refused",
                kHead, ghvra_vantage_controller_address.c_str());
        return std::nullopt;
    }
    return address;
}

bool from_controller(const sockaddr_storage& peer) {
    const VantageLoop& s = state();
    char seen[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET) {
        const auto& from = reinterpret_cast<const sockaddr_in&>(peer);
        if (s.controller && from.sin_addr.s_addr == s.controller->s_addr) return true;
        inet_ntop(AF_INET, &from.sin_addr, seen, sizeof seen);
    }
    warning("%s warning: connection from '%s' refused, the controller's address is '%s'", kHead, seen,
            ghvra_vantage_controller_address.c_str());
    return false;
}

void accept_connection() {
    VantageLoop& s = state();
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    UniqueFd accepted(accept4(s.endpoint.get(), reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC));
    if (!accepted) {
        error("%s accept failed with error '%s', continuing for the next request", kHead, std::strerror(errno));
        return;
    }
    // Closed before a byte is read: the endpoint stays open for the controller.
    if (!from_controller(peer)) return;
    // The controller connects anew only when it has given up its old link
    // (one lost without a FIN stays open here): the newer one is served.
    if (s.connection) {
        info("%s the controller connected anew, its previous connection is closed", kHead);
        end_connection();
    }
    info("connected");
    s.connection = std::move(accepted);
    s.loop.watch(s.connection.get(), [] {
        if (!serve_block(state().connection.get())) end_connection();
    });
}

void on_sigterm() {
    VantageLoop& s = state();
    verbose_info("[hvrad] Total VANTAGE request served: %012ld", vantagegrequest_number);
    s.terminating = true;
    vantagesuiteterminate();
    prockit::short_pause(std::chrono::microseconds{10});
    vantagesuitekill();
    prockit::end_process(0);
}

std::string segv_line = "VANTAGEGateway has received a 'Segmentation Fault' signal: check code";
std::string abrt_line = "VANTAGEGateway has received an 'Abort' signal: check code, probably memory problem";

}  // namespace

void perform_VANTAGEGateway(pid_t /*watchdog_process*/) {
    debug("entering VANTAGEGateway->perform_VANTAGEGateway");
    VantageLoop& s = state();
    prockit::set_identity({kHead, "VANTAGEGateway"});
    const std::array<prockit::FatalSignal, 2> fatal{{{SIGSEGV, segv_line}, {SIGABRT, abrt_line}}};
    const KeepAliveAnswer keepalive{"VANTAGEGateway", "VANTAGEGateway", "VANTAGEGatewayutil->vantagegateway_sigkeep_handler"};
    // Installed without SA_RESTART, so that a wait they interrupt returns at once.
    const bool ok = prockit::install_fatal_signals(fatal) &&
                    prockit::on_loop_signal(s.loop, SIGPIPE,
                                            [] {
                                                if (state().terminating) return;
                                                verbose_info("[hvrad] VANTAGEGateway received a SIGPIPE from childs "
                                                             "that speak with VANTAGE multiroom system, restart it... ");
                                                vantagesuitecheck();
                                            },
                                            0) &&
                    answer_keepalive_on(s.loop, keepalive, ghvra_fsmcommand_socket_file) &&
                    prockit::on_loop_signal(s.loop, SIGTERM, on_sigterm, 0);
    if (!ok) prockit::end_process(1);

    parse_vantageconf_table(ghvra_database_config_table);
    s.controller = named_controller();
    // The controller is on the LAN: every address of the box.
    s.endpoint.reset(make_internet_socket(kVantageTcpPort, ghvra_sockets_backlog(), "0.0.0.0"));
    if (!s.endpoint) {
        error("%s error: cannot initialize internet vantage request endpoint", kHead);
    } else {
        verbose_info("[hvrad] Internet socket endpoint for vantage requests created as <%d>", s.endpoint.get());
        s.loop.watch(s.endpoint.get(), accept_connection);
    }
    s.loop.set_timeout(std::chrono::seconds(ghvra_vantageloop_timeout));
    s.loop.on_idle([] {
        if (state().connection) return;
        verbose_info("[hvrad] VANG: Nothing to process in the last %03ld µseconds, proceed with scheduled command "
                     "processing...",
                     static_cast<long>(ghvra_vantageloop_timeout));
    });
    s.loop.after_wake([](const ServerLoop::Wake&) { ++vantagegrequest_number; });
    verbose_info("[hvrad] VANTAGEGateway service loop started pid=%i", static_cast<int>(getpid()));
    for (;;) {
        if (s.loop.run() == 0) break;
        error("%s select failed with error '%s'", kHead, std::strerror(errno));
    }
    prockit::end_process(0);
}
