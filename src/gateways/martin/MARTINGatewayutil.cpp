// The lighting-desk gateway process (see MARTINGatewayutil.h): its
// placeholder body, and its suite's traits on the gateway skeleton with the
// named section functions and signal work.
#include "MARTINGatewayutil.h"

#include <string>

#include "MARTINModules.h"
#include "bus_child_launchers.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "gateway_requests.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "logging.h"
#include "unsupported_body.h"

namespace {

// Describes the MARTIN family to the gateway skeleton and offers the skeleton's section, signal
// and look-up work under the family's own names. The process body builds no gateway; it calls
// unsupported_in_this_version. The suite functions therefore need a gateway that is already
// running, which can be set up with the traits from martin_gateway_traits(). In such a gateway a
// command passes through serve_command to the section's speaker. Loading sections and looking up
// properties work without a running gateway.
constexpr std::string_view kDefault = "MARTINDEFAULT";
constexpr size_t kMartinSections = 2;

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kPropertyTable = "HVRA_MARTIN_CONFIGURATION";

constexpr std::string_view kCounters[] = {"MARTIN"};

// One keyword, kDefault, selects the launchers and process bodies of both the listener and the
// speaker.
constexpr gwskel::LinkKind kLinkKinds[] = {
    {kDefault, &bus_child_launcher("start_MARTINListenerDEFAULT"), perform_module_martinlistener_default,
     &bus_child_launcher("start_MARTINSpeakerDEFAULT"), perform_module_martinspeaker_default, 0},
};

// ---- Command protocol ---------------------------------------------------------------------------

constexpr std::string_view kSendWord = gwreq::SENDLJMARTINDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"LJCommand: ", "LJCommand"},
    {"LJType: ", "LJType"},
    {"Payload: ", "Payload"},
};
// The order must stay that of the rows in kTags, because serve_command picks its values by these
// numbers: kType is 2, the third row.
enum Tag : size_t { kSection, kCommand, kType, kPayload };

// Command "3", type "1" and payload "20" become "3|1|20". The section name is left out, as the
// section is already given by its index.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, size_t section) {
    // One command per write, without a line feed: the speaker takes the
    // bytes of one read as one command and the payload runs to their end.
    const std::string line =
        request.values[kCommand] + "|" + request.values[kType] + "|" + request.values[kPayload];
    return gateway.post_to_speaker(section, line);
}

// Starts from the skeleton's default traits and not from those of the line gateways, so link
// kinds, restart rule, counters and digits are set here one by one.
gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "MARTINGateway";
    t.file = "MARTINGatewayutil";
    t.bus = "martin";
    t.bus_upper = "MARTIN";
    t.ways_of = "MARTIN device";
    t.ways_for = "MARTIN device";
    t.children_of = "speak with MARTIN lightjockey, restart it... ";
    t.listener_label = "MARTIN listener";
    t.keepalive_head = "MARTINGateway->martingateway_sigkeep_handler";
    t.read_settings = parse_martinconf_table;
    t.socket_file = &ghvra_martincommand_socket_file;
    t.loop_timeout = &ghvra_martinlisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "MARG";
    t.section_type = "MARTIN";
    // Only the address is stored, which is why the table name is a constant at namespace scope and
    // not a local.
    t.property_table = &kPropertyTable;
    t.max_sections = kMartinSections;
    t.loader = "parse_martin_table";
    t.kinds = kLinkKinds;
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.restart_counters = kCounters;
    t.prefix = "MARG";
    t.digits = 3;
    t.code_base = marg::kBase;
    t.grammar.tags = kTags;
    t.grammar.closing_line_optional = true;
    // The request word and its handler are set together: serve_command is the handler for
    // kSendWord.
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendWord, .serve = serve_command};
    t.reassembly_bytes = 16384;
    t.handles_sigabrt = true;
    t.handles_sigchld = false;
    return t;
}

// Shared by martin_gateway_traits(), the keepalive handler and the section loader, so they all see
// the same values.
const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& martin_gateway_traits() { return kTraits; }

void perform_MARTINGateway(pid_t /*watchdog_process*/) {
    gwskel::unsupported_in_this_version("MARTINGatewayutil->perform_MARTINGateway");
}

// A negative inx would become a huge index through the cast, so callers must pass 0 or more.
int martin_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void martinsuitecheck() { gwskel::running().suitecheck(); }
void martinsuiteterminate() { gwskel::running().suiteterminate(); }
void martinsuitekill() { gwskel::running().suitekill(); }
// Takes the section record along with the pipe ends and process ids, and has the index as its last
// argument.
int martingatewaylowstaticinit(const t_martingateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                               pid_t speaker, int inx) {
    return gwskel::running().lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker,
                                           static_cast<size_t>(inx));
}
// Takes the index first and no section record: only the pipe ends and process ids are handed on
// for an existing entry.
int martingatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener,
                                 pid_t speaker) {
    return gwskel::running().lowstaticupdate(static_cast<size_t>(gatewayindex), read_endpoint, write_endpoint,
                                             listener, speaker);
}
long get_martin_request_id() {
    debug("entering MARTINGatewayutil->get_martin_request_id");
    // The remainder keeps the number below 2147483647, so it fits a 32-bit signed integer even
    // where long is wider.
    const long served = gwskel::running().requests_served() % 2147483647L;
    debug("exiting MARTINGatewayutil->get_martin_request_id");
    return served;
}

// The signal number is ignored in these handlers, as each is written for one signal. This one and
// the next need a running gateway.
void martingateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void martingateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
// Uses only the constant traits and the core's command socket setting, so it can answer without a
// running gateway.
void martingateway_sigkeep_handler(int) {
    answer_keepalive({kTraits.process_name, kTraits.process_name, kTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}

// The sections go into the caller's vector, and the loader's return value becomes the number.
void parse_martin_table(const std::string& tablename, std::vector<t_martingateway>& martingateways,
                        int& martingatewaysnumber) {
    martingatewaysnumber = gwskel::load_sections(kTraits, tablename, martingateways);
}

// The argument order is the reverse of property_byname, which takes the section first.
const char* get_martinproperty_byname(const char* name, const t_martingateway& gateway) {
    return gwskel::property_byname(gateway, name);
}
