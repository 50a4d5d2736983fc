// The Tecnoalarm gateway process (see TECNOUTGatewayutil.h): its traits on
// the gateway skeleton, its two network links and the PROGNET2 cipher set-up,
// its command ring and command handler, and the loading of its tables.
#include "TECNOUTGatewayutil.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

#include "TECNOUTModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "gateway_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "process_kit.h"
#include "running_ports.h"
#include "tecnout_exchange.h"
#include "whole_number.h"

namespace {

constexpr const char* kHead = "TECNOUTGatewayutil->perform_TECNOUTGateway";

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kTecnoutPropertyTable = "HVRA_TECNOUT_CONFIGURATION";

// ---- The network links --------------------------------------------------------------------------

constexpr int kConnectAttempts = 3;
constexpr std::chrono::microseconds kConnectPause{5000};

// What a network kind reads from its section, and the words of its lines.
struct NetworkKind {
    const char* address;  // property names
    const char* port;
    const char* word;   // "prognet": the missing-property lines
    const char* upper;  // "PROGNET": the connect line
    bool ciphered;
};
constexpr NetworkKind kPrognet{"HVRA_TECNOUT_PROGNET_ADDRESS", "HVRA_TECNOUT_PROGNET_PORT", "prognet", "PROGNET",
                               false};
constexpr NetworkKind kPrognet2{"HVRA_TECNOUT_PROGNET2_ADDRESS", "HVRA_TECNOUT_PROGNET2_PORT", "prognet2",
                                "PROGNET2", true};

// The key of the section that opened the PROGNET2 connection: every cipher
// set-up on that connection uses it.
std::string& prognet2_key() {
    static std::string key;
    return key;
}

int open_network(const NetworkKind& kind, const gwskel::Section& section) {
    const char* address = get_tecnoutproperty_byname(kind.address, section);
    if (address == nullptr) {
        error("%s error: no %s_address property defined for this gateway: the low level communication will not start",
              kHead, kind.word);
        return -1;
    }
    const char* port_text = get_tecnoutproperty_byname(kind.port, section);
    if (port_text == nullptr) {
        error("%s error: no %s_port property defined for this gateway: the low level communication will not start",
              kHead, kind.word);
        return -1;
    }
    const NumberRead port = whole_number(port_text, NumberRule::Strtol32NotEmpty);
    if (!port || port.value < 1024 || port.value > 65535) {
        error("%s error: invalid numeric argument for %s_port '%s'", kHead, kind.word, port_text);
        return -1;
    }
    if (kind.ciphered) {
        const char* key = get_tecnoutproperty_byname("HVRA_TECNOUT_PROGNET2_CRYPTOGRAPHYKEY", section);
        if (key == nullptr) {
            error("%s error: no prognet2_crypt_key property defined for this gateway: the low level communication "
                  "will not start",
                  kHead);
            return -1;
        }
        const char* length = get_tecnoutproperty_byname("HVRA_TECNOUT_PROGNET2_CRYPTOGRAPHYKEYLENGTH", section);
        if (length == nullptr) {
            error("%s error: no prognet2_crypt_keylen property defined for this gateway: the low level communication "
                  "will not start",
                  kHead);
            return -1;
        }
        if (!whole_number(length, NumberRule::Strtol32NotEmpty)) {
            error("%s error: invalid numeric argument for prognet2_crypt_keylen '%s'", kHead, length);
            return -1;
        }
        prognet2_key() = key;
    }
    const int fd = gwskel::connect_with_attempts(address, static_cast<int>(port.value), kConnectAttempts,
                                                 kConnectPause);
    if (fd < 0) {
        error("%s error: cannot connect to TECNOALARM %s address '%s', port %d", kHead, kind.upper, address,
              static_cast<int>(port.value));
        if (kind.ciphered)
            info("%s error: cannot connect to TECNOALARM %s address '%s', port %d", kHead, kind.upper, address,
                 static_cast<int>(port.value));
    }
    return fd;
}

int open_prognet(const gwskel::Section& section) { return open_network(kPrognet, section); }
int open_prognet2(const gwskel::Section& section) { return open_network(kPrognet2, section); }

constexpr gwskel::SharedLink kPrognetLink{.way = gwskel::SharedLink::Way::Connect, .open_connection = open_prognet};
constexpr gwskel::SharedLink kPrognet2Link{.way = gwskel::SharedLink::Way::Connect, .open_connection = open_prognet2};

// Before every start of a PROGNET2 child: a fresh cipher and IV, the IV sent
// in clear on the connection, and each direction's stream for the child
// started next. A failure ends the gateway.
void cipher_setup(gwskel::Gateway& gateway, const gwskel::Section&, int) {
    UniqueCipherCtx speaker, listener;
    TecnoutIv iv{};
    if (tecnoalarm_cryptographysystem_init(prognet2_key(), speaker, listener, iv) != 0) {
        error("%s error: cannot initialize cryptography system environment", kHead);
        gateway.suitekill();
        prockit::end_process(1);
    }
    if (tecnoalarm_cryptographysystem_authenticate(gateway.link(kPrognet2Link), iv) < 0) {
        error("%s error: cannot authenticate cryptography system environment", kHead);
        gateway.suitekill();
        prockit::end_process(1);
    }
    TecnoutCipherHandoff& handoff = tecnout_cipher_handoff();
    handoff.speaker = {std::move(speaker), iv, 0};
    handoff.listener = {std::move(listener), iv, 0};
}

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"TECNOUTPROG32", &bus_child_launcher("start_TECNOUTListenerPROG32"), perform_module_tecnoutlistener_prog32,
     &bus_child_launcher("start_TECNOUTSpeakerPROG32"), perform_module_tecnoutspeaker_prog32, 0},
    {"TECNOUTPROGNET2", &bus_child_launcher("start_TECNOUTListenerPROGNET2"), perform_module_tecnoutlistener_prognet2,
     &bus_child_launcher("start_TECNOUTSpeakerPROGNET2"), perform_module_tecnoutspeaker_prognet2, 0, {},
     &kPrognet2Link, true, cipher_setup},
    {"TECNOUTPROGNET", &bus_child_launcher("start_TECNOUTListenerPROGNET"), perform_module_tecnoutlistener_prognet,
     &bus_child_launcher("start_TECNOUTSpeakerPROGNET"), perform_module_tecnoutspeaker_prognet, 0, {}, &kPrognetLink,
     true},
};

constexpr std::string_view kTecnoutCounters[] = {"TECNOUT"};

// ---- Process state ------------------------------------------------------------------------------

t_tecnoutcommandqueue& queue() {
    static t_tecnoutcommandqueue ring(kTecnoutQueueSlots);
    return ring;
}

tecnoutgw::PanelTables& tables() {
    static tecnoutgw::PanelTables panel;
    return panel;
}

// The gateway's world: its skeleton's speakers and sections, the core, the clock.
class SkeletonPorts final : public gwskel::RunningPorts<tecnoutgw::Ports> {
public:
    time_t now() const override { return time(nullptr); }
    int section_id(size_t section) const override {
        const gwskel::Gateway& g = gwskel::running();
        return section < g.sections() ? g.low(section).Gateway.Section_Id : -1;
    }
};

tecnoutgw::TecnoutFsm& fsm() {
    static SkeletonPorts ports;
    static tecnoutgw::TecnoutFsm machine(ports, queue(), tables());
    return machine;
}

// After the children have started: the supervisor code, the panel tables and the log store.
void load_panel(gwskel::Gateway& gateway) {
    tecnoutgw::PanelTables& t = tables();
    int code = 0;
    if (retrive_tecnout_supervisorcode(ghvra_tecnoutsupervisorcode_view_name, code, t.supervisor_code) < 0) {
        error("%s error: no TECNOUT supervisor code defined", kHead);
        gateway.suitekill();
        prockit::end_process(1);
    }
    verbose_info("[hvrad] Loaded Tecnoalarm supervisor code");
    t.zones_number = -1;
    retrive_tecnout_zones(ghvra_tecnoutzones_view_name, t.zones, t.zones_number, t.lowest_zone, t.highest_zone);
    if (t.zones_number < 0) {
        error("%s error: no TECNOUT zones defined", kHead);
        t.zones_number = t.lowest_zone = t.highest_zone = 0;
    }
    verbose_info("[hvrad] Loaded Tecnoalarm zones from %d to %d", t.lowest_zone, t.highest_zone);
    t.programs_number = -1;
    retrive_tecnout_programs(ghvra_tecnoutprograms_view_name, t.programs, t.programs_number, t.lowest_program,
                             t.highest_program);
    if (t.programs_number < 0) {
        error("%s error: no TECNOUT programs defined", kHead);
        t.programs_number = t.lowest_program = t.highest_program = 0;
    }
    verbose_info("[hvrad] Loaded Tecnoalarm programs from %d to %d", t.lowest_program, t.highest_program);
    t.outputs_enabled = ghvra_tecnoutoutputs_enable_flag_num == 1;
    if (t.outputs_enabled) {
        t.outputs_number = -1;
        retrive_tecnout_outputs(ghvra_tecnoutoutputs_view_name, t.outputs, t.outputs_number, t.lowest_output,
                                t.highest_output, t.lowest_expansion, t.highest_expansion);
        if (t.outputs_number < 0) {
            error("%s error: no TECNOUT outputs/expansions defined", kHead);
            t.outputs_number = t.lowest_output = t.highest_output = t.lowest_expansion = t.highest_expansion = 0;
            t.outputs_enabled = false;
        }
        verbose_info("[hvrad] Loaded Tecnoalarm expansions from %d to %d", t.lowest_expansion, t.highest_expansion);
    }
    retrive_tecnout_log("HVRA_LOG", t.logrecords, t.logrecords_number);
    t.logrecords_index = kTecnoutLogEntries - 1 - t.logrecords_number;
    if (t.logrecords_number > 0)
        info("[hvrad] Found %d old log records for this TECNOALARM device, current index is %d", t.logrecords_number,
             t.logrecords_index);
    else
        verbose_info("[hvrad] No old log records found for this TECNOALARM device, current index is %d",
                     t.logrecords_index);
    fsm().state() = tecnoutgw::IdleState{};
}

// ---- Command protocol ---------------------------------------------------------------------------

constexpr std::string_view kSendCommand = gwreq::SENDTECNOUTCOMMANDDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"UserCode: ", "UserCode", true},
    {"Command: ", "Command"},
    {"Payload: ", "Payload"},
};
enum Tag : size_t { kSection, kUserCode, kCommand, kPayload };

int serve_command(gwskel::Gateway&, const gwrequest::Request& request, size_t section) {
    const std::string& command = request.values[kCommand];
    if (!gwrequest::listed_nocase(kTecnoutSocketCommands, command)) return tecg::kCommandNotServed;
    return fsm().serve(section, request.values[kUserCode], command, request.values[kPayload]);
}

// ---- Lines from the listeners -------------------------------------------------------------------

constexpr std::string_view kLineFields[] = {"Request", "UserCode", "Command", "DataLength", "Payload"};

// The line as it may be logged: its user-code field left out.
void log_line(const gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    std::string shown(fields[0]);
    for (size_t i = 2; i < fields.size(); ++i) shown += "|" + std::string(fields[i]);
    const std::string& name = gateway.low(index).Gateway.Name;
    debug("%s From TECNOUT bus listener '%s' '%s'", kHead, name.c_str(), shown.c_str());
    verbose_info("%s From TECNOUT bus listener '%s' '%s'", kHead, name.c_str(), shown.c_str());
}

void reply_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    log_line(gateway, index, fields);
    fsm().on_reply(index, fields[1], fields[2], fields[3], fields[4]);
}

void link_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    log_line(gateway, index, fields);
    fsm().on_link(index, lineproto::equals_nocase(fields[0], "COMMOK"));
}

void unhandled_line(gwskel::Gateway&, size_t) { fsm().on_unhandled_line(); }

constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kLineFields, reply_line},
    {"COMMOK", kLineFields, link_line},
    {"COMMERROR", kLineFields, link_line},
};

void idle_step(gwskel::Gateway&) { fsm().idle_step(); }

// SIGTERM: the network connections closed and the cipher released before the children end.
void stopping(gwskel::Gateway& gateway) {
    gateway.close_links();
    TecnoutCipherHandoff& handoff = tecnout_cipher_handoff();
    tecnoalarm_cryptographysystem_cleanup(handoff.speaker.context, handoff.listener.context);
}

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_tecnout_traits() {
    gwskel::Traits t;
    t.process_name = "TECNOUTGateway";
    t.file = "TECNOUTGatewayutil";
    t.bus = "tecnout";
    t.bus_upper = "TECNOUT";
    t.ways_of = "TECNOUT device";
    t.ways_for = "TECNOUT device";
    t.children_of = "listen/speak with TECNO ALARM intrusion system, restart it... ";
    t.listener_label = "TECNOUT bus listener";
    t.keepalive_head = "TECNOUTGateway->tecnoutgateway_sigkeep_handler";
    t.read_settings = parse_tecnoutconf_table;
    t.socket_file = &ghvra_tecnoutcommand_socket_file;
    t.loop_timeout = &ghvra_tecnoutloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.timeout_floor_us = 50000;
    t.idle_tag = "TECG";
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.idle_line_debug = true;
    t.polling = idle_step;
    t.section_type = "TECNOUT";
    t.property_table = &kTecnoutPropertyTable;
    t.max_sections = 5;
    t.loader = "parse_tecnout_table";
    t.started = load_panel;
    t.kinds = kLinkKinds;
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.restart_counters = kTecnoutCounters;
    t.prefix = "TECG";
    t.digits = 4;
    t.code_base = tecg::kBase;
    t.grammar.tags = kTags;
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendCommand, .serve = serve_command};
    t.listener_kinds = kListenerKinds;
    t.reassembly_bytes = 16384;
    t.unhandled_line = unhandled_line;
    t.reads_hold_secrets = true;
    t.stopping = stopping;
    return t;
}

const gwskel::Traits kTecnoutTraits = make_tecnout_traits();

}  // namespace

const gwskel::Traits& tecnout_gateway_traits() { return kTecnoutTraits; }

t_tecnoutcommandqueue& tecnoutcmdqueue() { return queue(); }

TecnoutCipherHandoff& tecnout_cipher_handoff() {
    static TecnoutCipherHandoff handoff;
    return handoff;
}

int tecnout_prognet_link() { return gwskel::running().link(kPrognetLink); }
int tecnout_prognet2_link() { return gwskel::running().link(kPrognet2Link); }

void perform_TECNOUTGateway(pid_t /*watchdog_process*/) {
    static gwskel::Gateway gateway(kTecnoutTraits);
    gateway.run();
}

void parse_tecnout_table(const std::string& tablename, std::vector<t_tecnoutgateway>& tecnoutgateways,
                         int& tecnoutgatewaysnumber) {
    tecnoutgatewaysnumber = gwskel::load_sections(kTecnoutTraits, tablename, tecnoutgateways);
}

const char* get_tecnoutproperty_byname(const char* name, const t_tecnoutgateway& gateway) {
    return gwskel::property_byname(gateway, name, gwskel::NameMatch::Whole);
}

int tecnoutcommandstaticinit(t_tecnoutcommand& record, int gateway_index, std::string_view usercode,
                             std::string_view command, std::string_view payload, std::string_view source) {
    record = {gateway_index, std::string(usercode), std::string(command), std::string(payload), std::string(source)};
    return 0;
}

int tecnoutcommandstaticfree(t_tecnoutcommand* record) {
    if (record == nullptr) return -1;
    *record = t_tecnoutcommand{};
    return 0;
}

int tecnoutqueue_enqueueelement(t_tecnoutcommandqueue& q, const t_tecnoutcommand& command) {
    return gwskel::enqueue_command(q, command);
}

int tecnoutqueue_dequeueelement(t_tecnoutcommandqueue& q, t_tecnoutcommand* command) {
    return gwskel::dequeue_command(q, command);
}

int tecnout_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void tecnoutsuitecheck() { gwskel::running().suitecheck(); }
void tecnoutsuiteterminate() { gwskel::running().suiteterminate(); }
void tecnoutsuitekill() { gwskel::running().suitekill(); }

long get_tecnout_request_id() { return gwskel::running().requests_served() % 5000; }
