// The SAI gateway process (see SAIGatewayutil.h): its settings, its traits
// on the gateway skeleton, and the suite's functions under their names.
#include "SAIGatewayutil.h"

#include <unistd.h>

#include "SAIModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "keepalive_answer.h"
#include "logging.h"
#include "settings_engine.h"
#include "unsupported_body.h"

namespace {

using namespace dbsettings;

// ---- Settings ---------------------------------------------------------------------------------

const Key kSaiKeys[] = {
    number("HVRA_SAILISTENERS_TIMEOUT", &ghvra_sailisteners_timeout, 5, at_least(1)).absent_warning(),
    text("HVRA_SAICOMMAND_SOCKET_FILE", &ghvra_saicommand_socket_file,
         "/tmp/hvra_variables/sockets/hvra_saigateway.socket"),
    text("HVRA_SAIPARTIALIZATIONS_TABLE_NAME", &ghvra_saipartializations_table_name,
         "HVRA_SAIGATEWAY_SAIPARTIALIZATIONS"),
    text("HVRA_SAIZONES_TABLE_NAME", &ghvra_saizones_table_name, "HVRA_SAIGATEWAY_SAIZONES"),
    text("HVRA_SAIDEVICES_TABLE_NAME", &ghvra_saidevices_table_name, "HVRA_SAIGATEWAY_SAIDEVICES"),
    text("HVRA_SAIGROUPADDRESSES_TABLE_NAME", &ghvra_saigroupaddresses_table_name,
         "HVRA_SAIGATEWAY_SAIGROUPADDRESSES"),
    text("HVRA_SAIEMAILNOTIFICATIONS_TABLE_NAME", &ghvra_saiemailnotifications_table_name,
         "HVRA_SAIGATEWAY_SAIEMAILNOTIFICATIONS"),
};

const Reader kSaiReader{"parse_saiconf_table", DefaultQuotes::None, kSaiKeys};

// The sections' properties live in the gateway's own settings table.
const std::string kSaiPropertyTable = kSaiSettingsTable;

// ---- Children -----------------------------------------------------------------------------------

constexpr std::string_view kSaiCounters[] = {"EIBD"};

constexpr gwskel::LineChild kManagers[] = {
    {"SAIPropertyReadManager", &bus_child_launcher("start_SAIPropertyReadManagerEIBD"),
     perform_module_saipropertyreadmanager_eibd, kSaiStartPropertyRead},
    {"SAIPropertyWriteManager", &bus_child_launcher("start_SAIPropertyWriteManagerEIBD"),
     perform_module_saipropertywritemanager_eibd, kSaiStartPropertyWrite},
};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {kSaiEibdKeyword, &bus_child_launcher("start_SAIListenerEIBD"), perform_module_sailistener_eibd,
     &bus_child_launcher("start_SAISpeakerEIBD"), perform_module_saispeaker_eibd, 0, kManagers},
};

gwskel::Traits make_sai_traits() {
    gwskel::Traits t;
    t.process_name = "SAIGateway";
    t.file = "SAIGatewayutil";
    t.bus = "sai";
    t.bus_upper = "SAI";
    t.ways_of = "SAI";
    t.ways_for = "SAI bus";
    t.children_of = "listen/speak with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "SAI/KNX bus listener";
    t.keepalive_head = "SAIGatewayutil->saigateway_sigkeep_handler";
    t.read_settings = parse_saiconf_table;
    t.socket_file = &ghvra_saicommand_socket_file;
    t.loop_timeout = &ghvra_sailisteners_timeout;
    t.idle_tag = "SAIG";
    t.select_head = "SAIGatewayutil->perform_SAIGateway";
    t.section_type = "SAI";
    t.property_table = &kSaiPropertyTable;
    // The gateway serves one section; the others of its process are left out with a warning.
    t.max_sections = 1;
    t.loader = "parse_sai_table";
    t.kinds = kLinkKinds;
    t.startup_all = kSaiStartAll;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kSaiCounters;
    t.prefix = "SAIG";
    t.digits = 4;
    t.code_base = 2200;
    // Interrupted reads of the loop resume after these two.
    t.child_signal_flags = SA_RESTART;
    return t;
}

const gwskel::Traits kSaiTraits = make_sai_traits();

}  // namespace

const gwskel::Traits& sai_gateway_traits() { return kSaiTraits; }

void parse_saiconf_table(const std::string& table) { read_settings(kSaiReader, table); }

#ifndef HVRA_X86
// The x86 build's body is its service loop.
void perform_SAIGateway(pid_t /*watchdog_process*/, int /*custom_process_id*/) {
    gwskel::unsupported_in_this_version("SAIGatewayutil->perform_SAIGateway");
}
#endif

int sai_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}

int saigatewaylowstaticinit(const t_saigateway& g, int write_endpoint, int read_endpoint, int propertyread_endpoint,
                            int propertywrite_endpoint, int /*functionproperty_endpoint*/, pid_t listener,
                            pid_t speaker, pid_t propertyreadmanager, pid_t propertywritemanager,
                            pid_t /*functionpropertymanager*/, int inx) {
    gwskel::Gateway& gateway = gwskel::running();
    const auto index = static_cast<size_t>(inx);
    gateway.lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker, index);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyReadManager, propertyread_endpoint, propertyreadmanager);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyWriteManager, propertywrite_endpoint, propertywritemanager);
    return 0;
}

void saigatewaylowstaticupdate(int gatewayindex, int write_endpoint, int read_endpoint, int propertyread_endpoint,
                               int propertywrite_endpoint, int /*functionproperty_endpoint*/, pid_t listener,
                               pid_t speaker, pid_t propertyreadmanager, pid_t propertywritemanager,
                               pid_t /*functionpropertymanager*/) {
    gwskel::Gateway& gateway = gwskel::running();
    const auto index = static_cast<size_t>(gatewayindex);
    gateway.lowstaticupdate(index, read_endpoint, write_endpoint, listener, speaker);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyReadManager, propertyread_endpoint, propertyreadmanager);
    gateway.lowstaticupdate_line_child(index, kSaiPropertyWriteManager, propertywrite_endpoint, propertywritemanager);
}

void saisuitecheck() { gwskel::running().suitecheck(); }
void saisuiteterminate() { gwskel::running().suiteterminate(); }
void saisuitekill() { gwskel::running().suitekill(); }

void saigateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void saigateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void saigateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHLD"); }
void saigateway_sigkeep_handler(int) {
    answer_keepalive({kSaiTraits.process_name, kSaiTraits.process_name, kSaiTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}

long sai_request_id_of(long served) { return served % kSaiRequestIdWrap; }

long get_sai_request_id() {
    debug("entering SAIGatewayutil->get_sai_request_id");
    const long id = sai_request_id_of(gwskel::running().requests_served());
    debug("exiting SAIGatewayutil->get_sai_request_id");
    return id;
}
