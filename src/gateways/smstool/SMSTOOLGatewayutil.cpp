// The SMS spool gateway process (see SMSTOOLGatewayutil.h): its traits on the
// gateway skeleton and its two request handlers.
#include "SMSTOOLGatewayutil.h"

#include <array>
#include <string>

#include "SMSTOOLModules.h"
#include "bus_child_launchers.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "smstool_codec.h"
#include "sql_quote.h"

namespace {

constexpr const char* kHead = "SMSTOOLGatewayutil->perform_SMSTOOLGateway";

const std::string kPropertyTable = "HVRA_SMSTOOL_CONFIGURATION";

constexpr gwskel::LinkKind kLinkKinds[] = {
    {"SMSTOOLDEFAULT", &bus_child_launcher("start_SMSTOOLListenerDEFAULT"), perform_module_smstoollistener_default,
     &bus_child_launcher("start_SMSTOOLSpeakerDEFAULT"), perform_module_smstoolspeaker_default, 0},
};
constexpr std::string_view kCounters[] = {"SMSTOOL"};

enum SendTag : size_t { kSection, kTo, kSendMsg };
enum ReceiveTag : size_t { kFrom, kReceiveMsg };

int send_message(gwskel::Gateway& gateway, const gwrequest::Request& request) {
    const gwskel::Gateway::OpenedSection opened = gateway.open_section(request);
    if (!opened.section) return opened.code;
    // The message as the speaker would read it from its line, written here
    // so that the answer tells whether the spool folder took it.
    std::string line = smstool::speaker_line(request.values[kTo], request.values[kSendMsg]);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const smstool::Message message = smstool::read_line(line);
    if (message.fault != smstool::LineFault::None) {
        error("SMSTOOLModules->perform_module_smstoolspeaker_default strtok failed parsing '%s' tag",
              message.fault == smstool::LineFault::To ? "To" : "Message");
        return smst::kWriteFailed;
    }
    if (!smstool_write_message(message)) {
        error("%s error: write failed with error", kHead);
        return smst::kWriteFailed;
    }
    debug("%s datagram successfully posted onto speaker of the selected communication section", kHead);
    return smst::kDone;
}

int receive_message(const gwrequest::Request& request) {
    const std::string& from = request.values[kFrom];
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        "SELECT S.ID FROM HVRA_SMSTOOLGATEWAY_SMSCOMMANDS S WHERE S.MSP = " + sql_text_literal(from) + ";", 1, rows,
        {error_line("SMSTOOLGateway->perform_SMSTOOLGateway error: make_DBManager_local_query failed for source "
                    "phone number '%s'",
                    from.c_str()),
         warning_line("No Halvora - Object found with the phone number '%s'", from.c_str()),
         error_line("%s error: dbmanager_parse_query_rows failed", kHead)},
        DataRow::Needed);
    constexpr SelectCodes kCodes{smst::kQueryFailed, smst::kNoObject, smst::kSplitFailed};
    if (outcome != SelectOutcome::Rows) return kCodes.of(outcome);
    if (rows.nrows > 2) {
        error("%s error: more than one smart phone found on database, check data", kHead);
        return smst::kSeveralObjects;
    }
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(rows.value(1, 0));
    params[1].assign(request.values[kReceiveMsg]);
    if (fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::RECEIVESMSDATAGRAM, params, nullptr,
                              FSMCORE_WAITTIME) != 0) {
        error("%s error notifying incoming sms to fsmcore", kHead);
        return smst::kCoreRefused;
    }
    debug("%s datagram successfully posted onto fsmcore", kHead);
    return smst::kDone;
}

// Logged by the skeleton with its word's tags; only a message sent names a section.
int serve(gwskel::Gateway& gateway, const gwrequest::Request& request) {
    // The grammar served only the two words, each exactly.
    if (request.name == smstool::kSendWord) return send_message(gateway, request);
    return receive_message(request);
}

gwskel::Traits make_traits() {
    gwskel::Traits t;
    t.process_name = "SMSTOOLGateway";
    t.file = "SMSTOOLGatewayutil";
    t.bus = "smstool";
    t.bus_upper = "SMSTOOL";
    t.ways_of = "SMSTOOL device";
    t.ways_for = "SMSTOOL device";
    t.children_of = "speak with SMSTOOL Software, restart it... ";
    t.listener_label = "SMSTOOL listener";
    t.keepalive_head = "SMSTOOLGateway->smstoolgateway_sigkeep_handler";
    t.read_settings = parse_smstoolconf_table;
    t.socket_file = &ghvra_smstoolcommand_socket_file;
    t.loop_timeout = &ghvra_smstoollisteners_timeout;
    t.timeout_unit = gwskel::TimeoutUnit::Seconds;
    t.idle_tag = "SMST";
    t.section_type = "SMSTOOL";
    t.property_table = &kPropertyTable;
    t.max_sections = 5;
    t.loader = "parse_smstool_table";
    t.kinds = kLinkKinds;
    t.restart_rule = gwskel::RestartRule::Unlimited;
    t.restart_counters = kCounters;
    t.prefix = "SMST";
    t.digits = 3;
    t.code_base = smst::kBase;
    t.grammar = smstool::grammar();
    t.section_request = gwskel::Traits::SectionRequest{.serve_first = serve};
    t.reassembly_bytes = 16384;
    t.handles_sigchld = false;
    return t;
}

const gwskel::Traits kTraits = make_traits();

}  // namespace

const gwskel::Traits& smstool_gateway_traits() { return kTraits; }

void perform_SMSTOOLGateway(pid_t /*watchdog_process*/) {
    static gwskel::Gateway gateway(kTraits);
    gateway.run();
}

void parse_smstool_table(const std::string& tablename, std::vector<t_smstoolgateway>& smstoolgateways,
                         int& numsmstoolgateways) {
    numsmstoolgateways = gwskel::load_sections(kTraits, tablename, smstoolgateways);
}
const char* get_smstoolproperty_byname(const char* name, const t_smstoolgateway& gateway) {
    return gwskel::property_byname(gateway, name);
}
int smstool_communication_level_startup(const std::string& communication_section_name, int inx, int startup_kind) {
    return gwskel::running().communication_level_startup(communication_section_name, static_cast<size_t>(inx),
                                                         startup_kind);
}
void smstoolsuitecheck() { gwskel::running().suitecheck(); }
void smstoolsuiteterminate() { gwskel::running().suiteterminate(); }
void smstoolsuitekill() { gwskel::running().suitekill(); }
long get_smstool_request_id() { return gwskel::running().requests_served() % 2147483647L; }
