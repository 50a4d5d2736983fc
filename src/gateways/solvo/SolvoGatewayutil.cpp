// The Solvo gateway process (see SolvoGatewayutil.h): its settings, its
// traits on the gateway skeleton, and the suite's functions under their names.
#include "SolvoGatewayutil.h"

#include <unistd.h>

#include "SolvoModules.h"
#include "box_places.h"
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

const Key kSolvoKeys[] = {
    number("HVRA_SOLVOLISTENERS_TIMEOUT", &ghvra_solvolisteners_timeout, 5, at_least(1)).absent_warning(),
    text("HVRA_SOLVOCOMMAND_SOCKET_FILE", &ghvra_solvocommand_socket_file,
         HVRA_SOLVOGATEWAY_SOCKET),
    text("HVRA_SOLVOGROUPADDRESSES_TABLE_NAME", &ghvra_solvogroupaddresses_table_name, "HVRAD_SOLVO_GROUPADDRESSES"),
    text("HVRA_SOLVOOBJECTS_TABLE_NAME", &ghvra_solvoobjects_table_name, "HVRAD_SOLVO_OBJECTS"),
    text("HVRA_SOLVOFIELDOPTIONLABEL_TABLE_NAME", &ghvra_solvofieldoptionlabel_table_name,
         "HVRAD_SOLVO_FIELD_OPTION_LABEL"),
};

const Reader kSolvoReader{"parse_solvoconf_table", DefaultQuotes::None, kSolvoKeys};

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kSolvoPropertyTable = "HVRA_SOLVO_CONFIGURATION";

// ---- Children -----------------------------------------------------------------------------------

constexpr std::string_view kSolvoCounters[] = {"EIBD"};

constexpr gwskel::LineChild kManagers[] = {
    {"SolvoPropertyReadManager", &bus_child_launcher("start_SOLVOPropertyReadManagerEIBD"),
     perform_module_solvopropertyreadmanager_eibd, kSolvoStartPropertyRead},
    {"SolvoFunctionPropertyManager", &bus_child_launcher("start_SOLVOFunctionPropertyManagerEIBD"),
     perform_module_solvofunctionpropertymanager_eibd, kSolvoStartFunctionProperty},
};

constexpr gwskel::LinkKind kLinkKinds[] = {
    {kSolvoEibdKeyword, &bus_child_launcher("start_SOLVOListenerEIBD"), perform_module_solvolistener_eibd,
     &bus_child_launcher("start_SOLVOSpeakerEIBD"), perform_module_solvospeaker_eibd, 0, kManagers},
};

gwskel::Traits make_solvo_traits() {
    gwskel::Traits t;
    t.process_name = "SolvoGateway";
    t.file = "SolvoGatewayutil";
    t.bus = "solvo";
    t.bus_upper = "Solvo";
    t.ways_of = "Solvo";
    t.ways_for = "Solvo bus";
    t.children_of = "listen/speak with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "Solvo/KNX bus listener";
    t.keepalive_head = "SolvoGateway->solvogateway_sigkeep_handler";
    t.read_settings = parse_solvoconf_table;
    t.socket_file = &ghvra_solvocommand_socket_file;
    t.loop_timeout = &ghvra_solvolisteners_timeout;
    t.idle_tag = "SOLVOG";
    t.select_head = "SolvoGateway->perform_SolvoGateway";
    t.section_type = "SOLVO";
    t.property_table = &kSolvoPropertyTable;
    // The gateway serves one section; the others of its process are left out with a warning.
    t.max_sections = 1;
    t.loader = "parse_solvo_table";
    t.kinds = kLinkKinds;
    t.startup_all = kSolvoStartAll;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kSolvoCounters;
    t.counted_line = "Increase communication loop counter for ";
    t.counted_names = {"SolvoListener", "SolvoSpeaker"};
    t.prefix = "SOLVOG";
    t.digits = 4;
    t.code_base = 2000;
    // Interrupted reads of the loop resume after these two.
    t.child_signal_flags = SA_RESTART;
    return t;
}

const gwskel::Traits kSolvoTraits = make_solvo_traits();

}  // namespace

const gwskel::Traits& solvo_gateway_traits() { return kSolvoTraits; }

void parse_solvoconf_table(const std::string& table) { read_settings(kSolvoReader, table); }

#ifndef HVRA_X86
// The x86 build's body is the service loop of src/x86.
void perform_SOLVOGateway(pid_t /*watchdog_process*/, int /*custom_process_id*/) {
    gwskel::unsupported_in_this_version("SolvoGatewayutil->perform_SolvoGateway");
}
#endif

int solvo_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}

int solvogatewaylowstaticinit(const t_solvogateway& g, int read_endpoint, int write_endpoint,
                              int propertyread_endpoint, int functionproperty_endpoint, pid_t listener, pid_t speaker,
                              pid_t propertyreadmanager, pid_t functionpropertymanager, int inx) {
    gwskel::Gateway& gateway = gwskel::running();
    const auto index = static_cast<size_t>(inx);
    gateway.lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker, index);
    gateway.lowstaticupdate_line_child(index, kSolvoPropertyReadManager, propertyread_endpoint, propertyreadmanager);
    gateway.lowstaticupdate_line_child(index, kSolvoFunctionPropertyManager, functionproperty_endpoint,
                                       functionpropertymanager);
    return 0;
}

void solvogatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, int propertyread_endpoint,
                                 int functionproperty_endpoint, pid_t listener, pid_t speaker,
                                 pid_t propertyreadmanager, pid_t functionpropertymanager) {
    gwskel::Gateway& gateway = gwskel::running();
    const auto index = static_cast<size_t>(gatewayindex);
    gateway.lowstaticupdate(index, read_endpoint, write_endpoint, listener, speaker);
    gateway.lowstaticupdate_line_child(index, kSolvoPropertyReadManager, propertyread_endpoint, propertyreadmanager);
    gateway.lowstaticupdate_line_child(index, kSolvoFunctionPropertyManager, functionproperty_endpoint,
                                       functionpropertymanager);
}

void solvosuitecheck() { gwskel::running().suitecheck(); }
void solvosuiteterminate() { gwskel::running().suiteterminate(); }
void solvosuitekill() { gwskel::running().suitekill(); }

void solvogateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void solvogateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void solvogateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHLD"); }
void solvogateway_sigkeep_handler(int) {
    answer_keepalive({kSolvoTraits.process_name, kSolvoTraits.process_name, kSolvoTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}
