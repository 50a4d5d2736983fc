// The PESS gateway process (see PESSGatewayutil.h): its traits on the gateway
// skeleton, the one TCP link, the command handler, the listener lines handed
// to the exchange, and the start-up that loads the panel tables and resets
// the PESS objects' STATUS_ID in the core.
#include "PESSGatewayutil.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PESSModules.h"
#include "PESSutil.h"
#include "bus_child_launchers.h"
#include "communication_sections.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"
#include "process_kit.h"

namespace {

constexpr const char* kGatewayHead = "PESSGatewayutil->perform_PESSGateway";
constexpr const char* kStartupHead = "PESSGatewayutil->pess_communication_level_startup";
constexpr std::string_view kWaitTime = "5";

const std::string kPessPropertyTable = "HVRA_PESS_CONFIGURATION";
std::optional<int> process_id;

// The process's sections as the section reader gives them, for the Id of a name.
std::vector<communication_section> section_list;
int section_count = 0;

std::unique_ptr<PessExchange> exchange;

// ---- The TCP link ---------------------------------------------------------------------------------

struct LinkKeys {
    std::string_view keyword;
    const char* address;
    const char* port;
    bool announce;  // the bridge's "connecting to" line
};
constexpr LinkKeys kLinkKeys[] = {
    {"PESSETHERNET", "HVRA_PESS_ETHERNET_ADDRESS", "HVRA_PESS_ETHERNET_PORT", false},
    {"PESSBRIDGE", "HVRA_PESS_BRIDGE_LOCATIONIP", "HVRA_PESS_BRIDGE_LOCATIONPORT", true},
};

int open_link(const gwskel::Section& section) {
    const LinkKeys* keys = nullptr;
    for (const LinkKeys& k : kLinkKeys)
        if (lineproto::starts_with_nocase(section.Name, k.keyword)) keys = &k;
    if (keys == nullptr) return -1;
    for (const char* key : {keys->address, keys->port}) {
        if (gwskel::property_byname(section, key) != nullptr) continue;
        error("%s error: no '%s' property defined for this gateway: the low level communication will not start",
              kStartupHead, key);
        return -1;
    }
    const char* address = gwskel::property_byname(section, keys->address);
    const char* port_text = gwskel::property_byname(section, keys->port);
    const NumberRead port = whole_number(port_text, NumberRule::Strtol32NotEmpty);
    if (!port || port.value < 1024 || port.value > 65535) {
        error("%s error: invalid numeric argument for ethernet_port '%s'", kStartupHead, port_text);
        return -1;
    }
    if (keys->announce) info("%s connecting to %s-%d", kStartupHead, address, static_cast<int>(port.value));
    const int fd = gwskel::connect_with_attempts(address, static_cast<int>(port.value), 3, std::chrono::microseconds(5));
    if (fd < 0) {
        error("%s error: cannot connect to PESS ETHERNET address '%s', port %d", kStartupHead, address,
              static_cast<int>(port.value));
        return -1;
    }
    info("%s socket %d", kStartupHead, fd);
    return fd;
}

// Ethernet and bridge sections talk over this one link.
const gwskel::SharedLink kPessLink{.way = gwskel::SharedLink::Way::Connect, .open_connection = open_link};

void listener_tcp(int notify_endpoint, gwskel::Section gateway) {
    perform_module_pesslistener_ethernet(notify_endpoint, std::move(gateway), gwskel::running().link(kPessLink));
}
void speaker_tcp(int notify_endpoint, gwskel::Section gateway) {
    perform_module_pessspeaker_ethernet(notify_endpoint, std::move(gateway), gwskel::running().link(kPessLink));
}

const gwskel::LinkKind kLinkKinds[] = {
    {"PESSETHERNET", &bus_child_launcher("start_PESSListenerETHERNET"), listener_tcp,
     &bus_child_launcher("start_PESSSpeakerETHERNET"), speaker_tcp, 0, {}, &kPessLink},
    {"PESSBRIDGE", &bus_child_launcher("start_PESSListenerBRIDGE"), listener_tcp,
     &bus_child_launcher("start_PESSSpeakerBRIDGE"), speaker_tcp, 0, {}, &kPessLink},
    {"PESSSERIAL", &bus_child_launcher("start_PESSListenerSERIAL"), perform_module_pesslistener_serial,
     &bus_child_launcher("start_PESSSpeakerSERIAL"), perform_module_pessspeaker_serial, 0},
};
constexpr std::string_view kPessCounters[] = {"PESS"};

// ---- Start-up: tables, section list, reset ------------------------------------------------------------

int core_request(std::string_view request, std::span<const std::string> params) {
    std::vector<hvrad_fsmparam> fsm(params.size());
    for (size_t i = 0; i < params.size(); ++i) fsm[i].assign(params[i]);
    const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, fsm, nullptr, kWaitTime);
    prockit::short_pause(std::chrono::microseconds{5});
    return rc;
}

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PessLink link_of(const gwskel::SectionLow& low, const std::vector<t_pessgateway>& with_pins) {
    PessLink link;
    link.running = low.Gateway.Running && !low.restart_due;
    link.section_id = low.Gateway.Section_Id;
    for (const t_pessgateway& g : with_pins)
        if (g.Section_Id == low.Gateway.Section_Id) link.pin = g.PanelPin;
    return link;
}

// The object views, loaded and logged in this order, each from a count and
// bounds of 0.
struct ObjectView {
    const char* label;  // "<label> number:%d min:%d max:%d"
    const char* view;
    void (*load)(const std::string& viewname, std::vector<t_pessobject>& objects, int& count, int& lowest,
                 int& highest, std::span<const t_pessgateway> gateways);
    std::vector<t_pessobject> PessTables::*table;
};

constexpr ObjectView kObjectViews[] = {
    {"H24 Alarms", "HVRA_PESSGATEWAY_PESSH24ALARMS", retrieve_pess_h24alarms, &PessTables::h24alarms},
    {"Areas", "HVRA_PESSGATEWAY_PESSAREAS", retrieve_pess_areas, &PessTables::areas},
    {"Inputs", "HVRA_PESSGATEWAY_PESSINPUTS", retrieve_pess_inputs, &PessTables::inputs},
    {"Outputs", "HVRA_PESSGATEWAY_PESSOUTPUTS", retrieve_pess_outputs, &PessTables::outputs},
    {"Functions", "HVRA_PESSGATEWAY_PESSFUNCTIONS", retrieve_pess_functions, &PessTables::functions},
};

void started(gwskel::Gateway& gateway) {
    std::vector<t_pessgateway> with_pins;
    int found = 0;
    parse_pess_table(kPessPropertyTable, with_pins, found, process_id.value_or(-1));
    std::vector<gwskel::Section> sections;
    for (size_t i = 0; i < gateway.sections(); ++i) sections.push_back(gateway.low(i).Gateway);
    std::vector<t_pessgateway> owners;
    for (const gwskel::Section& s : sections) owners.push_back(t_pessgateway{s, "", 0});

    PessTables t;
    for (const ObjectView& v : kObjectViews) {
        int count = 0, lowest = 0, highest = 0;
        v.load(v.view, t.*v.table, count, lowest, highest, owners);
        debug("%s number:%d min:%d max:%d", v.label, count, lowest, highest);
    }
    int count = 0;
    retrieve_pess_panelflags("HVRA_PESSGATEWAY_PESSPANELFLAGS", t.flags, count, owners);
    debug("Panel flags number:%d", count);

    section_list.assign(gwskel::kMaxSectionsAnyGateway, communication_section{});
    section_count = 0;
    if (process_id)
        retrive_communication_sections_custom("PESS", section_list, section_count, *process_id);
    else
        retrive_communication_sections("PESS", section_list, section_count);
    if (section_count < 1) {
        error("%s error: no PESS communication sections defined", kGatewayHead);
        section_count = 0;
    } else {
        debug("Communication sections number:%d", section_count);
    }
    logged_info("[hvrad] PESSGateway service loop started pid=%i", static_cast<int>(getpid()));
    out_map_pess(t);

    PessExchange::Ports ports{
        [](size_t index, const std::string& line) { return gwskel::running().post_to_speaker(index, line) == 0; },
        core_request, now_us};
    exchange = std::make_unique<PessExchange>(
        std::move(ports), std::move(t),
        pess::PollingPeriods{ghvra_pesspolling_global_timeout, ghvra_pesspolling_input_timeout,
                             ghvra_pesspolling_output_timeout});
    std::vector<PessLink> links;
    for (size_t i = 0; i < gateway.sections(); ++i) links.push_back(link_of(gateway.low(i), with_pins));
    exchange->set_links(std::move(links));
    exchange->tcp_connected = gateway.link(kPessLink) >= 0;

    std::array<hvrad_fsmparam, 0> none;
    const int rc = fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RESETPESSALLSTATUSID, none, nullptr,
                                         kWaitTime);
    if (rc != 0) error("%s error resetting all status ID [ error code %d ]", kGatewayHead, rc);
}

// A section started or stopped whole: its running state for the exchange
// (its login state stays: a section logged in sends no password again).
void section_reset(gwskel::Gateway& gateway, size_t index) {
    if (!exchange || index >= exchange->links().size()) return;
    const gwskel::SectionLow& low = gateway.low(index);
    exchange->links()[index].running = low.Gateway.Running && !low.restart_due;
    exchange->tcp_connected = gateway.link(kPessLink) >= 0;
}

void each_pass(gwskel::Gateway&) {
    if (!exchange) return;
    exchange->password_timeout_step();
    exchange->keepalive_step();
}

// ---- Lines from the listeners ------------------------------------------------------------------------

constexpr std::string_view kDatagramFields[] = {"Request", "MessageID", "PayloadLen", "Payload"};
constexpr std::string_view kLinkFields[] = {"Request"};

void datagram_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> f) {
    const std::string payload(f[3]);
    const std::string id_text(f[1]);
    const std::string length_text(f[2]);
    const NumberRead length = whole_number(length_text, NumberRule::LeadingLong);
    char* end = nullptr;
    const unsigned long id = strtoul(id_text.c_str(), &end, 16);
    if (!length || length.value < 0 || static_cast<unsigned long>(length.value) * 2 != payload.size()) {
        warning("%s Payload '%s' length %d does not match with required %d", kGatewayHead, payload.c_str(),
                static_cast<int>(payload.size()), static_cast<int>(length.value * 2));
        return;
    }
    if (!exchange) return;
    t_pesscommand m;
    pesscommandstaticinit(m, static_cast<int>(index), static_cast<uint8_t>(id), static_cast<uint16_t>(length.value),
                          payload, gateway.low(index).Gateway.Section_Id);
    if (exchange->pessgateway_decode_datagram(&m) < 0)
        error("%s error managing messageid: 0x%02X!", kGatewayHead, static_cast<unsigned>(m.MessageId));
}

void comm_ok(gwskel::Gateway&, size_t, std::span<const std::string_view>) {
    logged_info("PESS Gateway communication is OK!");
    if (exchange) exchange->set_fault_flag(0);
}

void comm_error(gwskel::Gateway&, size_t, std::span<const std::string_view>) {
    error("PESS Gateway communication is KO! Gateway will retry to connect...");
    if (exchange) exchange->set_fault_flag(1);
}

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kDatagramFields, datagram_line},
    {"COMMOK", kLinkFields, comm_ok},
    {"COMMERROR", kLinkFields, comm_error},
};

// ---- Command protocol -------------------------------------------------------------------------------

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"ObjectID: ", "ObjectID"},
    {"Payload: ", "Payload"},
};
enum Tag : size_t { kSectionName, kObjectId, kPayload };

std::optional<int> decimal(const std::string& text) {
    const NumberRead read = whole_number(text, NumberRule::StrtolLong);
    if (text.empty() || !read || read.value < INT32_MIN || read.value > INT32_MAX) return std::nullopt;
    return static_cast<int>(read.value);
}

// Logged by the skeleton; the two numbers are checked before the section is
// looked up, the word by the exchange.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request) {
    const std::string& section_name = request.values[kSectionName];
    const auto object_id = decimal(request.values[kObjectId]);
    if (!object_id) {
        error("%s: not a local well formed request, ObjectID tag: '%s' is not numeric", kGatewayHead,
              request.values[kObjectId].c_str());
        return pesg::kMalformed;
    }
    const auto payload = decimal(request.values[kPayload]);
    if (!payload) {
        error("%s: not a local well formed request, Payload tag: '%s' is not numeric", kGatewayHead,
              request.values[kPayload].c_str());
        return pesg::kMalformed;
    }
    const gwskel::Gateway::OpenedSection opened = gateway.open_section(request);
    if (!opened.section) return opened.code;
    if (!exchange) return pesg::kNoSection;
    int section_id = -1;
    for (int i = 0; i < section_count; ++i)
        if (lineproto::equals_nocase(section_list[static_cast<size_t>(i)].Name, section_name))
            section_id = section_list[static_cast<size_t>(i)].Id;
    const int code = exchange->command(*opened.section, section_id, request.name, *object_id, *payload);
    const char* refused = code == pesg::kSurveillance ? "'Sorveglianza' is active on panel"
                          : code == pesg::kAreaArmed  ? "there is some area active"
                                                      : nullptr;
    if (refused != nullptr)
        error("%s: cannot execute Request: '%s', Section: '%s', ObjectID: '%s', Payload: '%s' because %s", kGatewayHead,
              request.name.c_str(), section_name.c_str(), request.values[kObjectId].c_str(),
              request.values[kPayload].c_str(), refused);
    return code;
}

// ---- The traits -----------------------------------------------------------------------------------------

gwskel::Traits make_pess_traits() {
    gwskel::Traits t;
    t.process_name = "PESSGateway";
    t.file = "PESSGatewayutil";
    t.bus = "pess";
    t.bus_upper = "PESS";
    t.ways_of = "PESS device";
    t.ways_for = "PESS device";
    t.children_of = "listen/speak with PESS intrusion system, restart it... ";
    t.listener_label = "PESS bus listener";
    t.keepalive_head = "PESSGateway->pessgateway_sigkeep_handler";
    t.read_settings = parse_pessconf_table;
    t.socket_file = &ghvra_pesscommand_socket_file;
    t.loop_timeout = &ghvra_pessloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::FixedSecond;
    t.idle_tag = "PESSG";
    t.idle_tail = ", proceed with log download operations";
    t.section_type = "PESS";
    t.property_table = &kPessPropertyTable;
    t.max_sections = 5;
    t.loader = "parse_pess_table";
    t.started = started;
    t.kinds = kLinkKinds;
    t.section_restart_delay = std::chrono::seconds(10);
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.restart_counters = kPessCounters;
    t.prefix = "PESG";
    t.digits = 4;
    t.code_base = pesg::kBase;
    t.grammar.tags = kTags;
    t.grammar.closing_line_optional = true;
    t.section_request = gwskel::Traits::SectionRequest{.no_section_error = true, .serve_first = serve_command};
    t.listener_kinds = kListenerKinds;
    t.reassembly_bytes = 1024;
    t.pipe_read_bytes = 512;
    t.drop_overlong_lines = true;
    t.malformed_code = pesg::kMalformed;
    t.section_reset = section_reset;
    t.each_pass = each_pass;
    return t;
}

const gwskel::Traits kPessTraits = make_pess_traits();

}  // namespace

const gwskel::Traits& pess_gateway_traits() { return kPessTraits; }

PessExchange* pess_exchange() { return exchange.get(); }

void out_map_pess(const PessTables& t) {
    for (const t_pessobject& o : t.h24alarms)
        if (o.Id >= 0) info("AlarmH24 %d, AlarmH24Num %ld", o.Id, static_cast<long>(o.Number));
    for (const t_pessobject& o : t.areas)
        if (o.Id >= 0) info("Area %d, AreaNum %ld", o.Id, static_cast<long>(o.Number));
    for (const t_pessobject& o : t.outputs)
        if (o.Id >= 0) info("Output %d, OutputNum %ld", o.Id, static_cast<long>(o.Number));
    for (const t_pessobject& o : t.functions)
        if (o.Id >= 0) info("Function %d, FunctionNum %ld", o.Id, static_cast<long>(o.Number));
    for (const t_pesspanelflag& f : t.flags)
        if (f.Id >= 0) info("Flag %d, FlagNum %ld", f.Id, static_cast<long>(f.FlagNumber));
}

void perform_PESSGateway(pid_t /*watchdog_process*/, int id) {
    debug("entering PESSGatewayutil->perform_PESSGateway");
    process_id = id;
    static gwskel::Gateway gateway(kPessTraits);
    gateway.run(process_id);
}

int pess_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void pesssuitecheck() { gwskel::running().suitecheck(); }
void pesssuiteterminate() { gwskel::running().suiteterminate(); }
void pesssuitekill() { gwskel::running().suitekill(); }
void pessgateway_sigkeep_handler(int) {
    answer_keepalive({kPessTraits.process_name, kPessTraits.process_name, kPessTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}
