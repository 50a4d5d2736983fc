// The bridge gateway process (see bridge_gateway.h).
#include "bridge_gateway.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "BRIDGEModules.h"
#include "BRIDGEPESSModules.h"
#include "BRIDGEutil.h"
#include "bridge_codec.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "endpoint_clients.h"
#include "lasting_file.h"
#include "logging.h"
#include "process_kit.h"
#include "sockets.h"
#include "unique_fd.h"

namespace bridge {

namespace {

// The family this process serves; set before the gateway runs.
const Family* serving = &kBridge;

std::string head_of(const Family& family) {
    return text(family.upper) + "Gatewayutil->perform_" + text(family.upper) + "Gateway";
}
// Made when the family is set: the relay names it for every chunk.
std::string serving_head = head_of(*serving);

const std::string& gateway_head() { return serving_head; }

// ---- TCP clients ---------------------------------------------------------------------------------

// Bytes from a client go to the first running section's speaker.
void client_bytes(gwskel::Gateway& gateway, int fd, std::span<const char> bytes) {
    const std::string& h = gateway_head();
    const int n = static_cast<int>(bytes.size());
    std::optional<size_t> section;
    for (size_t i = 0; i < gateway.sections() && !section; ++i)
        if (gateway.low(i).Gateway.Running) section = i;
    if (!section) {
        // Nothing takes a client's bytes: they are read and dropped, so
        // that an unread socket cannot keep the loop from waiting.
        debug("%s no running communication section, %d bytes from client <%d> dropped", h.c_str(), n, fd);
        return;
    }
    const gwskel::SectionLow& low = gateway.low(*section);
    info("Gateway[%d] %s Running %d - Read from client <%d>", static_cast<int>(*section), low.Gateway.Name.c_str(),
         low.Gateway.Running ? 1 : 0, fd);
    // The count only: through the PESS panels' bridge a client's bytes carry the panel's PIN.
    info("Reading from client <%d>: %d bytes", fd, n);
    const std::string hex = hex_text(std::string_view(bytes.data(), bytes.size()));
    send_to_speaker(*serving, low.Writeto.get(), hex, std::to_string(hex.size()));
}

// The bridge has no framing of its own, so each read of a client's bytes is
// one request for the place rule; what the bus sends it is not its activity.
// Its clients may only listen.
gwskel::EndpointClients clients(
    static_cast<size_t>(kMaxClients),
    {[] { return gateway_head().c_str(); }, kMaxClients, /*tells_silence=*/true, /*tells_count=*/true},
    [] { return serving->read_bytes; }, /*reads_requests=*/true, client_bytes);

// One chunk from the bus to every client, newest first: a client too slow
// for the bus is dropped rather than let hold up the others.
void notify_clients(gwskel::Gateway& gateway, std::string_view payload, std::string_view bytes) {
    const std::string& h = gateway_head();
    clients.send(gateway, bytes, [&](int fd) {
        if (serving->pause_after_line) {
            debug("%s datagram <%.*s> notified to client endpoint %d", h.c_str(), static_cast<int>(payload.size()),
                  payload.data(), fd);
        } else {
            debug("%s datagram notified to client endpoint %d", h.c_str(), fd);
        }
    });
}

void accept_client(gwskel::Gateway& gateway, int listening) { clients.accept(gateway, listening); }

// On all interfaces: panel gateways on other boxes reach the bus through it.
int open_clients_endpoint() {
    const std::string h = gateway_head();
    UniqueFd listening(make_internet_socket(serving->port, ghvra_sockets_backlog(), "0.0.0.0"));
    if (!listening) return -1;
    const int on = 1;
    if (serving->nodelay && setsockopt(listening.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        error("%s error: cannot initialize internet %s notifies endpoint TCP_NODELAY", h.c_str(),
              text(serving->lower).c_str());
        listening.reset();
        prockit::end_process(1);
    }
    verbose_info("[hvrad] Internet socket endpoint for %s notifies created as <%d>", text(serving->lower).c_str(),
                 listening.get());
    return listening.release();
}

// ---- Lines of the listeners ---------------------------------------------------------------------

constexpr std::string_view kFields[] = {"Request", "DataLength", "Payload"};

void forward_chunk(gwskel::Gateway& gateway, size_t, std::span<const std::string_view> fields) {
    const std::string_view payload = fields[2];
    if (payload.empty()) {
        error("%s unknown Request '%.*s' from %slisteners, ignoring notify", gateway_head().c_str(),
              static_cast<int>(fields[0].size()), fields[0].data(), text(serving->lower).c_str());
        return;
    }
    // Kept from line to line: the bus sends chunk after chunk of about one size.
    static std::vector<uint8_t> bytes;
    bytes_into(payload, bytes);
    notify_clients(gateway, payload, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

constexpr gwskel::ListenerKind kListenerKinds[] = {{kLineWord, kFields, forward_chunk}};

// ---- Link kinds and traits ----------------------------------------------------------------------

constexpr gwskel::SharedLink kBridgeLink{gwskel::SharedLink::Way::Connect, "HVRA_BRIDGE_ETHERNET_ADDRESS",
                                         "HVRA_BRIDGE_ETHERNET_PORT", 1024, 3, std::chrono::microseconds(5)};
constexpr gwskel::SharedLink kBridgePessLink{gwskel::SharedLink::Way::Connect, "HVRA_BRIDGEPESS_ETHERNET_ADDRESS",
                                             "HVRA_BRIDGEPESS_ETHERNET_PORT", 1024, 3, std::chrono::microseconds(5)};

constexpr gwskel::LinkKind kBridgeKinds[] = {
    {"BRIDGESERIAL", &bus_child_launcher("start_BRIDGEListenerSERIAL"), perform_module_bridgelistener_serial,
     &bus_child_launcher("start_BRIDGESpeakerSERIAL"), perform_module_bridgespeaker_serial, 0},
    {"BRIDGEETHERNET", &bus_child_launcher("start_BRIDGEListenerETHERNET"), perform_module_bridgelistener_ethernet,
     &bus_child_launcher("start_BRIDGESpeakerETHERNET"), perform_module_bridgespeaker_ethernet, 0, {}, &kBridgeLink},
};
constexpr gwskel::LinkKind kBridgePessKinds[] = {
    {"BRIDGEPESSSERIAL", &bus_child_launcher("start_BRIDGEPESSListenerSERIAL"),
     perform_module_bridgepesslistener_serial, &bus_child_launcher("start_BRIDGEPESSSpeakerSERIAL"),
     perform_module_bridgepessspeaker_serial, 0},
    {"BRIDGEPESSETHERNET", &bus_child_launcher("start_BRIDGEPESSListenerETHERNET"),
     perform_module_bridgepesslistener_ethernet, &bus_child_launcher("start_BRIDGEPESSSpeakerETHERNET"),
     perform_module_bridgepessspeaker_ethernet, 0, {}, &kBridgePessLink},
};

constexpr std::string_view kBridgeCounters[] = {"BRIDGE"};
constexpr std::string_view kBridgePessCounters[] = {"BRIDGEPESS"};

const std::string kBridgeTable = std::string(kBridge.property_table);
const std::string kBridgePessTable = std::string(kBridgePess.property_table);

gwskel::Traits make_traits(const Family& family) {
    const bool pess = &family == &kBridgePess;
    gwskel::Traits t;
    t.process_name = pess ? "BRIDGEPESSGateway" : "BRIDGEGateway";
    t.file = pess ? "BRIDGEPESSGatewayutil" : "BRIDGEGatewayutil";
    t.bus = family.lower;
    t.bus_upper = family.upper;
    t.ways_of = pess ? "BRIDGEPESS device" : "BRIDGE device";
    t.ways_for = t.ways_of;
    t.children_of = pess ? "listen/speak with BRPGO ALARM intrusion system, restart it... "
                         : "listen/speak with BRGGO ALARM intrusion system, restart it... ";
    t.listener_label = pess ? "BRIDGEPESS datagram" : "BRIDGE datagram";
    t.keepalive_head = pess ? "BRIDGEPESSGateway->bridgepessgateway_sigkeep_handler"
                            : "BRIDGEGateway->bridgegateway_sigkeep_handler";
    t.read_settings = pess ? parse_bridgepessconf_table : parse_bridgeconf_table;
    t.socket_file = pess ? &ghvra_bridgepesscommand_socket_file : &ghvra_bridgecommand_socket_file;
    t.endpoint = {open_clients_endpoint,
                  pess ? "cannot initialize internet bridgepess notifies endpoint"
                       : "cannot initialize internet bridge notifies endpoint",
                  accept_client, nullptr};
    t.loop_timeout = pess ? &ghvra_bridgepessloop_timeout : &ghvra_bridgeloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.idle_tag = pess ? "BRPG" : "BRGG";
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.idle_line_debug = true;
    t.section_type = family.upper;
    t.property_table = pess ? &kBridgePessTable : &kBridgeTable;
    t.max_sections = 5;
    t.loader = pess ? "parse_bridgepess_table" : "parse_bridge_table";
    t.kinds = pess ? std::span<const gwskel::LinkKind>(kBridgePessKinds) : std::span<const gwskel::LinkKind>(kBridgeKinds);
    t.restart_rule = gwskel::RestartRule::EveryRestart;
    t.restart_counters = pess ? std::span<const std::string_view>(kBridgePessCounters)
                              : std::span<const std::string_view>(kBridgeCounters);
    t.startup_all = 5;
    t.listener_kinds = kListenerKinds;
    t.reassembly_bytes = 16384;
    t.pipe_read_bytes = family.read_bytes;
    t.child_signal_flags = SA_RESTART;
    // The general bridge's counter folds back; the twin's grows (and its
    // readers see it fold at 2147483647).
    t.served_wraps_above = pess ? 0 : 499999;
    return t;
}

const gwskel::Traits kBridgeTraits = make_traits(kBridge);
const gwskel::Traits kBridgePessTraits = make_traits(kBridgePess);

}  // namespace

const gwskel::Traits& gateway_traits(const Family& family) {
    return &family == &kBridgePess ? kBridgePessTraits : kBridgeTraits;
}

void run_gateway(const Family& family, int custom_process_id) {
    serving = &family;
    serving_head = head_of(family);
    clients.keep_on(std::string(kLastingFolder) + "/" + text(family.upper) + "Gateway_" +
                    std::to_string(custom_process_id) + ".served");
    static gwskel::Gateway gateway(gateway_traits(family));
    debug("entering %s", gateway_head().c_str());
    gateway.run(custom_process_id);
}

int send_to_speaker(const Family& family, int endpoint, std::string_view payload, std::string_view payloadlen) {
    const std::string h = text(family.upper) + "Gatewayutil->" + text(family.lower) + "gateway_sendtospeaker";
    if (payload.empty() || payloadlen.empty()) {
        error("%s payload or payloadlen parameter is empty or NULL", h.c_str());
        return -1;
    }
    const std::string line = text(kLineWord) + "|" + text(payloadlen) + "|" + text(payload) + "\n";
    if (!family.verbose_send_line)
        verbose_info("%s sending to speaker endpoint <%d> datagram of %d characters", h.c_str(), endpoint,
                     static_cast<int>(payload.size()));
    // One write below the pipe's atomic size, on an end that never blocks:
    // a speaker that cannot take the line now loses it rather than stall the loop.
    const ssize_t n = write(endpoint, line.data(), line.size());
    if (n < 0) error("%s endpoint <%d> write failed with error %s", h.c_str(), endpoint, strerror(errno));
    return static_cast<int>(n);
}

}  // namespace bridge
