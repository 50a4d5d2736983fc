// The Elkron gateway (see ELKRONGatewayutil.h).
#include "ELKRONGatewayutil.h"

#include "ELKRONModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_gateways.h"
#include "unsupported_body.h"

namespace {

const std::string kPropertyTable = "HVRA_ELKRON_CONFIGURATION";

constexpr std::string_view kCounters[] = {"ELKRON"};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"ELKRONDEFAULT", &bus_child_launcher("start_ELKRONListenerDEFAULT"), perform_module_elkronlistener_default,
     &bus_child_launcher("start_ELKRONSpeakerDEFAULT"), perform_module_elkronspeaker_default, 0},
};

gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "ELKRONGateway";
    t.file = "ELKRONGatewayutil";
    t.bus = "elkron";
    t.bus_upper = "ELKRON";
    t.ways_of = "ELKRON device";
    t.ways_for = "ELKRON device";
    t.children_of = "speak with ELKRON multiroom system, restart it... ";
    t.listener_label = "ELKRON listener";
    t.keepalive_head = "ELKRONGateway->elkrongateway_sigkeep_handler";
    t.read_settings = parse_elkronconf_table;
    t.socket_file = &ghvra_elkroncommand_socket_file;
    // No service loop of the family says what it would serve: the frame
    // serves its listener pipes only.
    t.serves_commands = false;
    t.loop_timeout = &ghvra_elkronloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    t.idle_tag = "ELKG";
    t.section_type = "ELKRON";
    t.property_table = &kPropertyTable;
    t.max_sections = kElkronSections;
    t.loader = "parse_elkron_table";
    t.kinds = kLinkKinds;
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.restart_counters = kCounters;
    t.prefix = "LINT";
    t.digits = 4;
    t.code_base = 1000;
    t.handles_sigchld = false;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& elkron_gateway_traits() { return kTraits; }

void perform_ELKRONGateway(pid_t /*watchdog_process*/) {
    gwskel::unsupported_in_this_version("ELKRONGatewayutil->perform_ELKRONGateway");
}

int elkron_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void elkronsuitecheck() { gwskel::running().suitecheck(); }
void elkronsuiteterminate() { gwskel::running().suiteterminate(); }
void elkronsuitekill() { gwskel::running().suitekill(); }
long get_elkron_request_id() { return gwskel::running().requests_served() % 2147483647L; }

int parse_elkron_table(const std::string& tablename, std::vector<gwskel::Section>& elkrongateways,
                       int& numelkrongateways) {
    numelkrongateways = gwskel::load_sections(kTraits, tablename, elkrongateways);
    return numelkrongateways;
}

const char* get_elkronproperty_byname(std::string_view name, const gwskel::Section& gateway) {
    return gwskel::property_byname(gateway, name);
}
