// The TECHNOLIFEdom gateway process (see TECHNOLIFEdomGatewayutil.h): its
// traits on the gateway skeleton, the Ethernet sections' connections, the
// plant loaded at the start and the exchange that works on it.
#include "TECHNOLIFEdomGatewayutil.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "TECHNOLIFEdomModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "keepalive_answer.h"
#include "logging.h"
#include "process_kit.h"

namespace {

constexpr const char* kProcessHead = "TECHNOLIFEdomGatewayutil->perform_TECHNOLIFEdomGateway";
const std::string kPropertyTable = "HVRA_TECHNOLIFEdom_CONFIGURATION";

std::unique_ptr<TechnolifedomExchange> exchange;

// ---- Link kinds -------------------------------------------------------------------------------

const int kNoListenPort = 0;
constexpr gwskel::SharedLink kEthernetLink{.way = gwskel::SharedLink::Way::Connect,
                                           .address_property = "HVRA_TECHNOLIFEdom_ETHERNET_ADDRESS",
                                           .port_property = "HVRA_TECHNOLIFEdom_ETHERNET_PORT",
                                           .least_port = 1024,
                                           .attempts = 1,
                                           .pause = std::chrono::microseconds(0),
                                           .retry_after = std::chrono::microseconds(5000000),
                                           .listen_port = &kNoListenPort,
                                           .per_section = true};

void listener_ethernet(int notify_endpoint, gwskel::Section gateway) {
    perform_module_technolifedomlistener_ethernet(notify_endpoint, std::move(gateway), gwskel::running().link());
}
void speaker_ethernet(int notify_endpoint, gwskel::Section gateway) {
    perform_module_technolifedomspeaker_ethernet(notify_endpoint, std::move(gateway), gwskel::running().link());
}

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"TECHNOLIFEdomSERIAL", &bus_child_launcher("start_TECHNOLIFEdomListenerSERIAL"),
     perform_module_technolifedomlistener_serial, &bus_child_launcher("start_TECHNOLIFEdomSpeakerSERIAL"),
     perform_module_technolifedomspeaker_serial, 0},
    {"TECHNOLIFEdomETHERNET", &bus_child_launcher("start_TECHNOLIFEdomListenerETHERNET"), listener_ethernet,
     &bus_child_launcher("start_TECHNOLIFEdomSpeakerETHERNET"), speaker_ethernet, 0, {}, &kEthernetLink},
};

// ---- Ports of the exchange --------------------------------------------------------------------

// A section that can take a line now: running, its restart or its
// connection not pending.
bool standing(const gwskel::SectionLow& low) { return low.Gateway.Running && !low.restart_due && low.Writeto; }

int core_request(std::string_view request, std::span<const std::string> params) {
    std::vector<hvrad_fsmparam> fsm(params.size());
    for (size_t i = 0; i < params.size(); ++i) fsm[i].assign(params[i]);
    const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, fsm, nullptr, "5");
    prockit::short_pause(std::chrono::microseconds{5});
    return rc;
}

TechnolifedomExchange::Ports ports_of(gwskel::Gateway& gateway) {
    TechnolifedomExchange::Ports ports;
    ports.section_named = [&gateway](std::string_view name) -> std::optional<size_t> {
        const auto found = gateway.find_section(name);
        if (!found || !standing(gateway.low(*found))) return std::nullopt;
        return found;
    };
    ports.section_with_id = [&gateway](int id) -> std::optional<size_t> {
        for (size_t i = 0; i < gateway.sections(); ++i)
            if (gateway.low(i).Gateway.Section_Id == id && standing(gateway.low(i))) return i;
        return std::nullopt;
    };
    ports.post = [&gateway](size_t section, std::string_view line) { return gateway.post_to_speaker(section, line); };
    ports.core = core_request;
    return ports;
}

void read_settings(const std::string& table) {
    verbose_info("Reading FSM configuration from table %s", table.c_str());
    parse_technolifedomconf_table(table);
}

void sections_read() { verbose_info("Reading Technolifedom configuration from table %s", kPropertyTable.c_str()); }

void started(gwskel::Gateway& gateway) {
    retrieve_technolifedom_devices(ghvra_technolifedomdevices_view_name, technolifedomdevices,
                                   technolifedomdevicesnumber, ghvra_technolifedomchannels_view_name,
                                   ghvra_technolifedomproperties_view_name);
    if (technolifedomdevicesnumber < 0) error("%s error: no TECHNOLIFEdom devices defined", kProcessHead);
    retrieve_technolifedom_zones(ghvra_technolifedomzones_view_name, technolifedomzones, technolifedomzonesnumber);
    if (technolifedomzonesnumber < 0) error("%s error: no TECHNOLIFEdom zones defined", kProcessHead);
    exchange = std::make_unique<TechnolifedomExchange>(ports_of(gateway), technolifedomdevices,
                                                       technolifedomdevicesnumber, technolifedomzones,
                                                       technolifedomzonesnumber);
    logged_info("[hvrad] TECHNOLIFEdomGateway service loop started pid=%i", static_cast<int>(getpid()));
    out_map_technolifedom();
}

// ---- Listener lines ---------------------------------------------------------------------------

constexpr std::string_view kDatagramFields[] = {"Request",    "DeviceType",  "DeviceAddress", "CommandType",
                                                "PortNumber", "ChannelType", "Payload"};
constexpr std::string_view kLinkFields[] = {"Request"};

void datagram_line(gwskel::Gateway&, size_t section, std::span<const std::string_view> fields) {
    if (exchange) exchange->line(section, fields);
}

void comm_ok(gwskel::Gateway&, size_t, std::span<const std::string_view>) {
    logged_info("TECHNOLIFEdom Gateway communication is OK!");
}

void comm_error(gwskel::Gateway&, size_t, std::span<const std::string_view>) {
    error("TECHNOLIFEdom Gateway communication is KO! Gateway will retry to connect...");
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kDatagramFields, datagram_line},
    {"COMMOK", kLinkFields, comm_ok},
    {"COMMERROR", kLinkFields, comm_error},
};

void lines_handled(gwskel::Gateway&) {
    if (exchange) exchange->send_cr_responses();
}

// ---- Command protocol -------------------------------------------------------------------------

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},   {"DeviceID: ", "DeviceID"},       {"ChannelID: ", "ChannelID"},
    {"PropertyID: ", "PropertyID"}, {"CommandType: ", "CommandType"}, {"Value: ", "Value"},
};

int serve_command(gwskel::Gateway&, const gwrequest::Request& request, int connection) {
    const std::vector<std::string>& v = request.values;
    verbose_info("[hvrad] New request on local TECHNOLIFEdomGateway socket <%d>: Request: %s, Section: %s, DeviceID: "
                 "%s, ChannelID: %s, PropertyID: %s, CommandType: %s, Value: %s",
                 connection, request.name.c_str(), v[tldg::kSectionName].c_str(), v[tldg::kDeviceId].c_str(),
                 v[tldg::kChannelId].c_str(), v[tldg::kPropertyId].c_str(), v[tldg::kCommandType].c_str(),
                 v[tldg::kValue].c_str());
    if (!exchange) return tldg::kMalformed;
    return exchange->command(request.name, v);
}

// ---- The traits -------------------------------------------------------------------------------

gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "TECHNOLIFEdomGateway";
    t.file = "TECHNOLIFEdomGatewayutil";
    t.bus = "technolifedom";
    t.bus_upper = "TECHNOLIFEdom";
    t.ways_of = "TECHNOLIFEdom";
    t.ways_for = "TECHNOLIFEdom bus";
    t.children_of = "listen/speak with TECHNOLIFEdom, restart them... ";
    t.listener_label = "TECHNOLIFEdom bus listener";
    t.lines_from = "eib";
    t.keepalive_head = "TECHNOLIFEdomGateway->technolifedomgateway_sigkeep_handler";
    t.read_settings = read_settings;
    t.socket_file = &ghvra_technolifedomcommand_socket_file;
    t.loop_timeout = &ghvra_technolifedomlisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "TLDG";
    t.section_type = "TECHNOLIFEdom";
    t.property_table = &kPropertyTable;
    t.max_sections = kTechnolifedomSections;
    t.loader = "parse_technolifedom_table";
    t.sections_read = sections_read;
    t.started = started;
    t.kinds = kLinkKinds;
    t.section_restart_delay = std::chrono::seconds(10);
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.prefix = "TLDG";
    t.digits = 4;
    t.code_base = tldg::kBase;
    t.grammar.tags = kTags;
    t.grammar.closing_line_optional = true;
    t.serve = serve_command;
    t.listener_kinds = kListenerKinds;
    t.malformed_code = tldg::kMalformed;
    t.lines_handled = lines_handled;
    t.handles_sigabrt = false;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& technolifedom_gateway_traits() { return kTraits; }

void perform_TECHNOLIFEdomGateway(pid_t /*watchdog_process*/, int /*process_id*/) {
    debug("entering TECHNOLIFEdomGatewayutil->perform_TECHNOLIFEdomGateway");
    static gwskel::Gateway gateway(kTraits);
    gateway.run();
}

int technolifedom_communication_level_startup(const std::string& communication_section_name, int inx,
                                              int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void technolifedomsuitecheck() { gwskel::running().suitecheck(); }
void technolifedomsuiteterminate() { gwskel::running().suiteterminate(); }
void technolifedomsuitekill() { gwskel::running().suitekill(); }
void technolifedomgateway_sigkeep_handler(int) {
    answer_keepalive({kTraits.process_name, kTraits.process_name, kTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}

float technolifedom_manage_dimmeronoff(int device, int channel, std::string_view value) {
    return exchange ? exchange->manage_dimmeronoff(device, channel, value) : 0;
}
float technolifedom_manage_rgbonoff(int device, int channel, std::string_view value) {
    return exchange ? exchange->manage_rgbonoff(device, channel, value) : 0;
}
int technolifedom_manage_rgbsetvalue(int device, int channel, uint32_t value) {
    return exchange ? exchange->manage_rgbsetvalue(device, channel, value) : 0;
}
void technolifedom_update_status() {
    if (exchange) exchange->update_status();
}
