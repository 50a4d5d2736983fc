// Status and change services (see element_status.h).
#include "element_status.h"

#include <strings.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "eib_datagrams.h"
#include "fsmcore_requests.h"
#include "object_loading.h"
#include "response_rows.h"
#include "servant_wait.h"
#include "textconv.h"
#include "logging.h"

namespace {

using Texts = std::vector<std::string>;

const Texts kStatusFailure = {"Invalid-Status", "Invalid-CurrentValue"};
const Texts kArrayFailure = {"Invalid-State", "Invalid-Values"};

std::string or_no_arg(const std::string& text) { return text.empty() ? "NO-ARG" : text; }

bool type_is(const hvrad_object& object, const char* type) { return strcasecmp(object.Type.c_str(), type) == 0; }

bool type_in(const hvrad_object& object, std::initializer_list<const char*> types) {
    for (const char* t : types)
        if (type_is(object, t)) return true;
    return false;
}

// The pending request of a wait of this Part: the core's own socket, waittime "5".
int send_core(std::string_view name, std::initializer_list<std::string> values) {
    std::vector<hvrad_fsmparam> params(values.size());
    size_t i = 0;
    for (const auto& v : values) params[i++].assign(v);
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, name, params, nullptr, FSMCORE_WAITTIME);
}

void log_failed_send(const char* handler, long id, std::string_view request, int code) {
    error("FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The "
          "return value is %d",
          handler, id, std::string(request).c_str(), code);
}

// ---- SERVICE_GETELEMENTSTATUS ---------------------------------------------------------

constexpr const char* kGetStatus = "fsm_servicegetelementstatus";

// The object's state from the device: a group read through its master group,
// then the wait for the answer that the request check stores.
int status_from_device(int connection, const hvrad_object& object, const std::string& id_text) {
    const long id = object.Id;
    if (!type_is(object, "EIBOBJECT")) {
        if (type_in(object, {"EIBGROUP", "EVENT", "LOGIC", "CONDITION", "SCENARIO", "MARTIN", "SYSCMD",
                             "CLIENTBROWSER", "CLOCK", "NOTIFY_VIDEO", "NOTIFY_EMAIL", "TIMESET",
                             "REMOTABLEINTERFACE"})) {
            error("FSMCoreFunctions->%s error processing object id %ld: impossible to get from device the current "
                  "status of hvrad_object type '%s' because it is a logic device",
                  kGetStatus, id, object.Type.c_str());
            return fsmcore_response(connection, 19, kStatusFailure);
        }
        error("FSMCoreFunctions->%s error processing object id %ld: unknown 'Object_Type' for current hvrad_object -> "
              "type = '%s'",
              kGetStatus, id, object.Type.c_str());
        return fsmcore_response(connection, 17, kStatusFailure);
    }
    int count = 0;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int rc = extract_hvradreletedobject(id, count, relations);
    if (rc != FSMC_SUCCESS && rc != FSMC_NOT_FOUND) return fsmcore_response(connection, FSMC_INVALID_VALUE, kStatusFailure);
    long master_id = -1;
    for (int i = 0; rc == FSMC_SUCCESS && i < count && master_id < 0; ++i) {
        const auto& mode = relations[static_cast<size_t>(i)]->Access_Mode;
        if (strcasecmp(mode.c_str(), "WRITE-ONLY") == 0 || strcasecmp(mode.c_str(), "READ-WRITE") == 0)
            master_id = relations[static_cast<size_t>(i)]->Obj_Id;
    }
    std::unique_ptr<hvrad_object> master;
    if (master_id < 0 || find_hvradobject_by_id(master_id, master) != FSMC_SUCCESS)
        return fsmcore_response(connection, FSMC_INVALID_VALUE, kStatusFailure);

    ServantWait wait;
    const int read = eibgroup_syncreadrequest(id, *master, getpid());
    if (read != FSMC_SUCCESS)
        return fsmcore_response(connection, read == FSMC_NOT_FOUND ? FSMC_NOT_FOUND : FSMC_INVALID_VALUE,
                                kStatusFailure);
    wait.wait(time(nullptr) + kSyncReadExpiry);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id %d", getpid(),
                 static_cast<int>(id));
    verbose_info("[hvrad] Checking for response matching with: ObjId->'%s', Type->'%s'", id_text.c_str(),
                 "EIBSYNCREADRESPONSE");
    ResponseRows found =
        read_hvradresponses({.object_id = id, .type = "EIBSYNCREADRESPONSE", .status_id = kResponseWaiting}, kGetStatus,
                            master_id);
    switch (found.outcome) {
        case ResponseOutcome::QueryFailed: return fsmcore_response(connection, FSMC_DATABASE_FAILED, kStatusFailure);
        case ResponseOutcome::NoRows:
            verbose_info("[hvrad] No RESPONSE matching with object id = %ld, replying timeout to client...", master_id);
            return fsmcore_response(connection, 20, kStatusFailure);
        case ResponseOutcome::SplitFailed:
            return fsmcore_response(connection, FSMC_ROWS_NOT_PARSABLE, kStatusFailure);
        case ResponseOutcome::BadField: return fsmcore_response(connection, FSMC_INVALID_VALUE, kStatusFailure);
        case ResponseOutcome::Rows: break;
    }
    verbose_info("[hvrad] Founded %d RESPONSE: Manage them one by one", static_cast<int>(found.responses.size()));
    // The value is the object row as it reads now: the receiver posted the
    // rows' updates before it asked for the check that resumed this servant.
    // Every response names this object, so one reply answers them all; a
    // second reply on the connection would only break the client's read
    // (a failed earlier read leaves a request that the same telegram answers).
    std::unique_ptr<hvrad_object> current;
    if (find_hvradobject_by_id(found.responses.front()->Object_Id, current) != FSMC_SUCCESS)
        return fsmcore_response(connection, FSMC_INVALID_VALUE, kStatusFailure);
    const int sent = fsmcore_response(connection, FSMC_SUCCESS,
                                      {std::to_string(current->Status_Id), or_no_arg(current->Current_Value)});
    for (const auto& response : found.responses) {
        const int rc_delete = send_core(fsmreq::DELETEREQUESTRESPONSE,
                                        {std::to_string(response->Request_Id), std::to_string(response->Id)});
        if (rc_delete != 0) {
            log_failed_send(kGetStatus, id, fsmreq::DELETEREQUESTRESPONSE, rc_delete);
            return sent;
        }
    }
    verbose_info("[hvrad] Executed SERVICE_GETELEMENTSTATUS operation on object Id='%d' (Master EIBGROUP Id='%d'), "
                 "data from DEVICE",
                 static_cast<int>(id), static_cast<int>(master_id));
    return sent;
}

// ---- Waits ------------------------------------------------------------------------------

// The browser's redirect: the pending request, the wait, and the responses.
struct BrowserWait {
    const char* handler;
    bool newest_of_many;  // use the newest response, else refuse more than one
};

int browser_redirect(int connection, const BrowserWait& how, long browser_id, const std::string& caller_id,
                     int waittime) {
    const Texts failure = {"Invalid-Url"};
    const time_t expire = time(nullptr) + waittime;
    ServantWait wait;
    const int posted = insert_pending_request(browser_id, "BROWSERREDIRECT", expire, getpid(), caller_id);
    if (posted != 0) {
        log_failed_send(how.handler, browser_id, fsmreq::INSERTREQUEST, posted);
        return fsmcore_response(connection, posted, failure);
    }
    wait.wait(expire);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id = %d", getpid(),
                 static_cast<int>(browser_id));
    verbose_info("[hvrad] Checking for response matching with: ObjId->%ld, Type->'%s'", browser_id, "BROWSERREDIRECT");
    ResponseRows found = read_hvradresponses({.object_id = browser_id,
                                              .type = "BROWSERREDIRECT",
                                              .status_id = kResponseWaiting,
                                              .oldest_first = how.newest_of_many},
                                             how.handler, browser_id);
    switch (found.outcome) {
        case ResponseOutcome::QueryFailed: return fsmcore_response(connection, FSMC_DATABASE_FAILED, failure);
        case ResponseOutcome::NoRows:
            verbose_info("[hvrad] No RESPONSE founded: Reply timeout to client browser");
            return fsmcore_response(connection, 20, failure);
        case ResponseOutcome::SplitFailed: return fsmcore_response(connection, FSMC_ROWS_NOT_PARSABLE, failure);
        case ResponseOutcome::BadField: return fsmcore_response(connection, FSMC_INVALID_VALUE, failure);
        case ResponseOutcome::Rows: break;
    }
    if (!how.newest_of_many && found.responses.size() > 1) {
        error("FSMCoreFunctions->%s error processing object id %ld: more than one Response found on database, check "
              "data",
              how.handler, browser_id);
        return fsmcore_response(connection, FSMC_INVALID_VALUE, failure);
    }
    const hvrad_response& response = *found.responses.back();
    verbose_info("[hvrad] Founded RESPONSE %ld: Redirect the client browser", static_cast<long>(response.Id));
    if (response.Param_Num >= 2) {
        error("FSMCoreFunctions->%s error processing object id %ld: wrong response founded on database, error on "
              "parameters number, waited 1, founded %d",
              how.handler, browser_id, static_cast<int>(response.Param_Num));
        return fsmcore_response(connection, FSMC_INVALID_VALUE, failure);
    }
    const int sent = fsmcore_response(connection, FSMC_SUCCESS, {or_no_arg(response.Parameters)});
    // Only the change wait clears the caller's responses; the redirect service
    // leaves them for the ticker and the web front end.
    if (how.newest_of_many) {
        const int rc = send_core(fsmreq::DELETEPENDINGRESPONSES, {response.Caller_Id});
        if (rc != 0) log_failed_send(how.handler, browser_id, fsmreq::DELETEPENDINGRESPONSES, rc);
    }
    return sent;
}

constexpr const char* kHasChanged = "fsm_serviceelementhaschanged";

int eibobject_change(int connection, const hvrad_object& object, const std::string& shown, const std::string& caller_id,
                     int waittime) {
    const Texts failure = {"Invalid-CurrentValue"};
    const long id = object.Id;
    if (strcasecmp(object.Current_Value.c_str(), shown.c_str()) != 0)
        return fsmcore_response(connection, FSMC_SUCCESS, {or_no_arg(object.Current_Value)});
    const time_t expire = time(nullptr) + waittime;
    ServantWait wait;
    const int posted = insert_pending_request(id, "STATUSCHANGE", expire, getpid(), caller_id);
    if (posted != 0) {
        log_failed_send(kHasChanged, id, fsmreq::INSERTREQUEST, posted);
        return fsmcore_response(connection, posted, failure);
    }
    wait.wait(expire);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id = %d", getpid(),
                 static_cast<int>(id));
    verbose_info("[hvrad] Checking for object value matching with: ObjId->%ld", id);
    std::unique_ptr<hvrad_object> now;
    if (const int rc = find_hvradobject_by_id(id, now); rc != FSMC_SUCCESS)
        return fsmcore_response(connection, rc, failure);
    if (strcasecmp(now->Current_Value.c_str(), object.Current_Value.c_str()) != 0) {
        verbose_info("[hvrad] Founded different object value: Return new value to client");
        return fsmcore_response(connection, FSMC_SUCCESS, {or_no_arg(now->Current_Value)});
    }
    verbose_info("[hvrad] Founded same object value: Return timeout to client");
    return fsmcore_response(connection, 20, failure);
}

// ---- SERVICE_GETELEMENTSTATUSARRAY --------------------------------------------------------

constexpr const char* kArray = "fsm_servicegetelementstatusarray";
constexpr size_t kIdListLimit = 432;
constexpr size_t kArrayReplyLimit = 918;

// The ids of a list "12,13,7" printed back as numbers; none for any other text.
std::optional<std::string> id_list(std::string_view text) {
    if (text.empty() || text.size() > kIdListLimit) return std::nullopt;
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string_view piece = text.substr(from, comma == std::string_view::npos ? text.npos : comma - from);
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        int64_t id = 0;
        if (strtol_whole(std::string(piece).c_str(), 10, id) != 0) return std::nullopt;
        out += (out.empty() ? "" : ", ") + std::to_string(id);
        if (comma == std::string_view::npos) return out;
        from = comma + 1;
    }
}

}  // namespace

int answer_status_failure(int connection, int code) { return fsmcore_response(connection, code, kStatusFailure); }
int answer_status_array_failure(int connection, int code) { return fsmcore_response(connection, code, kArrayFailure); }
int answer_invalid_request(int connection, int code) { return fsmcore_response(connection, code, {"Invalid-Request"}); }
int answer_invalid_url(int connection, int code) { return fsmcore_response(connection, code, {"Invalid-Url"}); }

int fsm_servicegetelementstatus(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string id_text(params[0].view());
    std::string from_device(params[1].view());
    // An empty choice gets no reply: the caller sees its connection closed.
    if (convert_hexstringtoupper(from_device) != 0) return 0;
    bool device = false;
    if (from_device == "TRUE" || from_device == "1") {
        device = true;
    } else if (from_device != "FALSE" && from_device != "0") {
        error("FSMCoreFunctions->fsm_servicegetelementstatus error processing object id %s: RetriveFromDevice "
              "parameters must be in range [ %s, %s, %s , %s ], while it was inputed as '%s'",
              id_text.c_str(), "FALSE", "TRUE", "0", "1", params[1].c_str());
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT, kStatusFailure);
    }
    const int64_t id = validate_hvradobject_id(id_text);
    std::unique_ptr<hvrad_object> object;
    if (id < 0 || id > INT32_MAX || find_hvradobject_by_id(id, object) != FSMC_SUCCESS)
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT, kStatusFailure);
    if (device) return status_from_device(connection, *object, id_text);
    const int sent = fsmcore_response(connection, FSMC_SUCCESS,
                                      {std::to_string(object->Status_Id), or_no_arg(object->Current_Value)});
    verbose_info("[hvrad] Executed SERVICE_GETELEMENTSTATUS operation on object Id='%d', data from DATABASE",
                 static_cast<int>(id));
    return sent;
}

int fsm_servicegetelementstatusarray(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const char* ids_text = params[0].c_str();
    // Each id goes into the statement as the number it reads: the list cannot
    // change the statement.
    const auto ids = id_list(params[0].view());
    if (!ids) {
        error("FSMCoreFunctions->%s error: object ids '%s' are not a list of at most %zu characters of ids separated "
              "by commas",
              kArray, ids_text, kIdListLimit);
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT, kArrayFailure);
    }
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT O.ID, O.STATUS_ID, O.CURRENT_VALUE FROM HVRAD_OBJECT O WHERE O.ID IN (" + *ids + ");", 3, rows,
        {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed for object ids '%s'", kArray,
                    ids_text),
         warning_line("FSMCoreFunctions->%s error: no Current values for object ids  '%s'", kArray, ids_text),
         error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", kArray)});
    if (found != SelectOutcome::Rows)
        return fsmcore_response(connection,
                                SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_ROWS_NOT_PARSABLE}.of(found),
                                kArrayFailure);
    const auto done = [ids_text] {
        verbose_debug("[hvrad] Executed SERVICE_GETELEMENTSTATUSARRAY operation on object Ids '%s', data from DATABASE",
                      ids_text);
    };
    if (rows.nrows < 2) {
        warning("FSMCoreFunctions->%s error: no Current values for object ids '%s'", kArray, ids_text);
        const int sent = fsmcore_response(connection, FSMC_NOT_FOUND, kArrayFailure);
        done();
        return sent;
    }
    std::string states = "State: ";
    std::string values = "Values: ";
    for (int row = 1; row < rows.nrows; ++row) {
        states += rows.value(row, 0) + "=" + rows.value(row, 1) + "|";
        values += rows.value(row, 0) + "=" + rows.value(row, 2) + "|";
    }
    states.pop_back();
    values.pop_back();
    if (states.size() + values.size() > kArrayReplyLimit)
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT, kArrayFailure);
    const int sent = fsmcore_response(connection, FSMC_SUCCESS, {states, values});
    done();
    return sent;
}

int fsm_serviceelementhaschanged(int connection, int /*count*/, const fsmcodec::Slots& params, int waittime) {
    const int64_t id = validate_hvradobject_id(params[0].c_str());
    if (id < 0 || id > INT32_MAX) return fsmcore_response(connection, FSMC_INVALID_VALUE, {"Invalid-ObjID"});
    std::unique_ptr<hvrad_object> object;
    if (const int rc = find_hvradobject_by_id(id, object); rc != FSMC_SUCCESS)
        return fsmcore_response(connection, rc, {"Invalid-ObjData"});
    const std::string caller_id(params[1].view());
    if (type_is(*object, "EIBOBJECT"))
        return eibobject_change(connection, *object, params[2].str(), caller_id, waittime);
    if (type_is(*object, "CLIENTBROWSER"))
        return browser_redirect(connection, {kHasChanged, true}, id, caller_id, waittime);
    if (type_in(*object, {"EIBGROUP", "EVENT", "LOGIC", "CONDITION", "SCENARIO", "MARTIN", "SYSCMD"})) {
        error("FSMCoreFunctions->%s error processing object id %ld: unknown operation '%s' matching with ones "
              "supported for current hvrad_object type '%s' ",
              kHasChanged, static_cast<long>(id), caller_id.c_str(), object->Type.c_str());
        return fsmcore_response(connection, 18, {"Invalid-Operation"});
    }
    error("FSMCoreFunctions->%s error processing object id %ld: unknown 'Object_Type' for current hvrad_object -> type "
          "= '%s'",
          kHasChanged, static_cast<long>(id), object->Type.c_str());
    return fsmcore_response(connection, 17, {"Invalid-ObjType"});
}

int fsm_serviceurlhastoredirect(int connection, int /*count*/, const fsmcodec::Slots& params, int waittime) {
    const std::string caller_id(params[0].view());
    std::unique_ptr<hvrad_object> browser;
    if (find_hvradbrowserobject_by_callerid(caller_id, browser) != FSMC_SUCCESS)
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT, {"Invalid-Url"});
    return browser_redirect(connection, {"fsm_serviceurlhastoredirect", false}, browser->Id, caller_id, waittime);
}

int fsm_servicedetachpendingtasks(int connection, int /*count*/, const fsmcodec::Slots& params) {
    verbose_info("[hvrad] Nothing to do with object caller id '%s'", params[0].c_str());
    return fsmcore_response(connection, FSMC_SUCCESS);
}
