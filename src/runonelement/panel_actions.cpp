// The intrusion panels' actions: Tecnoalarm, Bentel, HESA NX and EVO,
// Technolife security, Securforce, EDP and PESS. Each family is one routine
// over a table whose rows are its operation codes; a row says what the
// command carries and how the request's HashCode is used (as the user code,
// as an authorization, or not at all). Every action hands one command to its
// panel's sender, which answers the caller; nothing is written here. No code
// or HashCode ever reaches a log line.
#include <cstdlib>
#include <span>
#include <string>

#include "fsmcore_codes.h"
#include "gateway_requests.h"
#include "line_protocol.h"
#include "panel_codes.h"
#include "gateway_senders.h"
#include "pess_actions.h"
#include "runonelement.h"
#include "single_cell.h"
#include "logging.h"

namespace {

constexpr int kGrantRefused = 29;
// The panels' payload and id fields hold 15 characters; a longer text is
// refused rather than cut.
constexpr size_t kPanelFieldMax = 15;
constexpr std::string_view kNoHashcode = "NO-HASHCODE";

bool is_service(const RoeRequest& request) {
    return lineproto::equals_nocase(request.param(ROE_CALLSOURCE), "SERVICE");
}

bool fits_panel_field(const RoeRequest& request, std::string_view field, std::string_view text) {
    if (text.size() <= kPanelFieldMax) return true;
    error("%s error processing object id %ld: %s longer than %zu characters; command not sent", kRoeHead,
          request.object_id, std::string(field).c_str(), kPanelFieldMax);
    roe_reply(request, FSMC_INVALID_VALUE);
    return false;
}

// The parent of the command object through `typology` (the area or partition
// its command addresses); false after replying 13 or 16.
bool parent_through(const RoeRequest& request, const char* typology, std::string& parent) {
    const long id = request.object_id;
    const std::string query = "SELECT REL.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION REL WHERE REL.CHILDOBJ_ID = " +
                              std::to_string(id) + " AND RELATION_WEB_TIPOLOGY='" + typology + "';";
    const int rc = lookup_single_cell(query, 14, parent);  // 14: the quoted header 'PARENTOBJ_ID'

    if (rc == FSMC_DATABASE_FAILED) {
        error("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
              "hvrad_object_relation with child id '%d' and relation typology '%s'",
              kRoeHead, id, static_cast<int>(id), typology);
        roe_reply(request, FSMC_DATABASE_FAILED);
        return false;
    }
    if (rc == FSMC_NOT_FOUND) {
        error("%s error processing object id %ld: no parent object related through relation typology '%s'", kRoeHead, id,
              typology);
        roe_reply(request, FSMC_NOT_FOUND);
        return false;
    }
    return true;  // the first parent stands
}

// The HashCode as an authorization: it must equal the panel's code (case
// ignored). False after replying 29.
bool hashcode_authorizes(const RoeRequest& request, PanelCodeLookup lookup, long panel_child) {
    std::string code;
    lookup(panel_child, code);
    const std::string_view hash = request.param(ROE_HASHCODE);
    // An empty code on either side authorizes nobody.
    if (code.empty() || hash.empty() || !lineproto::equals_nocase(code, hash)) {
        error("%s error processing object id %ld: Wrong hashcode!", kRoeHead, request.object_id);
        roe_reply(request, kGrantRefused);
        return false;
    }
    return true;
}

// The panel's supervisor code for the command object through `lookup`;
// false after replying 16.
bool supervisor_code(const RoeRequest& request, PanelCodeLookup lookup, const char* lookup_name, std::string& code) {
    if (lookup(request.object_id, code) == 0) return true;
    error("%s error processing object id %ld: %s failed retriving information about Supervisor code", kRoeHead,
          request.object_id, lookup_name);
    roe_reply(request, FSMC_NOT_FOUND);
    return false;
}

// A HashCode other than "NO-HASHCODE" stands for the user code.
void hashcode_as_user_code(const RoeRequest& request, std::string& user_code) {
    if (!lineproto::equals_nocase(request.param(ROE_HASHCODE), kNoHashcode)) user_code = request.param(ROE_HASHCODE);
}

void refuse_missing_hashcode(const RoeRequest& request) {
    error("%s error processing object id %ld: Missing hashcode in parameters!", kRoeHead, request.object_id);
    roe_reply(request, kGrantRefused);
}

// ---- Tecnoalarm and Bentel: the central's code as user code --------------------------------

struct UserCodeAction {
    int code;
    const char* start;
    PanelCodeLookup lookup;
    const char* lookup_name;
    bool hashcode_as_user_code;
    const char* command;
    const char* value;  // after "<Msp>;"; none: the request's Payload
    RoeGatewaySender sender;
    const char* end;
};

constexpr UserCodeAction kUserCodeActions[] = {
    {270, "[hvrad] Activating tecnoalarm zone object '%d'... ", extract_hvradsupervisorcode,
     "extract_hvradsupervisorcode", true, "ZONE_MANAGEMENT_REQUEST", "0", fsm_sendtecnoutcommanddatagram,
     "[hvrad] Executed ACTIVATE operation on TECNOALARM ZONE Id = '%d'"},
    {271, "[hvrad] Deactivating tecnoalarm zone object '%d'... ", extract_hvradsupervisorcode,
     "extract_hvradsupervisorcode", true, "ZONE_MANAGEMENT_REQUEST", "1", fsm_sendtecnoutcommanddatagram,
     "[hvrad] Executed DEACTIVATE operation on TECNOALARM ZONE Id = '%d'"},
    {280, "[hvrad] Arming tecnoalarm program object '%d'... ", extract_hvradsupervisorcode,
     "extract_hvradsupervisorcode", true, "PROGRAM_MANAGEMENT_REQUEST", "2", fsm_sendtecnoutcommanddatagram,
     "[hvrad] Executed ARM operation on TECNOALARM PROGRAM Id = '%d'"},
    {281, "[hvrad] Releasing tecnoalarm program object '%d'... ", extract_hvradsupervisorcode,
     "extract_hvradsupervisorcode", true, "PROGRAM_MANAGEMENT_REQUEST", "0", fsm_sendtecnoutcommanddatagram,
     "[hvrad] Executed RELEASE operation on TECNOALARM PROGRAM Id = '%d'"},
    {340, "[hvrad] Activating bentel zone object '%d'... ", extract_hvradsupervisorcodebentelzone,
     "extract_hvradsupervisorcodebentelzone", false, "ZONE_MANAGEMENT_REQUEST", "0", fsm_sendbentelcommanddatagram,
     "[hvrad] Executed UNBYPASS operation on BENTEL ZONE Id = '%d'"},
    {341, "[hvrad] Bypassing bentel zone object '%d'... ", extract_hvradsupervisorcodebentelzone,
     "extract_hvradsupervisorcodebentelzone", false, "ZONE_MANAGEMENT_REQUEST", "1", fsm_sendbentelcommanddatagram,
     "[hvrad] Executed BYPASS operation on BENTEL ZONE Id = '%d'"},
    {350, "[hvrad] Arming bentel partition object '%d'... ", extract_hvradsupervisorcodebentelarea,
     "extract_hvradsupervisorcodebentelarea", true, "PARTITION_MANAGEMENT_REQUEST", "1",
     fsm_sendbentelcommanddatagram, "[hvrad] Executed ARM operation on BENTEL PROGRAM Id = '%d'"},
    {351, "[hvrad] Releasing bentel partition object '%d'... ", extract_hvradsupervisorcodebentelarea,
     "extract_hvradsupervisorcodebentelarea", true, "PARTITION_MANAGEMENT_REQUEST", "0",
     fsm_sendbentelcommanddatagram, "[hvrad] Executed RELEASE operation on BENTEL AREA Id = '%d'"},
    {352, "[hvrad] Setting value to bentel output object '%d'... ", extract_hvradsupervisorcodebenteloutput,
     "extract_hvradsupervisorcodebenteloutput", false, "OUTPUT_MANAGEMENT_REQUEST", nullptr,
     fsm_sendbentelcommanddatagram, "[hvrad] Executed SETVALUE operation on BENTEL OUTPUT Id = '%d'"},
};

// ---- HESA NX and EVO: the user code by caller ------------------------------------------------

struct HesaFamily {
    const char* start;
    PanelCodeLookup lookup;
    const char* lookup_name;
    RoeGatewaySender sender;
    bool has_header;
};
constexpr HesaFamily kHesanx{"[hvrad] Setting value to hesanx partition object '%d'... ",
                             extract_hvradsupervisorcodehesanxarea, "extract_hvradsupervisorcodehesanxarea",
                             fsm_sendhesanxcommanddatagram, false};
constexpr HesaFamily kHesaevo{"[hvrad] Setting value to hesaevo partition object '%d'... ",
                              extract_hvradsupervisorcodehesaevoarea, "extract_hvradsupervisorcodehesaevoarea",
                              fsm_sendhesaevocommanddatagram, true};

struct HesaAction {
    int code;
    const HesaFamily* family;
    const char* relation;  // to the area or zone; none: the object addresses itself
    bool user_code_by_caller;
    bool reads_value;  // else the "not 0" command is sent whatever the value
    const char* header;
    const char* command_on;
    const char* payload_on;
    const char* command_off;
    const char* payload_off;
    const char* end;
    const char* start = nullptr;  // none: the family's
};

constexpr HesaAction kHesaActions[] = {
    {601, &kHesanx, "HESANX_AREASTAYMODE_RELATION", true, true, "", "3C", "03", "3C", "01",
     "[hvrad] Executed SETVALUE operation on HESANX PARTITION STAY MODE Id = '%d'"},
    {602, &kHesanx, "HESANX_AREAAWAYMODE_RELATION", true, true, "", "3C", "02", "3C", "01",
     "[hvrad] Executed SETVALUE operation on HESANX PARTITION AWAY MODE Id = '%d'"},
    {603, &kHesanx, "HESANX_AREANIGHTMODE_RELATION", true, true, "", "3E", "13", "3C", "01",
     "[hvrad] Executed SETVALUE operation on HESANX PARTITION NIGHT MODE Id = '%d'"},
    {604, &kHesanx, "HESANX_AREAFIREPANIC_RELATION", false, true, "", "3E", "04", "3C", "01",
     "[hvrad] Executed SETVALUE operation on HESANX PARTITION FIRE PANIC Id = '%d'"},
    {605, &kHesanx, "HESANX_AREAMEDICALPANIC_RELATION", false, false, "", "3E", "05", "3E", "05",
     "[hvrad] Executed SETVALUE operation on HESANX PARTITION MEDICAL PANIC Id = '%d'"},
    {606, &kHesanx, "HESANX_AREAPOLICEPANIC_RELATION", false, false, "", "3E", "06", "3E", "06",
     "[hvrad] Executed SETVALUE operation on HESANX PARTITION POLICE PANIC Id = '%d'"},
    {607, &kHesanx, "HESANX_ZONEBYPASSED_RELATION", false, true, "", "3F", "01", "3F", "00",
     "[hvrad] Executed SETVALUE operation on HESANX ZONE BYPASS Id = '%d'",
     "[hvrad] Setting value to zonebypass  object '%d'... "},
    {700, &kHesaevo, "HESAEVO_AREAREGULARARM_RELATION", true, true, "A", "A", "A", "D", "A",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION REGULAR ARM Id = '%d'"},
    {701, &kHesaevo, "HESAEVO_AREAFORCEARM_RELATION", true, true, "A", "A", "F", "D", "F",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION FORCE ARM Id = '%d'"},
    {702, &kHesaevo, "HESAEVO_AREASTAYARM_RELATION", true, true, "A", "A", "S", "D", "S",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION STAY ARM Id = '%d'"},
    {703, &kHesaevo, "HESAEVO_AREAINSTANTARM_RELATION", true, true, "A", "A", "I", "D", "I",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION INSTANT ARM Id = '%d'"},
    {704, &kHesaevo, "HESAEVO_AREAFIREPANIC_RELATION", false, false, "P", "F", "NO-VALUE", "F", "NO-VALUE",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION FIRE PANIC Id = '%d'"},
    {705, &kHesaevo, "HESAEVO_AREAMEDICALPANIC_RELATION", false, false, "P", "M", "NO-VALUE", "M", "NO-VALUE",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION MEDICAL PANIC Id = '%d'"},
    {706, &kHesaevo, "HESAEVO_AREAEMERGENCYPANIC_RELATION", false, false, "P", "E", "NO-VALUE", "E", "NO-VALUE",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION EMERGENCY PANIC Id = '%d'"},
    {707, &kHesaevo, "HESAEVO_AREASMOKERESET_RELATION", false, false, "S", "R", "NO-VALUE", "R", "NO-VALUE",
     "[hvrad] Executed SETVALUE operation on HESAEVO PARTITION SMOKE RESET Id = '%d'"},
    {708, &kHesaevo, nullptr, false, false, "U", "K", "NO-VALUE", "K", "NO-VALUE",
     "[hvrad] Executed SETVALUE operation on HESAEVO UTILITY KEY Id = '%d'"},
};

// ---- Technolife security and Securforce: the HashCode as authorization -------------------------

struct PartitionAction {
    int code;
    const char* relation;
    const char* command;
    PanelCodeLookup lookup;
    RoeGatewaySender sender;
    const char* start;
    const char* end;
};

constexpr PartitionAction kPartitionActions[] = {
    {597, "TECHNOLIFEsec_PARTITIONP1_RELATION", "1", extract_hvradsupervisorcodetechnolifesec,
     fsm_sendtechnolifeseccommanddatagram, "[hvrad] Setting value to technolifesec partition p1 object '%d'... ",
     "[hvrad] Executed SETVALUE operation on TECHNOLIFEsec PARTITION PARTIAL1 Id = '%d'"},
    {598, "TECHNOLIFEsec_PARTITIONP2_RELATION", "2", extract_hvradsupervisorcodetechnolifesec,
     fsm_sendtechnolifeseccommanddatagram, "[hvrad] Setting value to technolifesec partition p2 object '%d'... ",
     "[hvrad] Executed SETVALUE operation on TECHNOLIFEsec PARTITION PARTIAL2 Id = '%d'"},
    {599, "TECHNOLIFEsec_PARTITIONTOT_RELATION", "T", extract_hvradsupervisorcodetechnolifesec,
     fsm_sendtechnolifeseccommanddatagram, "[hvrad] Setting value to technolifesec partition tot object '%d'... ",
     "[hvrad] Executed SETVALUE operation on TECHNOLIFEsec PARTITION TOTAL Id = '%d'"},
    {1600, "SECURFORCE_PARTITIONP1_RELATION", "1", extract_hvradsupervisorcodesecurforce,
     fsm_sendsecurforcecommanddatagram, "[hvrad] Setting value to securforce partition p1 object '%d'... ",
     "[hvrad] Executed SETVALUE operation on SECURFORCE PARTITION PARTIAL1 Id = '%d'"},
    {1601, "SECURFORCE_PARTITIONP2_RELATION", "2", extract_hvradsupervisorcodesecurforce,
     fsm_sendsecurforcecommanddatagram, "[hvrad] Setting value to securforce partition p2 object '%d'... ",
     "[hvrad] Executed SETVALUE operation on SECURFORCE PARTITION PARTIAL2 Id = '%d'"},
    {1602, "SECURFORCE_PARTITIONTOT_RELATION", "T", extract_hvradsupervisorcodesecurforce,
     fsm_sendsecurforcecommanddatagram, "[hvrad] Setting value to securforce partition tot object '%d'... ",
     "[hvrad] Executed SETVALUE operation on SECURFORCE PARTITION TOTAL Id = '%d'"},
};

// ---- EDP -------------------------------------------------------------------------------------

struct EdpAction {
    int code;
    bool zone;
    int command;
};
constexpr EdpAction kEdpActions[] = {
    {1500, false, 3}, {1501, false, 1}, {1502, false, 2}, {1503, false, 0}, {1504, true, 3}, {1505, true, 4},
};

template <typename Row>
const Row* row_of(std::span<const Row> rows, int code) {
    for (const auto& row : rows)
        if (row.code == code) return &row;
    return nullptr;
}

template <typename Row>
const Row& row_or_die(std::span<const Row> rows, int code) {
    const Row* row = row_of(rows, code);
    if (row == nullptr) abort();  // the action table and these rows name the same codes
    return *row;
}

}  // namespace

void roe_panel_usercode_action(RoeRequest& request) {
    const UserCodeAction& a = row_or_die<UserCodeAction>(kUserCodeActions, request.code);
    const hvrad_object& object = *request.object;
    const int id = static_cast<int>(request.object_id);
    verbose_info(a.start, id);
    std::string user_code;
    if (!supervisor_code(request, a.lookup, a.lookup_name, user_code)) return;
    if (a.hashcode_as_user_code) hashcode_as_user_code(request, user_code);
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const std::string payload =
        object.Msp + ";" + (a.value != nullptr ? std::string(a.value) : std::string(request.param(ROE_PAYLOAD)));
    if (!fits_panel_field(request, "the payload", payload)) return;
    roe_gateway_command(request, a.sender, {section, user_code, a.command, payload});
    verbose_info(a.end, id);
}

void roe_panel_hesa_action(RoeRequest& request) {
    const HesaAction& a = row_or_die<HesaAction>(kHesaActions, request.code);
    const HesaFamily& family = *a.family;
    const int id = static_cast<int>(request.object_id);
    verbose_info(a.start != nullptr ? a.start : family.start, id);
    std::string user_code(kNoHashcode);
    std::string target = std::to_string(request.object_id);
    if (a.relation != nullptr && !parent_through(request, a.relation, target)) return;
    if (a.user_code_by_caller) {
        if (is_service(request)) {
            if (!supervisor_code(request, family.lookup, family.lookup_name, user_code)) return;
        } else {
            hashcode_as_user_code(request, user_code);
        }
    }
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const bool on = !a.reads_value || strtol(std::string(request.param(ROE_PAYLOAD)).c_str(), nullptr, 10) != 0;
    if (!fits_panel_field(request, "the area or zone id", target)) return;
    if (family.has_header)
        roe_gateway_command(request, family.sender,
                            {section, user_code, a.header, on ? a.command_on : a.command_off, target,
                             on ? a.payload_on : a.payload_off});
    else
        roe_gateway_command(request, family.sender,
                            {section, user_code, on ? a.command_on : a.command_off, target,
                             on ? a.payload_on : a.payload_off});
    verbose_info(a.end, id);
}

void roe_panel_partition_action(RoeRequest& request) {
    const PartitionAction& a = row_or_die<PartitionAction>(kPartitionActions, request.code);
    const int id = static_cast<int>(request.object_id);
    verbose_info(a.start, id);
    std::string partition;
    if (!parent_through(request, a.relation, partition)) return;
    if (!is_service(request)) {
        const std::string_view hash = request.param(ROE_HASHCODE);
        if (hash.empty() || lineproto::equals_nocase(hash, kNoHashcode)) return refuse_missing_hashcode(request);
        if (!hashcode_authorizes(request, a.lookup, strtol(partition.c_str(), nullptr, 10))) return;
    }
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const std::string_view payload = request.param(ROE_PAYLOAD);
    if (!fits_panel_field(request, "the partition id", partition) || !fits_panel_field(request, "the payload", payload))
        return;
    roe_gateway_command(request, a.sender, {section, a.command, partition, payload});
    verbose_info(a.end, id);
}

void roe_panel_edp_action(RoeRequest& request) {
    const EdpAction& a = row_or_die<EdpAction>(kEdpActions, request.code);
    const int id = static_cast<int>(request.object_id);
    verbose_info(a.zone ? "[hvrad] Set edp zone object '%d'... " : "[hvrad] Set edp area object '%d'... ", id);
    if (!is_service(request)) {
        if (lineproto::equals_nocase(request.param(ROE_HASHCODE), kNoHashcode)) return refuse_missing_hashcode(request);
        if (!hashcode_authorizes(request, extract_hvradsupervisorcodeedp, request.object_id)) return;
    }
    std::string section;
    if (roe_section_name(request, section,
                         "FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: "
                         "make_DBManager_local_query failed retriving  information about hvrad_communication_section "
                         "with id '%d'") != 0)
        return;
    roe_gateway_command(request, fsm_sendedpcommanddatagram,
                        {a.zone ? gwreq::SENDEDPZONECOMMANDDATAGRAM : gwreq::SENDEDPAREACOMMANDDATAGRAM, section,
                         std::to_string(request.object_id), request.object->Msp, std::to_string(a.command)});
    verbose_info(a.zone ? "[hvrad] Executed operation on EDP Zone Id = '%d'"
                        : "[hvrad] Executed operation on EDP AREA Id = '%d'",
                 id);
}

void roe_panel_pess_action(RoeRequest& request) {
    fsm_receivepesscommandrequest(request.connection, request.count, *request.all_slots(), request.object.get());
}
