// The EIB gateway process (see EIBGatewayutil.h): its traits on the gateway
// skeleton, its settings, its command handler and its telegram intake.
#include "EIBGatewayutil.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "EIBModules.h"
#include "EIButil.h"
#include "box_places.h"
#include "bus_child_launchers.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "fsmcore_requests.h"
#include "gateway_requests.h"
#include "keepalive_answer.h"
#include "knx_link.h"
#include "process_kit.h"
#include "line_protocol.h"
#include "settings_engine.h"
#include "sql_quote.h"
#include "logging.h"

namespace {

using namespace dbsettings;

constexpr const char* kEibHead = "EIBGatewayutil->perform_EIBGateway";
// The telegram intake writes its error lines under the process's name.
constexpr const char* kIntakeHead = "EIBGateway->perform_EIBGateway";

// ---- Settings ---------------------------------------------------------------------------

const Key kEibKeys[] = {
    number("HVRA_EIBLISTENERS_TIMEOUT", &ghvra_eiblisteners_timeout, 5, at_least(1)),
    text("HVRA_EIBCOMMAND_SOCKET_FILE", &ghvra_eibcommand_socket_file,
         HVRA_EIBGATEWAY_SOCKET),
    number("HVRA_EIBCOMMAND_INTERNET_PORT", &ghvra_eibcommand_internet_port, 45200, at_least(1025)),
    number("HVRA_EIBNOTIFY_INTERNET_PORT", &ghvra_eibnotify_internet_port, 45201, at_least(1025)),
    text("HVRA_EIBGROUPS_VIEW_NAME", &ghvra_eibgroups_view_name, "HVRA_EIBGATEWAY_EIBGROUPS"),
};

// ---- Access kinds -------------------------------------------------------------------------

// The restart counters, in the order the limit is tested.
constexpr std::string_view kEibCounters[] = {"TOLMAR", "ABB", "SIEMENS", "EIBD-TPUART"};
enum Counter : size_t { kTolmar, kAbb, kSiemens, kEibdTpuart };

// Tried in this order; a name must begin with the keyword (any case).
constexpr gwskel::LinkKind kAccessKinds[] = {
    {"ABBIGS", &bus_child_launcher("start_EIBListenerABB"), perform_module_eiblistener_ip_ABB,
     &bus_child_launcher("start_EIBSpeakerABB"), perform_module_eibspeaker_ip_ABB, kAbb},
    {"TOLMARTPUART", &bus_child_launcher("start_EIBListenerTOLMAR"), perform_module_eiblistener_tpuart,
     &bus_child_launcher("start_EIBSpeakerTOLMAR"), perform_module_eibspeaker_tpuart, kTolmar},
    {"SIEMENSIPR", &bus_child_launcher("start_EIBListenerSIEMENS"), perform_module_eiblistener_ip_SIEMENS,
     &bus_child_launcher("start_EIBSpeakerSIEMENS"), perform_module_eibspeaker_ip_SIEMENS, kSiemens},
    {"EIBEIBD", &bus_child_launcher("start_EIBListenerEIBDTPUART"), perform_module_eiblistener_eibd_tpuart,
     &bus_child_launcher("start_EIBSpeakerEIBDTPUART"), perform_module_eibspeaker_eibd_tpuart, kEibdTpuart},
};

// ---- Command protocol -----------------------------------------------------------------------

constexpr std::string_view kSetDatagram = gwreq::SENDEIBUSSETDATAGRAM;
constexpr std::string_view kGetDatagram = gwreq::SENDEIBUSGETDATAGRAM;

constexpr gwrequest::TagRow kTags[] = {
    {"SectionName: ", "Section"},
    {"Destination: ", "Destination"},
    {"EISType: ", "EISType"},
    {"Payload: ", "Payload"},
};
enum Tag : size_t { kSection, kDestination, kEisType, kPayload };

// An eibd section's speaker sends each command through the KNX daemon and
// answers nothing back: the line in its pipe is all the gateway sees. A
// daemon that cannot be reached (no knxd, or knxd's socket closed to the
// suite's user, as Debian's knxd makes /tmp/eib) drops every command while
// the gateway would answer it EIBG-000, and the core would tell its caller
// the value was set. So the gateway opens a connection to the section's
// daemon before it posts the line, and answers EIBG-109 (the command did
// not get where it goes) with a line naming the URL and the cause when it
// cannot; a connection to a local socket costs microseconds. A verdict sent
// back by the speaker was the tempting alternative: the speaker would have to
// answer each line, and the command socket would wait for it meanwhile.
int knx_daemon_reached(const t_eibgateway& section) {
    const std::string url = eibd_section_url(section).value_or(kKnxdLocalUrl);
    const KnxdConnection probe(url);
    if (probe.open()) return eibg::kPosted;
    error("%s error: the KNX daemon at '%s' cannot be reached: %s", kEibHead, url.c_str(), strerror(probe.error()));
    return eibg::kWriteFailed;
}

// The two words, checked before the log line.
constexpr std::string_view kServedWords[] = {kSetDatagram, kGetDatagram};

// Logged by the skeleton; the destination, the type and the payload are
// checked before the section is looked up.
int serve_command(gwskel::Gateway& gateway, const gwrequest::Request& request) {
    const bool set = lineproto::equals_nocase(request.name, kSetDatagram);
    const std::string& destination = request.values[kDestination];
    // A destination the speaker could not convert would only make it fail
    // and be restarted; it is refused here with a code of its own.
    if (convert_hexstringtoeibgroupaddress(destination.c_str()) < 0) {
        error("%s error: 'Destination' tag is not a valid Eib group address", kEibHead);
        return eibg::kBadDestination;
    }
    const uint8_t type = convert_hexstringtoeistype(request.values[kEisType].c_str());
    if (find_eistype(type) == nullptr) {
        error("%s error: 'EISType' tag is not a valid Eib EIS Type", kEibHead);
        return eibg::kBadEisType;
    }
    // Only a test: the speaker encodes again.
    if (!encode_payload(type, request.values[kPayload].c_str())) {
        error("%s error: 'Payload' tag is not valid for given Eib EIS Type", kEibHead);
        return eibg::kBadPayload;
    }
    const gwskel::Gateway::OpenedSection opened = gateway.open_section(request);
    if (!opened.section) return opened.code;
    const gwskel::LinkKind* kind = gateway.low(*opened.section).kind;
    if (kind != nullptr && kind->speaker == perform_module_eibspeaker_eibd_tpuart) {
        const int reached = knx_daemon_reached(gateway.low(*opened.section).Gateway);
        if (reached != eibg::kPosted) return reached;
    }
    const std::string line = pipelines::join_line({set ? "SETVALUE" : "GETVALUE", destination,
                                                   request.values[kEisType], request.values[kPayload]});
    return gateway.post_to_speaker(*opened.section, line);
}

// ---- Telegrams from the listeners -------------------------------------------------------------

constexpr std::string_view kDatagramFields[] = {"Request",    "SourcePhysicalAddress", "SourceGroupAddress",
                                                "FrameType",  "DataLength",            "Payload"};
enum Field : size_t { kRequest, kSourcePhysical, kGroupAddress, kFrameType, kDataLength, kPayloadField };

enum GroupColumn : int { kId, kValuesType, kMsp, kOptionalp, kGroupColumns };

void receive_eib_datagram(gwskel::Gateway& gateway, size_t index, std::span<const std::string_view> fields) {
    const t_eibgateway& section = gateway.low(index).Gateway;
    const std::string address(fields[kGroupAddress]);
    const std::string payload(fields[kPayloadField]);
    if (!lineproto::equals_nocase(fields[kFrameType], "MULTICASTGROUP")) {
        warning("%s unknown or unimplemented FrameType '%s' from eiblisteners (source physical address '%s', "
                "destination '%s', payload '%s'), ignoring notify",
                kEibHead, std::string(fields[kFrameType]).c_str(), std::string(fields[kSourcePhysical]).c_str(),
                address.c_str(), payload.c_str());
        return;
    }
    // The address comes from a listener's own formatting, yet it is quoted
    // like any text: a listener is a process of its own and a bus is outside input.
    const std::string query = "SELECT E.ID, E.VALUES_TYPE, E.MSP, E.OPTIONALP FROM " + sql_identifier(ghvra_eibgroups_view_name) +
                              " E WHERE E.MSP = " + sql_text_literal(address) +
                              " AND E.COMMUNICATIONSECTION_ID = " + std::to_string(section.Section_Id) + ";";
    queryrows rows;
    if (select_rows_logged(
            query, kGroupColumns, rows,
            {error_line("%s error: make_DBManager_local_query failed for source group address '%s'", kIntakeHead,
                        address.c_str()),
             warning_line("No Halvora - Object found with the group address '%s' for the communication section '%s'",
                          address.c_str(), section.Name.c_str()),
             error_line("%s error: dbmanager_parse_query_rows failed", kIntakeHead)}) != SelectOutcome::Rows)
        return;
    if (rows.nrows - 1 > 1) {
        error("%s error: more than one EIBGroup object with same group address found on database, check data",
              kIntakeHead);
        return;
    }
    const uint8_t type = convert_hexstringtoeistype(rows.value(1, kValuesType).c_str());
    if (find_eistype(type) == nullptr) {
        error("%s error converting eistype into numeric value", kIntakeHead);
        return;
    }
    const auto value = decode_payload(type, payload.c_str());
    if (!value) {
        error("%s error decoding payload into string value for group address '%s'", kIntakeHead, address.c_str());
        return;
    }
    std::array<hvrad_fsmparam, 3> params;
    params[0].assign(address);
    params[1].assign(rows.value(1, kId));
    params[2].assign(*value);
    gwskel::report_to_core(kIntakeHead, fsmreq::RECEIVEEIBUSDATAGRAM, params);
}

constexpr gwskel::ListenerKind kEibListenerKinds[] = {
    {"RECDGRAM", kDatagramFields, receive_eib_datagram},
};

// ---- The traits ---------------------------------------------------------------------------------

gwskel::Traits make_eib_traits() {
    gwskel::Traits t;
    t.process_name = "EIBGateway";
    t.file = "EIBGatewayutil";
    t.bus = "eib";
    t.bus_upper = "EIB";
    t.ways_of = "EIB/KNX";
    t.ways_for = "EIB/KNX bus";
    t.children_of = "listen/speak with EIB/KNX bus, restart them if needed... ";
    t.listener_label = "EIB/KNX bus listener";
    t.select_head = "EIBGateway->perform_EIBGateway";
    t.keepalive_head = "EIBGateway->eibgateway_sigkeep_handler";
    t.read_settings = parse_eibconf_table;
    t.socket_file = &ghvra_eibcommand_socket_file;
    t.loop_timeout = &ghvra_eiblisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "EIBG";
    t.section_type = "EIB";
    t.property_table = &ghvra_eibconf_table;
    t.max_sections = 5;
    t.loader = "parse_eib_table";
    t.kinds = kAccessKinds;
    t.restart_rule = gwskel::RestartRule::ExactName;
    t.restart_counters = kEibCounters;
    t.prefix = "EIBG";
    t.digits = 3;
    t.code_base = eibg::kBase;
    t.grammar.tags = kTags;
    t.section_request = gwskel::Traits::SectionRequest{.serve_first = serve_command, .words_first = kServedWords};
    t.listener_kinds = kEibListenerKinds;
    t.reassembly_bytes = 262144;
    return t;
}

const gwskel::Traits kEibTraits = make_eib_traits();

const Reader kEibReader{"parse_eibconf_table", DefaultQuotes::None, kEibKeys};

}  // namespace

const gwskel::Traits& eib_gateway_traits() { return kEibTraits; }

void parse_eibconf_table(const std::string& table) { read_settings(kEibReader, table); }

void perform_EIBGateway(pid_t /*watchdog_process*/) {
    static gwskel::Gateway gateway(kEibTraits);
    gateway.run();
}

void parse_eib_table(const std::string& tablename, std::vector<t_eibgateway>& eibgateways, int& eibgatewaysnumber) {
    eibgatewaysnumber = gwskel::load_sections(kEibTraits, tablename, eibgateways);
}

int eib_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void eibsuitecheck() { gwskel::running().suitecheck(); }
void eibsuiteterminate() { gwskel::running().suiteterminate(); }
void eibsuitekill() { gwskel::running().suitekill(); }
int eibgatewaylowstaticinit(const t_eibgateway& g, int read_endpoint, int write_endpoint, pid_t listener,
                            pid_t speaker, int inx) {
    return gwskel::running().lowstaticinit(g, read_endpoint, write_endpoint, listener, speaker,
                                           static_cast<size_t>(inx));
}
int eibgatewaylowstaticupdate(int gatewayindex, int read_endpoint, int write_endpoint, pid_t listener, pid_t speaker) {
    return gwskel::running().lowstaticupdate(static_cast<size_t>(gatewayindex), read_endpoint, write_endpoint,
                                             listener, speaker);
}

// The work of each signal; the skeleton runs it in the loop once the signal
// was caught (the fatal ones in the handler itself, as prepared).
void eibgateway_sigterm_handler(int) { gwskel::running().on_sigterm(); }
void eibgateway_sigsegv_handler(int signo) { prockit::fatal_signal(signo); }
void eibgateway_sigabrt_handler(int signo) { prockit::fatal_signal(signo); }
void eibgateway_sigpipe_handler(int) { gwskel::running().on_child_signal("SIGPIPE"); }
void eibgateway_sigchld_handler(int) { gwskel::running().on_child_signal("SIGCHLD"); }
void eibgateway_sigkeep_handler(int) {
    answer_keepalive({kEibTraits.process_name, kEibTraits.process_name, kEibTraits.keepalive_head},
                     ghvra_fsmcommand_socket_file);
}
