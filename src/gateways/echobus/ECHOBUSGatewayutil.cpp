// The ECHOBUS gateway process (see ECHOBUSGatewayutil.h): its placeholder
// body, and its suite's traits on the gateway skeleton with the named
// section functions and signal work.
#include "ECHOBUSGatewayutil.h"

#include <string>

#include "ECHOBUSModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "echobus_codec.h"
#include "gateway_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "unsupported_body.h"

namespace {

constexpr std::string_view kSerial = "ECHOBUSSERIAL";
constexpr size_t kEchobusSections = 5;

constexpr std::string_view kCounters[] = {"ECHOBUS"};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {kSerial, &bus_child_launcher("start_ECHOBUSListenerSERIAL"), perform_module_echobuslistener_serial,
     &bus_child_launcher("start_ECHOBUSSpeakerSERIAL"), perform_module_echobusspeaker_serial, 0},
};

// ---- Command protocol ---------------------------------------------------------------------------

constexpr std::string_view kSendWord = gwreq::SENDECHOBUSDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},       {"DeviceType: ", "DeviceType"}, {"CardNumber: ", "CardNumber"},
    {"CommandType: ", "CommandType"}, {"PortNumber: ", "PortNumber"}, {"Value: ", "Value"},
};
enum Tag : size_t { kSection, kDeviceType, kCardNumber, kCommandType, kPortNumber, kValue };

int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, size_t section) {
    const auto& v = request.values;
    return gateway.post_to_speaker(
        section, echobus::speaker_line(v[kDeviceType], v[kCardNumber], v[kCommandType], v[kPortNumber], v[kValue]));
}

// The set's settings live in their own table, named by a setting of the core's.
void read_echobus_settings(const std::string& /*main_table*/) { parse_echobusconf_table(ghvra_echobusconf_table); }

gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "ECHOBUSGateway";
    t.file = "ECHOBUSGatewayutil";
    t.bus = "echobus";
    t.bus_upper = "ECHOBUS";
    t.ways_of = "ECHOBUS device";
    t.ways_for = "ECHOBUS device";
    t.children_of = "listen/speak with ECHOBUS, restart them... ";
    t.sigpipe_name = "ECHOUSGateway";
    t.sigchld_word = "SIGCHILD";
    t.listener_label = "ECHOBUS listener";
    t.keepalive_head = "ECHOBUSGateway->echobusgateway_sigkeep_handler";
    t.read_settings = read_echobus_settings;
    t.socket_file = &ghvra_echobuscommand_socket_file;
    t.loop_timeout = &ghvra_echobuslisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "ECHG";
    t.section_type = "ECHOBUS";
    t.property_table = &ghvra_echobusconf_table;
    t.max_sections = kEchobusSections;
    t.loader = "parse_echobus_table";
    t.kinds = kLinkKinds;
    t.unsupported_fails = true;
    t.restart_rule = gwskel::RestartRule::EveryRestart;
    t.restart_counters = kCounters;
    t.still_running_line = false;
    t.prefix = "ECHG";
    t.digits = 3;
    t.code_base = echg::kBase;
    t.grammar.tags = kTags;
    t.grammar.closing_line_optional = true;
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendWord, .serve = serve_command};
    t.reassembly_bytes = 16384;
    t.handles_sigabrt = false;
    t.handles_sigchld = true;
    t.segv_terminates_first = true;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& echobus_gateway_traits() { return kTraits; }

void perform_ECHOBUSGateway(pid_t /*watchdog_process*/) {
    gwskel::unsupported_in_this_version("ECHOBUSGatewayutil->perform_ECHOBUSGateway");
}

int echobus_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void echobussuitecheck() { gwskel::running().suitecheck(); }
void echobussuiteterminate() { gwskel::running().suiteterminate(); }
void echobussuitekill() { gwskel::running().suitekill(); }
int echobusgatewaylowstaticinit(const t_echobusgateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                                pid_t speaker, int inx) {
    return gwskel::running().lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker,
                                           static_cast<size_t>(inx));
}
int echobusgatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener,
                                  pid_t speaker) {
    return gwskel::running().lowstaticupdate(static_cast<size_t>(gatewayindex), read_endpoint, write_endpoint,
                                             listener, speaker);
}
long get_echobus_request_id() { return gwskel::running().requests_served() % 2147483647L; }

void echobusgateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void echobusgateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void echobusgateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHILD"); }
void echobusgateway_sigkeep_handler(int) {
    answer_keepalive({kTraits.process_name, kTraits.process_name, kTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}

void parse_echobus_table(const std::string& tablename, std::vector<t_echobusgateway>& echobusgateways,
                         int& echobusgatewaysnumber) {
    echobusgatewaysnumber = gwskel::load_sections(kTraits, tablename, echobusgateways);
}

const char* get_echobusproperty_byname(const char* name, const t_echobusgateway& gateway) {
    return gwskel::property_byname(gateway, name);
}
