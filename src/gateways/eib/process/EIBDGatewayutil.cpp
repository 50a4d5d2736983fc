// The EIBD gateway process (see EIBDGatewayutil.h): its traits on the
// gateway skeleton, the notify server and its fan-out.
#include "EIBDGatewayutil.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EIBDModules.h"
#include "EIBDutil.h"
#include "bus_child_launchers.h"
#include "dbsettings_eib.h"
#include "endpoint_clients.h"
#include "lasting_file.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "process_kit.h"

namespace {

constexpr const char* kEibdHead = "EIBDGatewayutil->perform_EIBDGateway";

// The property table of the EIBD sections.
const std::string kEibdPropertyTable = "HVRA_EIBD_CONFIGURATION";

constexpr gwskel::LinkKind kEibdLinks[] = {
    {"EIBDTPUART", &bus_child_launcher("start_EIBBusMonitorEIBDTPUART"), perform_module_busmonitor_eibd_tpuart,
     nullptr, nullptr, 0},
};

// ---- Notify clients ----------------------------------------------------------------------

// Clients only listen: what one sends is read and dropped (its close is seen
// by that read), and counts as no activity.
gwskel::EndpointClients clients(
    static_cast<size_t>(kEibdMaxClients),
    {[] { return kEibdHead; }, kEibdMaxClients - 1, /*tells_silence=*/false, /*tells_count=*/false},
    [] { return size_t{1024}; }, /*reads_requests=*/false, [](gwskel::Gateway&, int, std::span<const char>) {});

// One frame to every client, each in one send that takes it whole or not at all.
void notify_clients(gwskel::Gateway& gateway, std::string_view frame) {
    clients.send(gateway, frame, [](int fd) { debug("%s datagram notified to client endpoint %d", kEibdHead, fd); });
}

// A full list makes room by the place rule (connection_place_rule.h).
void accept_client(gwskel::Gateway& gateway, int listening) { clients.accept(gateway, listening); }

// On all interfaces: the listeners reach it at an address of their section,
// which may name another box.
int open_notify() {
    return make_internet_socket(ghvra_eibdnotify_internet_port, ghvra_sockets_backlog(), "0.0.0.0");
}

// A forked child keeps no client: a dropped client must see its stream end.
void close_clients_in_child() { clients.close_in_child(); }

void show_source_address() {
    verbose_info("[hvrad] EIBDGateway source address '%s'", eibd_read_sourceaddress().value_or("").c_str());
}

// ---- Lines of the bus-monitor child ------------------------------------------------------------

constexpr std::string_view kFields[] = {"Request", "SourceGroupAddress", "DataLength", "Payload"};

void forward_frame(gwskel::Gateway& gateway, size_t, std::span<const std::string_view> fields) {
    notify_clients(gateway, fields[3]);
}

constexpr gwskel::ListenerKind kEibdListenerKinds[] = {{"RECDGRAM", kFields, forward_frame}};

// ---- The traits -------------------------------------------------------------------------------

gwskel::Traits make_eibd_traits() {
    gwskel::Traits t;
    t.process_name = "EIBDGateway";
    t.file = "EIBDGatewayutil";
    t.bus = "eibd";
    t.bus_upper = "EIBD";
    t.ways_of = "EIB/KNX";
    t.ways_for = "EIB/KNX bus";
    t.children_of = "listen with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "EIB/KNX bus listener";
    t.keepalive_head = "EIBDGatewayutil->eibdgateway_sigkeep_handler";
    t.read_settings = parse_eibdconf_table;
    t.endpoint = {open_notify, "cannot initialize internet eib notifies endpoint", accept_client,
                  close_clients_in_child};
    t.loop_timeout = &ghvra_eibdlisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "EIBDG";
    t.section_type = "EIBD";
    t.property_table = &kEibdPropertyTable;
    t.max_sections = 1;
    t.loader = "parse_eibd_table";
    t.sections_read = show_source_address;
    t.kinds = kEibdLinks;
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.prefix = "EIBDG";
    t.code_base = 1900;
    t.listener_kinds = kEibdListenerKinds;
    t.reassembly_bytes = 262144;
    return t;
}

const gwskel::Traits kEibdTraits = make_eibd_traits();

}  // namespace

const gwskel::Traits& eibd_gateway_traits() { return kEibdTraits; }

void perform_EIBDGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    clients.keep_on(std::string(kLastingFolder) + "/EIBDGateway_" + std::to_string(custom_process_id) + ".served");
    static gwskel::Gateway gateway(kEibdTraits);
    gateway.run(custom_process_id);
}

int eibd_communication_level_startup(const std::string& name, int index, int mode) {
    // Only the start of the child is a mode of its own.
    if (mode != 0) return 0;
    return gwskel::running().communication_level_startup(name, static_cast<size_t>(index), 0);
}
void eibdsuitecheck() { gwskel::running().suitecheck(); }
void eibdsuiteterminate() { gwskel::running().suiteterminate(); }
void eibdsuitekill() { gwskel::running().suitekill(); }
long get_eibd_request_id() { return gwskel::running().requests_served(); }

int eibdgateway_busmonitor_request(const std::string& address, int port) {
    const UniqueFd connection(make_internettcpclient_socket(address, port));
    if (!connection) {
        error("EIBDGatewayutil->eibdgateway_busmonitor_request error opening socket EIBDGateway clientside for "
              "BusMonitor");
        return kEibdBusMonitorNoConnection;
    }
    char chunk[1024];
    ssize_t n = 0;
    while ((n = recv(connection.get(), chunk, sizeof chunk, 0)) > 0) {
        fwrite(chunk, 1, static_cast<size_t>(n), stdout);
        fflush(stdout);
    }
    error("EIBDGatewayutil->eibdgateway_busmonitor_request recv reading response failed with error '%s' for "
          "BusMonitor (%s)",
          n == 0 ? "Success" : strerror(errno), n == 0 ? "server shutdown" : "transmission error");
    return kEibdBusMonitorStreamEnded;
}
