// The EIBD bus monitor gateway process (see EIBDBusMonitorGatewayutil.h):
// its traits on the gateway skeleton and its line intake.
#include "EIBDBusMonitorGatewayutil.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "EIBDBusMonitorModules.h"
#include "EIBDBusMonitorutil.h"
#include "EIButil.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "fsmcore_requests.h"
#include "logging.h"

namespace {

constexpr const char* kBusMonitorHead = "EIBDBusMonitorGatewayutil->perform_EIBDBusMonitorGateway";

const std::string kBusMonitorPropertyTable = "HVRA_EIBDBUSMONITOR_CONFIGURATION";

// Only a section named exactly so counts its listener's restarts.
constexpr std::string_view kBusMonitorCounters[] = {"EIBD"};
constexpr gwskel::LinkKind kBusMonitorLinks[] = {
    {"EIBDBUSMONITOREIBD", &bus_child_launcher("start_EIBDBUSMONITORBusmonitorEIBD"),
     perform_module_eibdbusmonitorlistener_eibd, nullptr, nullptr, 0},
};

// ---- Lines of the listener --------------------------------------------------------------------

void receive_busmonitor_datagram(gwskel::Gateway&, size_t, std::span<const std::string_view> fields) {
    const auto request = eibdbusmonitor_request_from_fields(fields, kBusMonitorHead);
    if (!request) return;
    std::array<hvrad_fsmparam, kBusMonitorParamCount> params;
    for (size_t i = 0; i < params.size(); ++i) {
        // A cut value would log a frame that never was.
        if (!params[i].assign((*request)[i])) {
            error("%s error: parameter %zu of the datagram '%s' is longer than a request parameter, ignoring notify",
                  kBusMonitorHead, i + 1, (*request)[kBmEntireDatagramRaw].substr(0, 64).c_str());
            return;
        }
    }
    gwskel::report_to_core(kBusMonitorHead, fsmreq::RECEIVEEIBDBUSMONITORDATAGRAM, params);
}

constexpr gwskel::ListenerKind kBusMonitorListenerKinds[] = {{"RECDGRAM", kBusMonitorLineFields, receive_busmonitor_datagram}};

// ---- The traits -------------------------------------------------------------------------------

gwskel::Traits make_busmonitor_traits() {
    gwskel::Traits t;
    t.process_name = "EIBDBusMonitorGateway";
    t.file = "EIBDBusMonitorGatewayutil";
    t.bus = "eibdbusmonitor";
    t.bus_upper = "EIBDBusMonitor";
    t.ways_of = "EIBDBusMonitor";
    t.ways_for = "EIBDBusMonitor bus";
    t.children_of = "listen/speak with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "EIBDBusMonitor bus listener";
    t.lines_from = "eib";
    t.keepalive_head = "EIBDBusMonitorGateway->eibdbusmonitorgateway_sigkeep_handler";
    t.read_settings = parse_eibdbusmonitorconf_table;
    t.serves_commands = false;
    t.loop_timeout = &ghvra_eibdbusmonitorlisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "EIBDBUSMONITORG";
    t.section_type = "EIBDBUSMONITOR";
    t.property_table = &kBusMonitorPropertyTable;
    t.max_sections = 1;
    t.loader = "parse_eibdbusmonitor_table";
    t.kinds = kBusMonitorLinks;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kBusMonitorCounters;
    t.counted_line = "Increase communication loop counter for Busmonitor";
    t.prefix = "EBMG";
    t.code_base = 3000;
    t.listener_kinds = kBusMonitorListenerKinds;
    t.reassembly_bytes = 262144;
    t.child_signal_flags = SA_RESTART;
    return t;
}

const gwskel::Traits kBusMonitorTraits = make_busmonitor_traits();

}  // namespace

const gwskel::Traits& eibdbusmonitor_gateway_traits() { return kBusMonitorTraits; }

void perform_EIBDBusMonitorGateway(pid_t /*watchdog_process*/, int custom_process_id) {
    static gwskel::Gateway gateway(kBusMonitorTraits);
    gateway.run(custom_process_id);
}

void parse_eibdbusmonitor_table(const std::string& tablename, std::vector<t_eibdbusmonitorgateway>& gateways,
                                int& gatewaysnumber, int process_id) {
    const gwskel::SectionQuery query{kBusMonitorTraits.section_type, kBusMonitorTraits.loader, kBusMonitorTraits.max_sections, process_id};
    gatewaysnumber = gwskel::load_sections(query, tablename, gateways);
}

std::optional<std::string> get_eibdbusmonitorproperty_byname(const char* key,
                                                             const t_eibdbusmonitorgateway& gateway) {
    return get_eibproperty_byname(key, gateway);
}

int eibdbusmonitor_communication_level_startup(const std::string& name, int index, int mode) {
    // Only the start of the listener is a mode of its own.
    if (mode != 0) return 0;
    return gwskel::running().communication_level_startup(name, static_cast<size_t>(index), 0);
}
void eibdbusmonitorsuitecheck() { gwskel::running().suitecheck(); }
void eibdbusmonitorsuiteterminate() { gwskel::running().suiteterminate(); }
void eibdbusmonitorsuitekill() { gwskel::running().suitekill(); }
int eibdbusmonitorgatewaylowstaticinit(const t_eibdbusmonitorgateway& gateway, int read_endpoint, pid_t child,
                                       int index) {
    return gwskel::running().lowstaticinit(gateway, read_endpoint, -1, child, -1, static_cast<size_t>(index));
}
int eibdbusmonitorgatewaylowstaticupdate(int index, int read_endpoint, pid_t child) {
    return gwskel::running().lowstaticupdate(static_cast<size_t>(index), read_endpoint, -1, child, -1);
}
long get_eibdbusmonitor_request_id() { return gwskel::running().requests_served(); }
