// The LINTRONIC gateway process (see LINTRONICGatewayutil.h): its traits on
// the gateway skeleton, its command handler and the codes its listeners report.
#include "LINTRONICGatewayutil.h"

#include <array>
#include <string>

#include "LINTRONICModules.h"
#include "bus_child_launchers.h"
#include "db_select.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "line_gateway_traits.h"
#include "line_protocol.h"
#include "logging.h"
#include "sql_quote.h"

namespace {

// Plugs the LINTRONIC family into the shared gateway skeleton through one traits record that holds
// its settings, link kinds, command tags and callbacks. A command from the socket reaches
// serve_command, which posts it as a line to the section's speaker. In the other direction a
// listener's RECDGRAM line reaches received_code, which finds the matching database object and
// reports it to the core. The suite functions at the end act on the gateway that gwskel::running()
// returns, so one must be running before they are called.
constexpr const char* kHead = "LINTRONICGatewayutil->perform_LINTRONICGateway";

// The family's table of section properties has a fixed name; no setting moves it.
const std::string kPropertyTable = "HVRA_LINTRONIC_CONFIGURATION";

constexpr std::string_view kCounters[] = {"LINTRONIC"};

// The row ties the link keyword to a launcher and a process body for the listener, then to the
// same pair for the speaker.
constexpr gwskel::LinkKind kLinkKinds[] = {
    {kLintronicDefault, &bus_child_launcher("start_LINTRONICListenerDEFAULT"), perform_module_lintroniclistener_default,
     &bus_child_launcher("start_LINTRONICSpeakerDEFAULT"), perform_module_lintronicspeaker_default, 0},
};

// ---- Command protocol ---------------------------------------------------------------------------

constexpr std::string_view kSendWord = gwreq::SENDLINTRONICDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"Device: ", "Device"},
    {"Command: ", "Command"},
    {"Payload: ", "Payload"},
};
// The enumerators index request.values and follow the rows of kTags: kPayload is 3, the fourth
// row. A tag added to one needs the same place in the other.
enum Tag : size_t { kSection, kDevice, kCommand, kPayload };

// The section name is not read here, since the caller passes the section as an index. The result
// of the post is returned as the command's result.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request, size_t section) {
    return gateway.post_to_speaker(
        section, lintronic::speaker_line(request.values[kDevice], request.values[kCommand], request.values[kPayload]));
}

// ---- Codes from the listeners -------------------------------------------------------------------

constexpr std::string_view kCodeFields[] = {"Request", "Payload"};

// For the line "RECDGRAM|12345", fields[0] is the word and fields[1] the code "12345", in the
// order of kCodeFields.
void received_code(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    const gwskel::Section& section = gateway.low(index).Gateway;
    const std::string code(fields[1]);
    // The code comes from the serial line, so it is quoted as a literal. The section id keeps an
    // equal code of another section from matching.
    const std::string query = "SELECT L.ID, L.MSP FROM HVRA_LINTRONICGATEWAY_IRCOMMANDS L WHERE L.MSP = " +
                              sql_text_literal(code) +
                              " AND L.COMMUNICATIONSECTION_ID = " + std::to_string(section.Section_Id) + ";";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 2, rows,
        {error_line("%s error: make_DBManager_local_query failed for datagram '%s'", kHead, code.c_str()),
         warning_line("No Halvora - Object found with the ir payload '%s' for the communication section '%s'",
                      code.c_str(), section.Name.c_str()),
         error_line("%s error: dbmanager_parse_query_rows failed", kHead)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return;
    // Row 0 is not data, so nrows is 2 for exactly one match. With two or more the object is
    // ambiguous and nothing is reported.
    if (rows.nrows > 2) {
        error("%s error: more than one IR-Command object with same payload found on database, check data", kHead);
        return;
    }
    // The core gets the object's ID first and the code second.
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(rows.value(1, 0));
    params[1].assign(code);
    gwskel::report_to_core(kHead, fsmreq::RECEIVELINTRONICDATAGRAM, params);
}

// The word must equal the one the listener child writes before the first bar, or its lines would
// not reach received_code.
constexpr gwskel::ListenerKind kListenerKinds[] = {
    {"RECDGRAM", kCodeFields, received_code},
};

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_traits() {
    // The line gateways' common traits come first; the assignments below then set the family's own
    // values over them.
    gwskel::Traits t = linegw::traits(kLinkKinds, kCounters, kListenerKinds);
    t.process_name = "LINTRONICGateway";
    t.file = "LINTRONICGatewayutil";
    t.bus = "lintronic";
    t.bus_upper = "LINTRONIC";
    t.ways_of = "LINTRONIC device";
    t.ways_for = "LINTRONIC device";
    t.children_of = "speak with LINTRONIC multiroom system, restart it... ";
    t.listener_label = "LINTRONIC listener";
    t.keepalive_head = "LINTRONICGateway->lintronicgateway_sigkeep_handler";
    t.read_settings = parse_lintronicconf_table;
    t.socket_file = &ghvra_lintroniccommand_socket_file;
    t.loop_timeout = &ghvra_lintroniclisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "LINT";
    t.section_type = "LINTRONIC";
    // The traits keep the address, so the string must live as long as they do.
    t.property_table = &kPropertyTable;
    t.max_sections = kLintronicSections;
    t.loader = "parse_lintronic_table";
    t.prefix = "LINT";
    t.code_base = lint::kBase;
    t.grammar.tags = kTags;
    t.grammar.closing_line_optional = true;
    t.section_request = gwskel::Traits::SectionRequest{.served_word = kSendWord, .serve = serve_command};
    return t;
}

// Built during static initialisation, so another source file's static initialiser must not rely on
// it being ready.
const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& lintronic_gateway_traits() { return kTraits; }

void perform_LINTRONICGateway(pid_t /*watchdog_process*/) {
    // Being a local static, the gateway is built at the first call and not when the program
    // starts.
    static gwskel::Gateway gateway(kTraits);
    gateway.run();
}

// The index is cast to an unsigned type, so it must not be negative.
int lintronic_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void lintronicsuitecheck() { gwskel::running().suitecheck(); }
void lintronicsuiteterminate() { gwskel::running().suiteterminate(); }
void lintronicsuitekill() { gwskel::running().suitekill(); }
// The remainder keeps the result between 0 and 2147483646: after 2147483647 requests it is 0,
// after one more it is 1.
long get_lintronic_request_id() { return gwskel::running().requests_served() % 2147483647L; }
