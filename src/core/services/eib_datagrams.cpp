// The synchronous group read and the request checkers (see eib_datagrams.h).
#include "eib_datagrams.h"

#include <strings.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "gateway_request_client.h"
#include "object_loading.h"
#include "request_rows.h"
#include "servant_wait.h"
#include "sql_quote.h"
#include "logging.h"
#include "whole_number.h"
#include "process_kit.h"

namespace {

constexpr int kRequestPendingId = 100;

// Settings are per process: the core never reads the EIB gateway's keys, so
// this holds the gateway's built-in socket path.
const std::string& eib_socket() { return ghvra_eibcommand_socket_file; }

int send_core(std::string_view name, const std::vector<std::string>& values) {
    std::vector<hvrad_fsmparam> params(values.size());
    for (size_t i = 0; i < values.size(); ++i) params[i].assign(values[i]);
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, name, params, nullptr, FSMCORE_WAITTIME);
}

// ---- Request checkers -----------------------------------------------------------------

// What the EIB check answers, by the waiting request's type.
struct EibAnswer {
    const char* request_type;
    const char* response_type;
    bool with_payload;  // the telegram's payload travels as the response's one parameter
    // A device that answers with several telegrams back to back (the ABB tag
    // programmer: two) sends the next before its servant has taken the first
    // and registered the next wait. Such a request, answered but not taken
    // away and not expired, takes the telegrams that follow as responses of
    // its own; of the requests of one servant, only one takes each telegram:
    // the pending one, else the newest answered one.
    bool until_taken = false;
};
constexpr EibAnswer kEibAnswers[] = {
    {"EIBSYNCREAD", "EIBSYNCREADRESPONSE", false},
    {"STATUSCHANGE", "STATUSCHANGERESPONSE", false},
    {"ABBMACCHECKFIRMWAREVERSION", "ABBMACCHECKFIRMWAREVERSIONRESPONSE", false},
    {"ABBTAGREAD", "ABBTAGREADRESPONSE", true, true},
};

// The requests besides the pending ones that the EIB check answers.
std::string answered_until_taken() {
    std::string types;
    for (const auto& a : kEibAnswers)
        if (a.until_taken) types += std::string(types.empty() ? "" : ", ") + sql_text_literal(a.request_type);
    return " OR (RQ.STATUS_ID = " + std::string(kRequestAnswered) + " AND RQ.TYPE IN (" + types +
           ") AND RQ.EXPIREDATETIME >= " + std::to_string(static_cast<long long>(time(nullptr))) + ")";
}

// Whether `r` takes the telegram (see EibAnswer::until_taken).
bool takes_telegram(const hvrad_request& r, const EibAnswer& answer, const hvrad_recordarray<hvrad_request>& all) {
    const bool pending = r.Status_Id == kRequestPendingId;
    if (!answer.until_taken) return pending;
    for (const auto& o : all) {
        if (o.get() == &r || o->Servant_Pid != r.Servant_Pid || strcasecmp(o->Type.c_str(), r.Type.c_str()) != 0)
            continue;
        const bool other_pending = o->Status_Id == kRequestPendingId;
        if (other_pending != pending ? other_pending : o->Id > r.Id) return false;
    }
    return true;
}

const EibAnswer* eib_answer(const std::string& type) {
    for (const auto& a : kEibAnswers)
        if (strcasecmp(a.request_type, type.c_str()) == 0) return &a;
    return nullptr;
}

// One checker's query and log lines, the object id filled in.
struct Checker {
    std::string query;
    std::string query_failed;
    std::string none;
    std::string split_failed;
    std::string empty_type;
};

// The two lines every checker words alike around its handler and object.
Checker checker(const char* handler, const std::string& obj_text, std::string query, std::string query_failed,
                std::string none) {
    const std::string head = std::string("FSMCoreFunctions->") + handler + " error processing object id " + obj_text;
    return {std::move(query), std::move(query_failed), std::move(none), head + ": dbmanager_parse_query_rows failed",
            head + ": Invalid request field 'type' value 'null'"};
}

enum class Read { Answered, Requests };

// Reads the checker's pending requests and answers the caller: 0 with none,
// 13/14/12 on a failure, 0 before the requests are handled.
Read read_pending(int connection, const Checker& c, hvrad_recordarray<hvrad_request>& requests, int& sent) {
    queryrows rows;
    const SelectOutcome found = select_rows_logged(c.query, kRequestRowColumnCount, rows,
                                                   {{LineLevel::Error, c.query_failed},
                                                    {LineLevel::VerboseInfo, c.none},
                                                    {LineLevel::Error, c.split_failed}},
                                                   DataRow::Needed);
    if (found != SelectOutcome::Rows) {
        sent = fsmcore_response(connection,
                                SelectCodes{FSMC_DATABASE_FAILED, FSMC_SUCCESS, FSMC_ROWS_NOT_PARSABLE}.of(found));
        return Read::Answered;
    }
    if (read_request_rows(rows, {c.empty_type}, requests) != FSMC_SUCCESS) {
        sent = fsmcore_response(connection, FSMC_INVALID_VALUE);
        return Read::Answered;
    }
    verbose_info("[hvrad] Founded %d pending REQUESTS: Manage them one by one", static_cast<int>(requests.size()));
    sent = fsmcore_response(connection, FSMC_SUCCESS);
    return Read::Requests;
}

// Sends one step of an answer; false (logged) when it failed.
bool step(const char* handler, const std::string& obj_text, std::string_view name, const std::vector<std::string>& values,
          const char* suffix = "") {
    const int rc = send_core(name, values);
    if (rc == 0) return true;
    error("FSMCoreFunctions->%s error processing object id %s: cannot send request '%s' onto fsmcommand socket. The "
          "return value is %d%s",
          handler, obj_text.c_str(), std::string(name).c_str(), rc, suffix);
    return false;
}

// Marks the request answered; the response goes before the resume, so the
// servant finds it when it reads.
bool mark_answered(const char* handler, const std::string& obj_text, const hvrad_request& r) {
    if (!step(handler, obj_text, fsmreq::UPDATEREQUESTSTATUS, {std::to_string(r.Id), std::string(kRequestAnswered)}))
        return false;
    prockit::short_pause(std::chrono::microseconds{10});
    return true;
}

bool resume(const char* handler, const std::string& obj_text, const hvrad_request& r) {
    return step(handler, obj_text, fsmreq::RESUMEPROCESS, {std::to_string(r.Servant_Pid)});
}

}  // namespace

// ---- Group read ---------------------------------------------------------------------------

int eibgroup_syncreadrequest(long object_id, const hvrad_object& group, pid_t waiting) {
    const int section_id = group.CommunicationSection_Id;
    queryrows rows;
    const SelectLine failed = error_line("FSMCoreFunctions->eibgroup_syncreadrequest error processing object id %ld: "
                                         "make_DBManager_local_query failed retriving information about "
                                         "hvrad_communication_section with id '%d'",
                                         object_id, section_id);
    const SelectOutcome found = select_rows_logged(
        "SELECT CS.NAME FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.ID = " + std::to_string(section_id) + ";", 1, rows,
        {failed,
         error_line("FSMCoreFunctions->eibgroup_syncreadrequest error processing object id %ld: no "
                    "Communication_Section defined with id '%d'",
                    object_id, section_id),
         failed},
        DataRow::Needed);
    if (found != SelectOutcome::Rows)
        return SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_DATABASE_FAILED}.of(found);
    if (const int posted = fsmcore_logged(
            insert_pending_request(object_id, "EIBSYNCREAD", time(nullptr) + kSyncReadExpiry, waiting, "NO-CALLERID"),
            "FSMCoreFunctions->eibgroup_syncreadrequest error processing object id %ld: cannot send request '%s' onto "
            "fsmcommand socket. The return value is %d",
            object_id, fsmreq::INSERTREQUEST.data());
        posted != 0)
        return posted;
    prockit::short_pause(std::chrono::microseconds{5});
    // The section's name is its first word.
    const std::string name = rows.value(1, 0);
    const std::string section = name.substr(0, name.find_first_of(" \t'"));
    const int rc =
        eibgateway_local_request(eib_socket(), fsmreq::SENDEIBUSGETDATAGRAM, section, group.Msp, group.Values_Type, "0");
    if (rc != 0) {
        error("FSMCoreFunctions->eibgroup_syncreadrequest error processing object id %ld: eibgateway_local_request "
              "failed sending a read datagram throught hvrad_communication_section with id '%d'",
              object_id, section_id);
        return rc;
    }
    return 0;
}

// ---- Checkers -----------------------------------------------------------------------------

int fsm_checkeibrequests(int connection, int /*count*/, const fsmcodec::Slots& params) {
    constexpr const char* kHandler = "fsm_checkeibrequests";
    const std::string obj_text(params[0].view());
    const std::string payload(params[2].view());
    verbose_info("[hvrad] Checking for request matching with: ObjId->'%s', Type->'%s', Payload->'%s'",
                 obj_text.c_str(), params[1].c_str(), payload.c_str());
    const std::string none = "[hvrad] No pending REQUEST matching with object id = '" + obj_text + "'";
    const int64_t group_id = validate_hvradobject_id(obj_text);
    if (group_id < 0) {
        verbose_info("%s", none.c_str());
        return fsmcore_response(connection, FSMC_SUCCESS);
    }
    // The waits of every object that has the group as a child, whatever the
    // relation's access mode: a write-only object may also wait for the group.
    const Checker c = checker(
        kHandler, obj_text,
        std::string(kRequestRowColumns) + " WHERE (RQ.STATUS_ID = 100" + answered_until_taken() +
            ") AND RQ.OBJECT_ID IN ( SELECT DISTINCT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE "
            "RO.CHILDOBJ_ID = " +
            std::to_string(group_id) + " );",
        "FSMCoreFunctions->fsm_checkeibrequests error: make_DBManager_local_query failed requests of hvrad_object id " +
            std::to_string(group_id),
        none);
    hvrad_recordarray<hvrad_request> requests;
    int sent = 0;
    if (read_pending(connection, c, requests, sent) == Read::Answered) return sent;
    for (const auto& r : requests) {
        const EibAnswer* answer = eib_answer(r->Type);
        if (answer == nullptr) {
            debug("FSMCoreFunctions->fsm_checkeibrequests error: unsupported pending request type '%s' for object %ld",
                  r->Type.c_str(), static_cast<long>(r->Object_Id));
            continue;
        }
        if (!takes_telegram(*r, *answer, requests)) continue;
        if (r->Status_Id == kRequestPendingId && !mark_answered(kHandler, obj_text, *r)) return sent;
        const bool responded =
            answer->with_payload
                ? step(kHandler, obj_text, fsmreq::INSERTRESPONSEHAVINGPARAMETERS,
                       {std::to_string(r->Id), std::to_string(r->Object_Id), answer->response_type,
                        std::string(kResponseWaitingText), "1", payload},
                       " for response having parameters")
                : step(kHandler, obj_text, fsmreq::INSERTRESPONSE,
                       {std::to_string(r->Id), std::to_string(r->Object_Id), answer->response_type,
                        std::string(kResponseWaitingText)});
        if (!responded || !resume(kHandler, obj_text, *r)) return sent;
    }
    verbose_info("[hvrad] Pending REQUESTS managed successfully");
    return sent;
}

int fsm_checkbrowserrequests(int connection, int /*count*/, const fsmcodec::Slots& params) {
    constexpr const char* kHandler = "fsm_checkbrowserrequests";
    const std::string obj_text(params[0].view());
    const std::string type(params[1].view());
    const std::string payload(params[2].view());
    verbose_info("[hvrad] Checking for request matching with: ObjId->'%s', Type->'%s'", obj_text.c_str(),
                 type.c_str());
    const long object_id = whole_number(obj_text, NumberRule::Leading32).value;
    const Checker c = checker(
        kHandler, obj_text,
        std::string(kRequestRowColumns) + " WHERE RQ.STATUS_ID = 100 AND RQ.OBJECT_ID = " + std::to_string(object_id) +
            " AND RQ.TYPE = " + sql_text_literal(type) + ";",
        "FSMCoreFunctions->fsm_checkbrowserrequests error: make_DBManager_local_query failed requests of hvrad_object "
        "id '" + obj_text + "'",
        "[hvrad] No pending REQUEST matching with object id '" + obj_text + "'");
    hvrad_recordarray<hvrad_request> requests;
    int sent = 0;
    if (read_pending(connection, c, requests, sent) == Read::Answered) return sent;
    for (const auto& r : requests) {
        if (!mark_answered(kHandler, obj_text, *r)) return sent;
        if (!step(kHandler, obj_text, fsmreq::INSERTBROWSERRESPONSE,
                  {std::to_string(r->Id), std::to_string(r->Object_Id), "BROWSERREDIRECT",
                   std::string(kResponseWaitingText), payload, r->Caller_Id}) ||
            !resume(kHandler, obj_text, *r))
            return sent;
    }
    verbose_info("[hvrad] Pending REQUESTS managed successfully");
    return sent;
}
