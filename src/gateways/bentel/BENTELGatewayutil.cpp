// The Bentel gateway process (see BENTELGatewayutil.h): its traits on the
// gateway skeleton, its settings, its command ring, its command handler and
// the link reports of its listeners.
#include "BENTELGatewayutil.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <string>

#include "BENTELModules.h"
#include "BENTELutil.h"
#include "bentel_exchange.h"
#include "box_places.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "process_kit.h"
#include "report_on_change.h"
#include "running_ports.h"
#include "settings_engine.h"

namespace {

using namespace dbsettings;

constexpr const char* kBentelHead = "BENTELGatewayutil->perform_BENTELGateway";

// ---- Settings ---------------------------------------------------------------------------------

const Key kBentelKeys[] = {
    number("HVRA_BENTELLOOP_TIMEOUT", &ghvra_bentelloop_timeout, 1, at_least(1)).absent_warning(),
    text("HVRA_BENTELCOMMAND_SOCKET_FILE", &ghvra_bentelcommand_socket_file,
         HVRA_BENTELGATEWAY_SOCKET)
        .absent_warning(),
    text("HVRA_BENTELSUPERVISORCODE_VIEW_NAME", &ghvra_bentelsupervisorcode_view_name,
         "HVRA_BENTELGATEWAY_SUPERVISORCODE"),
    text("HVRA_BENTELZONES_VIEW_NAME", &ghvra_bentelzones_view_name, "HVRA_BENTELGATEWAY_BENTELZONES"),
    text("HVRA_BENTELPARTITIONS_VIEW_NAME", &ghvra_bentelpartitions_view_name, "HVRA_BENTELGATEWAY_BENTELAREAS"),
    text("HVRA_BENTELZONESINFO_VIEW_NAME", &ghvra_bentelzonesinfo_view_name, "HVRA_BENTELGATEWAY_BENTELZONES_INFO"),
    text("HVRA_BENTELPARTITIONSINFO_VIEW_NAME", &ghvra_bentelpartitionsinfo_view_name,
         "HVRA_BENTELGATEWAY_BENTELAREAS_INFO"),
    text("HVRA_BENTELOUTPUTS_VIEW_NAME", &ghvra_benteloutputs_view_name, "HVRA_BENTELGATEWAY_BENTELOUTPUTS"),
    text("HVRA_BENTELOUTPUTSINFO_VIEW_NAME", &ghvra_benteloutputsinfo_view_name,
         "HVRA_BENTELGATEWAY_BENTELOUTPUTS_INFO"),
    text("HVRA_BENTELCENTRALWARNINGS_VIEW_NAME", &ghvra_bentelcentralwarnings_view_name,
         "HVRA_BENTELGATEWAY_BENTELCENTRALWARNINGS"),
    text("HVRA_BENTELCENTRALWARNINGSINFO_VIEW_NAME", &ghvra_bentelcentralwarningsinfo_view_name,
         "HVRA_BENTELGATEWAY_BENTELCENTRALWARNINGS_INFO"),
    number("HVRA_BENTEL_ZONEEXCLUSION_ENCODEASSPECIFIED", &ghvra_bentel_zoneexclusion_encodeasspecified, 1, flag())
        .absent_warning_and_error()
        .echoed_twice(),
};

// Ties the key table to the reader name; parse_bentelconf_table runs it and so fills the ghvra_
// variables the keys point to.
const Reader kBentelReader{"parse_bentelconf_table", DefaultQuotes::None, kBentelKeys};

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kBentelPropertyTable = "HVRA_BENTEL_CONFIGURATION";

// ---- Link kinds ---------------------------------------------------------------------------------

constexpr std::string_view kBentelCounters[] = {"BENTEL"};

// Each row ties a link type to two pairs, launcher and module function, first for the listener and
// then for the speaker.
constexpr gwskel::LinkKind kLinkKinds[] = {
    {"BENTELSERIAL", &bus_child_launcher("start_BENTELListenerSERIAL"), perform_module_bentellistener_serial,
     &bus_child_launcher("start_BENTELSpeakerSERIAL"), perform_module_bentelspeaker_serial, 0},
};

// ---- Process state ------------------------------------------------------------------------------

t_bentelcommandqueue& queue() {
    // Built on the first call, so no user can meet it unconstructed. The panel's state machine and
    // bentelcmdqueue() share this one ring.
    static t_bentelcommandqueue ring(kBentelQueueSlots);
    return ring;
}

// A link report the core has not taken yet is tried again this often at most.
constexpr std::chrono::seconds kReportPace{1};

// Each section's link as its listener last reported it: 0 open, 1 failed.
struct LinkStatus {
    // Stays -1 until the first link line of the section arrives; link_line fills it before it
    // reports.
    int section_id = -1;
    gwskel::ReportOnChange<int> status{kReportPace};
};
// Indexed by the section's position in the gateway, not by its Section_Id.
std::array<LinkStatus, gwskel::kMaxSectionsAnyGateway> link_status;

// Sends one section's link state to the core if a report is due. It is called at once when a
// listener line arrives and again from each quiet pass, so a report that was not taken is repeated
// without a loop or a wait here.
void report_link(size_t index) {
    LinkStatus& link = link_status[index];
    // This test must stay first: the value read through view() below is used only once a report is
    // known to be due.
    if (!link.status.due()) return;
    std::array<hvrad_fsmparam, 2> params;
    // The core gets the section's id and then its state, both as decimal text: section 12 with a
    // failed link is sent as "12", "1".
    params[0].assign(std::to_string(link.section_id));
    params[1].assign(std::to_string(*link.status.view()));
    const int code = fsmcore_requeststatic(ghvra_fsmcommand_socket_file,
                                           fsmreq::RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE, params, nullptr,
                                           FSMCORE_WAITTIME);
    // answered() must be called for each code, success included, since it is how the tracker
    // learns the outcome; it therefore stands left of the &&. The error line needs both its yes
    // and a code other than 0.
    if (link.status.answered(code) && code != 0)
        error("%s error notifying incoming communication status change to fsmcore", kBentelHead);
}

// ---- Panel tables and the idle-step state ----------------------------------------------------------

bentelgw::PanelTables& tables() {
    // The tables start empty and are filled by load_panel; the state machine works on this same
    // object.
    static bentelgw::PanelTables panel;
    return panel;
}

// The gateway's world: its skeleton's speakers and sections, the core.
class SkeletonPorts final : public gwskel::RunningPorts<bentelgw::Ports> {};

bentelgw::BentelFsm& fsm() {
    static SkeletonPorts ports;
    // The machine is built with the ring and the tables that queue() and tables() give. Both are
    // complete before its constructor runs, and so are destroyed after it at exit.
    static bentelgw::BentelFsm machine(ports, queue(), tables());
    return machine;
}

// A table whose query failed keeps the count -1 given here: logged, and the table runs empty.
template <class Entry>
void load(void (*loader)(const std::string&, std::vector<Entry>&, int&, int&, int&), const std::string& view,
          std::vector<Entry>& table, int& count, int& lowest, int& highest, const char* what) {
    // The marker must be set before the call, because the loader returns nothing and a count still
    // negative afterwards is the only sign of failure. Count and bounds are then all set to 0, so
    // no later reader meets the -1.
    count = -1;
    loader(view, table, count, lowest, highest);
    if (count >= 0) return;
    error("%s error: no BENTEL %s defined", kBentelHead, what);
    count = lowest = highest = 0;
}

// After the children have started: the supervisor code and the panel tables.
void load_panel(gwskel::Gateway& gateway) {
    int code = 0;
    std::string code_text;
    // A negative code is fatal, unlike a failed panel table: the gateway does not run without the
    // supervisor code. The children are already running at this point, so they are killed before
    // the process ends.
    retrive_bentel_supervisorcode(ghvra_bentelsupervisorcode_view_name, code, code_text);
    if (code < 0) {
        error("%s error: no BENTEL supervisor code defined", kBentelHead);
        gateway.suitekill();
        prockit::end_process(1);
    }
    bentelgw::PanelTables& t = tables();
    load(retrive_bentel_zones, ghvra_bentelzones_view_name, t.zones, t.bentelzone_num, t.bentelzone_min,
         t.bentelzone_max, "zones");
    load(retrive_bentel_partitions, ghvra_bentelpartitions_view_name, t.partitions, t.bentelpartition_num,
         t.bentelpartition_min, t.bentelpartition_max, "areas");
    load(retrive_bentel_outputs, ghvra_benteloutputs_view_name, t.outputs, t.benteloutput_num, t.benteloutput_min,
         t.benteloutput_max, "outputs");
    load(retrive_bentel_centralwarnings, ghvra_bentelcentralwarnings_view_name, t.warnings,
         t.bentelcentralwarning_num, t.bentelcentralwarning_min, t.bentelcentralwarning_max, "central warnings");
    // Comes after the four loads, so that it finds the warnings table in its final form.
    t.warnings_known();
    // The machine starts from idle once the tables are loaded.
    fsm().state() = bentelgw::IdleState{};
}

// ---- Command protocol ---------------------------------------------------------------------------

constexpr std::string_view kSendCommand = gwreq::SENDBENTELCOMMANDDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"UserCode: ", "UserCode", true},
    {"Command: ", "Command"},
    {"Payload: ", "Payload"},
};
// Each enumerator is the position of its row in kTags, and serve_command indexes the request's
// values with it. A row added or moved in one must be moved in the other, or a command would be
// read from its neighbour's value.
enum Tag : size_t { kSection, kUserCode, kCommand, kPayload };

// Runs one request for the section at index `section`. The word in the Command tag is checked
// against kBentelCommands without regard to case; a listed one goes to the state machine, whose
// result becomes the result of the request. User code and payload are passed on unchecked.
int serve_command(gwskel::Gateway&, const gwrequest::Request& request, size_t section) {
    const std::string& command = request.values[kCommand];
    if (!gwrequest::listed_nocase(kBentelCommands, command)) return beng::kCommandNotServed;
    return fsm().serve(section, request.values[kUserCode], command, request.values[kPayload]);
}

// ---- Lines from the listeners -------------------------------------------------------------------

constexpr std::string_view kLinkFields[] = {"Request", "Command", "DataLength", "Payload", "Value"};

// Takes both link words: "COMMOK" is recorded as 0 and the other registered word, "COMMERROR", as
// 1. The state is stored first and then reported at once; idle_step repeats the attempt if the
// core did not take it.
void link_line(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    const t_bentelgateway& section = gateway.low(index).Gateway;
    const std::string word(fields[0]);
    debug("%s From BENTEL bus listener '%s' '%s'", kBentelHead, section.Name.c_str(), word.c_str());
    info("%s From BENTEL bus listener '%s', %d", kBentelHead, section.Name.c_str(), section.Section_Id);
    LinkStatus& link = link_status[index];
    // Set before report_link, which sends this id to the core.
    link.section_id = section.Section_Id;
    link.status.observe(lineproto::equals_nocase(word, "COMMOK") ? 0 : 1);
    report_link(index);
}

constexpr std::string_view kAnswerFields[] = {"Request", "Command", "DataLength", "Payload"};

// The indexes follow kAnswerFields: 1 is the command, 2 the data length, 3 the payload. Field 0 is
// the line's own word and is not needed, because only "RECDGRAM" leads here.
void answer_line(gwskel::Gateway&, size_t index, std::span<const std::string_view> fields) {
    fsm().on_response(index, fields[1], fields[2], fields[3]);
}

// The section index is dropped: the state machine is told only that some line was not understood.
void unhandled_line(gwskel::Gateway&, size_t) { fsm().on_unhandled_line(); }

// Maps the first word of a listener's line to its field names and its handler. A handler indexes
// its fields by the order of the names given here, so the two must change together.
constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kAnswerFields, answer_line},
    {"COMMOK", kLinkFields, link_line},
    {"COMMERROR", kLinkFields, link_line},
};

// A quiet pass: link reports the core refused are due again, then the panel's idle step.
void idle_step(gwskel::Gateway& gateway) {
    // The second bound keeps the loop inside link_status should there be more sections than it has
    // places.
    for (size_t i = 0; i < gateway.sections() && i < link_status.size(); ++i) report_link(i);
    // Moves the panel's state machine on by one step after the link reports. This call is what
    // counts the quiet passes of a waiting command.
    fsm().idle_step();
}

// The wait for an answer is counted in quiet passes (more than five). Each
// pass lasts at least this long, so that the wait covers the longest answer
// (136 bytes of 11 bits at 57600 baud) whatever the loop timeout setting.
constexpr long kLongestAnswerUs = static_cast<long>((136LL * 11LL * 1000000LL + 57599LL) / 57600LL);
// Both divisions round up, so that the passes together never fall short of the answer. The longest
// answer takes 25973 microseconds; with kWaitingCycles at 5 the floor is (25973 + 5) / 6 = 4329,
// and six passes last 25974.
constexpr long kPassFloorUs = (kLongestAnswerUs + bentelgw::kWaitingCycles) / (bentelgw::kWaitingCycles + 1);

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_bentel_traits() {
    // Fields not assigned below keep the defaults of gwskel::Traits.
    gwskel::Traits t;
    t.process_name = "BENTELGateway";
    t.file = "BENTELGatewayutil";
    t.bus = "bentel";
    t.bus_upper = "BENTEL";
    t.ways_of = "BENTEL device";
    t.ways_for = "BENTEL device";
    t.children_of = "listen/speak with BENTO ALARM intrusion system, restart it... ";
    t.listener_label = "BENTEL bus listener";
    t.keepalive_head = "BENTELGateway->bentelgateway_sigkeep_handler";
    t.read_settings = parse_bentelconf_table;
    // The settings are given as addresses, not values: this function runs during static
    // initialisation, before read_settings has filled the variables from the table.
    t.socket_file = &ghvra_bentelcommand_socket_file;
    t.loop_timeout = &ghvra_bentelloop_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Microseconds;
    // Without this floor a small loop timeout would use up the waiting passes before a long answer
    // has come in over the line.
    t.timeout_floor_us = kPassFloorUs;
    t.idle_tag = "BENG";
    t.idle_tail = ", proceed with polling FSM evaluation";
    t.polling = idle_step;
    t.section_type = "BENTEL";
    t.property_table = &kBentelPropertyTable;
    t.max_sections = 5;
    t.loader = "parse_bentel_table";
    // Supplies load_panel, which needs the settings for its view names and running children to
    // kill if it fails.
    t.started = load_panel;
    t.kinds = kLinkKinds;
    t.restart_rule = gwskel::RestartRule::EveryRestart;
    t.restart_counters = kBentelCounters;
    t.prefix = "BENG";
    t.digits = 4;
    t.code_base = beng::kBase;
    t.grammar.tags = kTags;
    // served_word is the one request name of this gateway; the commands proper travel in its
    // Command tag and are told apart in serve_command.
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendCommand, .serve = serve_command};
    t.listener_kinds = kListenerKinds;
    t.reassembly_bytes = 16384;
    t.unhandled_line = unhandled_line;
    return t;
}

// The one traits object that the gateway, the section loader and the keepalive answer use. It
// stands after the tables and functions it refers to, and is built during static initialisation.
const gwskel::Traits kBentelTraits = make_bentel_traits();

}  // namespace

const gwskel::Traits& bentel_gateway_traits() { return kBentelTraits; }

t_bentelcommandqueue& bentelcmdqueue() { return queue(); }

void parse_bentelconf_table(const std::string& table) { read_settings(kBentelReader, table); }

void perform_BENTELGateway(pid_t /*watchdog_process*/) {
    // Static, so the gateway is built at the first call, when static initialisation is over, and a
    // further call would run the same object again.
    static gwskel::Gateway gateway(kBentelTraits);
    gateway.run();
}

void parse_bentel_table(const std::string& tablename, std::vector<t_bentelgateway>& bentelgateways,
                        int& numbentelgateways) {
    // The sections go into the caller's vector and their number into the separate count, so both
    // come from one load.
    numbentelgateways = gwskel::load_sections(kBentelTraits, tablename, bentelgateways);
}

const char* get_bentelproperty_byname(const char* name, const t_bentelgateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

int bentelcommandstaticinit(t_bentelcommand& record, int gateway_index, std::string_view usercode,
                            std::string_view command, std::string_view payload, std::string_view source) {
    // The values are positional and must follow the member order of t_bentelcommand. The texts are
    // copied into strings, so the caller's buffers may go once this returns.
    record = {gateway_index, std::string(usercode), std::string(command), std::string(payload), std::string(source)};
    return 0;
}

// Resets the record to its default state instead of freeing it; the storage stays the caller's,
// and the record can be filled again. A null pointer gives -1.
int bentelcommandstaticfree(t_bentelcommand* record) {
    if (record == nullptr) return -1;
    *record = t_bentelcommand{};
    return 0;
}

int bentelqueue_enqueueelement(t_bentelcommandqueue& q, const t_bentelcommand& frame) {
    return gwskel::enqueue_command(q, frame);
}

int bentelqueue_dequeueelement(t_bentelcommandqueue& q, t_bentelcommand* frame) {
    return gwskel::dequeue_command(q, frame);
}

// inx must not be negative: the cast to size_t would turn -1 into the largest index. The same
// holds for the two low-level functions below.
int bentel_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
// This and the following wrappers act on the gateway that gwskel::running() gives and hold no
// state of their own.
void bentelsuitecheck() { gwskel::running().suitecheck(); }
void bentelsuiteterminate() { gwskel::running().suiteterminate(); }
void bentelsuitekill() { gwskel::running().suitekill(); }
int bentelgatewaylowstaticinit(const t_bentelgateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                               pid_t speaker, int inx) {
    return gwskel::running().lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker,
                                           static_cast<size_t>(inx));
}
int bentelgatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener,
                                 pid_t speaker) {
    return gwskel::running().lowstaticupdate(static_cast<size_t>(gatewayindex), read_endpoint, write_endpoint,
                                             listener, speaker);
}

long get_bentel_request_id() {
    // The skeleton counts the passes; its readers see them fold back to 0 at 2147483647.
    return gwskel::running().requests_served() % 2147483647L;
}

void bentelgateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
// SIGPIPE and SIGCHLD share one path in the skeleton; the text tells it which of them arrived.
void bentelgateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void bentelgateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHLD"); }
void bentelgateway_sigkeep_handler(int) {
    // Replies through the core's command socket, not the gateway's own, under the process name and
    // log head set in the traits.
    answer_keepalive({kBentelTraits.process_name, kBentelTraits.process_name, kBentelTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}
