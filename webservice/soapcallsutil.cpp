// The web service's operations (see soapcallsutil.h): the runner, the serve
// steps, and one row per operation in the order of the interface.
#include "soapcallsutil.h"

#include "fsmcore_client.h"
#include "LoginManagerutil.h"
#include "fsmcore_requests.h"
#include "hvraws_utility.h"
#include "dbmanager_clients.h"
#include "line_protocol.h"
#include "sqliteswapper_client.h"
#include "sqliteswapper_codec.h"
#include "hvraws_text.h"
#include "logging.h"
#include "whole_number.h"

namespace hvraws {

namespace {

std::string result_text(int code) { return encode_return_value(code, ResultTable::WebService); }

std::string log_name(const Operation& op) {
    return (op.ns_texts ? "ns__" : "") + std::string(op.function);
}

// The answer of a failure at a stage: the number's text, and in the answer
// members their placeholders, or the text that names the stage.
enum class Stage { Member, Caller, Core, Count };

Answer failure(const Operation& op, int code, Stage stage, int member = -1) {
    Answer out{result_text(code), {op.placeholders.begin(), op.placeholders.end()}};
    if (const StageTexts* texts = op.stage_texts; texts != nullptr && !out.data.empty()) {
        switch (stage) {
            case Stage::Member:
                if (member >= 0 && static_cast<size_t>(member) < texts->members.size())
                    out.data[0] = std::string(texts->members[static_cast<size_t>(member)]);
                break;
            case Stage::Caller: out.data[0] = std::string(texts->caller); break;
            case Stage::Core: out.data[0] = std::string(texts->core); break;
            case Stage::Count: out.data[0] = std::string(texts->count); break;
        }
    }
    return out;
}

Answer empty_member(const Operation& op, int member) {
    error("soapcallsutil->error: empty parameter %s detected in function %s",
          std::string(op.members[static_cast<size_t>(member)].name).c_str(), log_name(op).c_str());
    return failure(op, HVWS_EMPTY_MEMBER, Stage::Member, member);
}

int member_index(const Operation& op, std::string_view name) {
    for (size_t i = 0; i < op.members.size(); ++i)
        if (op.members[i].name == name) return static_cast<int>(i);
    return -1;
}

std::string waittime_of(const Operation& op, const std::vector<std::string>& in) {
    const int at = member_index(op, "waittime");
    if (op.fixed_waittime || at < 0) return std::string(FSMCORE_WAITTIME);
    return in[static_cast<size_t>(at)];
}

// A value in a 512-byte parameter slot keeps 511 characters.
std::string slot_value(std::string_view value) {
    return std::string(value.substr(0, std::min(value.size(), size_t{511})));
}

struct CoreReply {
    int code = 0;
    std::vector<std::string> params;
};

CoreReply core_exchange(const Operation& op, std::string_view request, const std::vector<std::string>& values,
                        const std::vector<std::string>& in) {
    CoreReply reply;
    if (op.form == CoreForm::LengthManaged)
        reply.code = make_fsmcore_request_lengthmgm(request, values, &reply.params, waittime_of(op, in));
    else
        reply.code = make_fsmcore_request(request, values, &reply.params, waittime_of(op, in));
    return reply;
}

std::vector<std::string> core_values(const Operation& op, const std::vector<std::string>& in) {
    std::vector<std::string> values;
    for (const int source : op.params) {
        if (source == kClientAddress) values.push_back(gclient_address);
        else if (op.form == CoreForm::LengthManaged && source == op.whole_param)
            values.push_back(in[static_cast<size_t>(source)]);
        else values.push_back(slot_value(in[static_cast<size_t>(source)]));
    }
    return values;
}

// The general answer rule: a failure's number with the placeholders; a
// success without the answer count, 405; else the answer's parameters.
Answer finish(const Operation& op, const CoreReply& reply) {
    if (reply.code != 0) return failure(op, reply.code, Stage::Core);
    Answer out{op.success_text.empty() ? result_text(0) : std::string(op.success_text), {}};
    if (op.placeholders.empty()) return out;
    if (reply.params.size() != static_cast<size_t>(op.answer_count))
        return failure(op, HVWS_WRONG_ANSWER_COUNT, Stage::Count);
    out.data = reply.params;
    return out;
}

Answer serve_core(const Operation& op, const std::vector<std::string>& in) {
    return finish(op, core_exchange(op, op.request, core_values(op, in), in));
}

// ---- Serve steps of their own ------------------------------------------------------------

const std::string kOwnVersion = std::string("HVRAWS Version: ") + HVRAWS_VERSION_TEXT + ", ";

// The service answers its own version even when the core does not answer.
Answer serve_versioninfo(const Operation& op, const std::vector<std::string>& in) {
    const CoreReply reply = core_exchange(op, op.request, core_values(op, in), in);
    const std::string core_line = reply.code == 0 && !reply.params.empty() ? reply.params.front()
                                                                           : "- HVRAD Version: NOT AVAILABLE, ";
    return {result_text(0), {core_line + kOwnVersion}};
}

Answer serve_statusarray(const Operation& op, const std::vector<std::string>& in) {
    const std::string& list = in[1];
    if (list.size() < kStatusArrayWhole) return serve_core(op, in);
    Answer out{result_text(0), {std::string(), std::string()}};
    for (const std::string& batch : statusarray_batches(list)) {
        // The first batch that fails ends the operation; the parts gathered
        // so far are dropped.
        const Answer part = finish(op, core_exchange(op, op.request, {batch}, in));
        if (part.result != out.result) return part;
        for (size_t i = 0; i < 2; ++i) {
            if (!out.data[i].empty()) out.data[i] += ",";
            out.data[i] += part.data[i];
        }
    }
    return out;
}

// "SERVICE" is the core's own caller mark for the relations and automations
// it fires, and it skips the check of a panel's supervisor code: a web
// caller may not claim it.
Answer serve_runonelement(const Operation& op, const std::vector<std::string>& in) {
    if (lineproto::equals_nocase(in[6], "SERVICE")) {
        error("soapcallsutil->ns__service_runonelement: invalid or unauthorized callsource '%s'", in[6].c_str());
        return failure(op, LGMG_NOT_ALLOWED, Stage::Caller);
    }
    return serve_core(op, in);
}

constexpr int kSaiNoGrants = 2223;

Answer serve_usergrants(const Operation& op, const std::vector<std::string>& in) {
    const CoreReply reply = core_exchange(op, op.request, core_values(op, in), in);
    if (reply.code == kSaiNoGrants) return {result_text(kSaiNoGrants), {"000000000"}};
    return finish(op, reply);
}

// The core checks the session of this address; an empty one it cannot.
Answer serve_checklogged(const Operation& op, const std::vector<std::string>& in) {
    if (gclient_address.empty()) {
        error("soapcallsutil->error: empty parameter %s detected in function %s", "address", log_name(op).c_str());
        return failure(op, HVWS_EMPTY_MEMBER, Stage::Member);
    }
    return serve_core(op, in);
}

// ---- Database, swap and upload operations -------------------------------------------------

using StatementClient = int (*)(int, const std::string&, const std::string&, const std::string&, const std::string&,
                                std::string&, std::string&, std::string&, std::string&);

// The members of the statement operations, in order.
enum StatementMember : size_t { kSession, kFunction, kType, kLength, kStatement, kPort };

// The statement operations' failure before any request: result only, the
// data members left empty.
Answer statement_refused(int code) { return {result_text(code), {"", "", ""}}; }

// The manager's answer in the members, then the swap every change asks for:
// the RAM-disk database is written to flash by the swapper, whatever the
// statement's outcome (a failed statement may have changed rows before it failed).
Answer run_statement(const Operation& op, StatementClient client, int port, const std::string& function,
                     const std::string& type, const std::string& length, const std::string& statement) {
    std::string response_length, status, payload_length, payload;
    const int code = client(port, function, type, length, statement, response_length, status, payload_length, payload);
    Answer out = code == 0 ? Answer{result_text(0), {response_length, payload_length, payload}}
                           : failure(op, code, Stage::Core);
    if (!lineproto::equals_nocase(type, "SELECT"))
        sqliteswapper_local_request_withpayload(gsettings.sqliteswapper_socket, std::string(sqlscodec::kSwapOnDemand),
                                                std::string(sqlscodec::kDatabasePeriodic));
    return out;
}

Answer serve_databasesocketoperation(const Operation& op, const std::vector<std::string>& in) {
    const std::string& type = in[kType];
    const std::string& statement = in[kStatement];
    const NumberRead length = whole_number(in[kLength], NumberRule::Strtol32NotEmpty);
    // A length text longer than the manager's line is refused, not cut: a cut
    // text would announce another length than the caller's.
    if (!length || in[kLength].size() > kStatementLengthMax) {
        error("soapcallsutil->error: invalid statement_len parameter detected in function %s",
              log_name(op).c_str());
        return failure(op, HVWS_BAD_STATEMENT, Stage::Member);
    }
    const size_t counted = utf8_strlen(statement);
    if (length.value < 0 || static_cast<size_t>(length.value) != counted) {
        error("soapcallsutil->error: statement_len %d and the length of statement %d are different in function %s",
              static_cast<int>(length.value), static_cast<int>(counted), log_name(op).c_str());
        return failure(op, HVWS_BAD_STATEMENT, Stage::Member);
    }
    if (statement.size() < type.size() || !lineproto::equals_nocase(std::string_view(statement).substr(0, type.size()), type)) {
        error("soapcallsutil->error: statement type and the first part of statement are different in function %s",
              log_name(op).c_str());
        return failure(op, HVWS_BAD_STATEMENT, Stage::Member);
    }
    if (lineproto::equals_nocase(type, "INSERT") || lineproto::equals_nocase(type, "UPDATE")) {
        const std::string sent = strip_statement_escapes(statement).value_or(std::string());
        return run_statement(op, dbmanager_socket_request, gsettings.main_database_port, in[kFunction], type,
                             std::to_string(sent.size()), sent);
    }
    return run_statement(op, dbmanager_socket_request, gsettings.main_database_port, in[kFunction], type,
                         in[kLength], statement);
}

Answer serve_multidatabasesocketoperation(const Operation& op, const std::vector<std::string>& in) {
    const NumberRead port = whole_number(in[kPort], NumberRule::Strtol32NotEmpty);
    if (!port) {
        error("soapcallsutil->error: non numeric parameter databaseport %s detected in function %s",
              in[kPort].c_str(), log_name(op).c_str());
        return statement_refused(HVWS_BAD_STATEMENT);
    }
    StatementClient client = nullptr;
    if (port.value == gsettings.main_database_port) client = dbmanager_socket_request;
    else if (port.value == gsettings.energyguard_database_port) client = dbmanager_quessaenergyguard_socket_request;
    else if (port.value == gsettings.track_database_port) client = dbmanager_track_socket_request;
    if (client == nullptr) {
        error("soapcallsutil->error: unsupported databaseport %d detected in function %s, supported ports are "
              "[%d, %d, %d]",
              static_cast<int>(port.value), log_name(op).c_str(), gsettings.main_database_port,
              gsettings.energyguard_database_port, gsettings.track_database_port);
        return statement_refused(HVWS_BAD_STATEMENT);
    }
    return run_statement(op, client, static_cast<int>(port.value), in[kFunction], in[kType], in[kLength],
                         in[kStatement]);
}

Answer serve_uploadhvralfile(const Operation&, const std::vector<std::string>& in) {
    return {result_text(dbmanager_uploadhvral_request(gsettings.main_database_port,
                                                      std::string(dbmcodec::kUploadHvralFile), in[1])),
            {}};
}

Answer serve_swapondemand(const Operation&, const std::vector<std::string>& in) {
    const std::string& payload = in[1];
    const std::string request(sqlscodec::kSwapOnDemand);
    const int code = payload.empty()
                         ? sqliteswapper_local_request(gsettings.sqliteswapper_socket, request)
                         : sqliteswapper_local_request_withpayload(gsettings.sqliteswapper_socket, request, payload);
    return {result_text(code), {}};
}

Answer serve_flushondemand(const Operation&, const std::vector<std::string>& in) {
    const std::string payload = in[1].empty() ? "0" : in[1];
    return {result_text(sqliteswapper_local_request_withpayload(gsettings.sqliteswapper_socket,
                                                                std::string(sqlscodec::kFlushOnDemand), payload)),
            {}};
}

// ---- The rows ------------------------------------------------------------------------------

constexpr std::string_view kServedByNoHandler[] = {"SERVICE_LOGINDATARELOAD", "SERVICE_RELOADKNXFLATDATA"};

constexpr Member kWaittimeOnly[] = {{"waittime"}};

// versioninfo
constexpr std::string_view kVersionPlaceholder[] = {"Unknown"};
constexpr std::string_view kVersionMemberTexts[] = {"HVRAWS Version: 2.6.13_pellix [rev.8911]"};
constexpr StageTexts kVersionTexts{kVersionMemberTexts, "Unknown", "", ""};
constexpr int kClientAddressOnly[] = {kClientAddress};

// getelementstatus
constexpr Member kElementStatusMembers[] = {{"sessionid"}, {"idobject"}, {"retrivefromdevice"}, {"waittime"}};
constexpr int kElementStatusParams[] = {1, 2};
constexpr std::string_view kElementStatusPlaceholders[] = {"Unknown-Status", "Unknown-Value"};

// getelementstatusarray
constexpr Member kStatusArrayMembers[] = {{"sessionid"}, {"idobjects"}, {"waittime"}};
constexpr int kSecondOnly[] = {1};
constexpr std::string_view kStatusArrayPlaceholders[] = {"Unknown-State", "Unknown-Values"};

// runonelement
constexpr Member kRunOnElementMembers[] = {{"sessionid"},  {"idobject"}, {"operation"}, {"payload"},
                                           {"optionals"}, {"hashcode"}, {"callsource"}, {"waittime"}};
constexpr int kRunOnElementParams[] = {1, 2, 3, 4, 5, 6};

// installcrontab
constexpr Member kInstallCrontabMembers[] = {{"sessionid"}, {"newcrontabfile"}, {"waittime"}};

// elementhaschanged
constexpr Member kElementChangedMembers[] = {{"idobject"}, {"idcaller"}, {"currentvalue"}, {"waittime"}};
constexpr int kFirstThree[] = {0, 1, 2};
constexpr std::string_view kElementChangedPlaceholders[] = {"Unknown-CurrentValue"};

// objectcyclesavoidance
constexpr Member kCyclesMembers[] = {{"idobject_source"}, {"idobject_destination"}, {"waittime"}};
constexpr int kFirstTwo[] = {0, 1};

// neighbours
constexpr Member kSearchMembers[] = {{"ipmcast"}, {"port"}, {"waittime"}};
constexpr std::string_view kSearchPlaceholders[] = {"Unknown-NeighbourList"};
constexpr Member kAttachMembers[] = {{"remoteip"},      {"remoteport"},         {"neighbouruid"},
                                     {"neighbourname"}, {"neighbouroptionals"}, {"waittime"}};
constexpr int kFirstFive[] = {0, 1, 2, 3, 4};
constexpr Member kNeighbourMembers[] = {{"remoteip"}, {"remoteport"}, {"neighbouruid"}, {"waittime"}};
constexpr std::string_view kDiscoverPlaceholders[] = {
    "Unknown-InterfacesIDList", "Unknown-InterfacesNameList", "Unknown-InterfacesTypeList",
    "Unknown-InterfacesValueList", "Unknown-InterfacesAccessModeList"};
constexpr Member kChannelMembers[] = {{"remoteip"},           {"remoteport"},          {"idremoteinterface"},
                                      {"nameremoteinterface"}, {"typeremoteinterface"}, {"idlocalinterface"},
                                      {"waittime"}};
constexpr int kFirstSix[] = {0, 1, 2, 3, 4, 5};

// abbmacreadtagdata
constexpr Member kTagMembers[] = {{"sessionid"}, {"idtagprogrammer"}, {"waittime"}};
constexpr std::string_view kTagPlaceholders[] = {
    "Unknown-TagNumber",    "Unknown-TagType",           "Unknown-TagTypeOptionals", "Unknown-TagPlantCode",
    "Unknown-IsBlank",      "Unknown-HasValidPlantCode", "Unknown-ExpireDateTime",   "Unknown-IsPresent"};

// retrieveconfiguration
constexpr Member kConfigurationMembers[] = {{"sessionid"}, {"waittime"}};
constexpr std::string_view kConfigurationPlaceholders[] = {"Unavailable"};

// login
constexpr Member kLoginMembers[] = {{"user"}, {"pass"}, {"waittime"}};
constexpr int kLoginParams[] = {0, 1, kClientAddress};

// retrievemessages
constexpr Member kMessagesMembers[] = {{"sessionid"}, {"type"}, {"count"}, {"from"}, {"to"}, {"waittime"}};
constexpr int kMessagesParams[] = {1, 2, 3, 4};
constexpr std::string_view kMessagesPlaceholders[] = {"Unknown-MessageCount", "Unknown-Message"};

// climate schedules
constexpr Member kGetScheduleMembers[] = {{"sessionid"}, {"idobject"}, {"mode"},    {"type"},
                                          {"weekday"},   {"season"},   {"waittime"}};
constexpr int kGetScheduleParams[] = {1, 2, 3, 4, 5};
constexpr std::string_view kSchedulePlaceholder[] = {"Unknown-Schedule"};
constexpr std::string_view kGetScheduleMemberTexts[] = {"Unknown-Schedule 3", "Unknown-Schedule",
                                                        "Unknown-Schedule b", "Unknown-Schedule a",
                                                        "Unknown-Schedule 0", "Unknown-Schedule 1",
                                                        "Unknown-Schedule 2"};
constexpr StageTexts kGetScheduleTexts{kGetScheduleMemberTexts, "Unknown-Schedule 3", "Unknown-Schedule 3",
                                       "Unknown-Schedule 4"};
constexpr Member kSetScheduleMembers[] = {{"sessionid"}, {"idobject"}, {"mode"},
                                          {"type"},      {"schedule"}, {"waittime"}};
constexpr int kSetScheduleParams[] = {1, 2, 3, 4};

// SAI
constexpr Member kSaiMembers[] = {{"sessionid"}, {"mode"}, {"waittime"}};
constexpr std::string_view kGrantsPlaceholder[] = {"Unknown-PartializationGrants"};
constexpr std::string_view kGrantsMemberTexts[] = {"Unknown-PartializationGrants 3", "Unknown-PartializationGrants b",
                                                   "Unknown-PartializationGrants 2"};
constexpr StageTexts kGrantsTexts{kGrantsMemberTexts, "Unknown-PartializationGrants 3",
                                  "Unknown-PartializationGrants 3", "Unknown-PartializationGrants 5"};

// schedules and sessions
constexpr Member kReloadScheduleMembers[] = {{"mode"}, {"waittime"}};
constexpr int kFirstOnly[] = {0};
constexpr Member kCheckLoggedMembers[] = {{"username"}, {"sessionid"}, {"waittime"}};
constexpr int kCheckLoggedParams[] = {0, 1, kClientAddress};

// statement operations
constexpr Member kStatementMembers[] = {{"sessionid"}, {"request"},   {"type"},
                                       {"statement_len"}, {"statement"}, {"waittime", false}};
constexpr Member kMultiStatementMembers[] = {{"sessionid"}, {"request"},      {"type"},
                                            {"statement_len"}, {"statement"}, {"databaseport"},
                                            {"waittime", false}};
constexpr std::string_view kStatementPlaceholders[] = {"Unknown-Result_Length", "Unknown-Payload_Length",
                                                       "Unknown-Payload"};

// swap, flush and upload
constexpr Member kSwapMembers[] = {{"sessionid", false}, {"payload", false}, {"waittime", false}};
constexpr Member kUploadMembers[] = {{"sessionid"}, {"hvralfile"}, {"waittime", false}};
constexpr Member kFlushMembers[] = {{"sessionid", false}, {"payload", false}, {"waittime", false}};

using enum CallerCheck;

const Operation kOperations[] = {
    {.function = "service_versioninfo", .check = LocalOnly, .members = kWaittimeOnly,
     .placeholders = kVersionPlaceholder, .serve = serve_versioninfo, .request = fsmreq::SERVICE_VERSIONINFO,
     .params = kClientAddressOnly, .answer_count = 1, .stage_texts = &kVersionTexts},
    {.function = "service_test", .members = kWaittimeOnly, .serve = serve_core, .request = fsmreq::SERVICE_TEST},
    {.function = "service_getelementstatus", .check = SessionAlways, .members = kElementStatusMembers,
     .placeholders = kElementStatusPlaceholders, .serve = serve_core, .request = fsmreq::SERVICE_GETELEMENTSTATUS,
     .params = kElementStatusParams, .answer_count = 2, .session_member = 0},
    {.function = "service_getelementstatusarray", .check = SessionAlways, .members = kStatusArrayMembers,
     .placeholders = kStatusArrayPlaceholders, .serve = serve_statusarray,
     .request = fsmreq::SERVICE_GETELEMENTSTATUSARRAY, .params = kSecondOnly, .answer_count = 2,
     .session_member = 0},
    {.function = "service_runonelement", .check = SessionUnlessLocal, .members = kRunOnElementMembers,
     .serve = serve_runonelement, .request = fsmreq::SERVICE_RUNONELEMENT, .params = kRunOnElementParams,
     .session_member = 0},
    {.function = "service_installcrontab", .check = SessionUnlessLocal, .members = kInstallCrontabMembers,
     .serve = serve_core, .request = fsmreq::SERVICE_INSTALLCRONTAB, .params = kSecondOnly, .session_member = 0},
    {.function = "service_elementhaschanged", .members = kElementChangedMembers,
     .placeholders = kElementChangedPlaceholders, .serve = serve_core,
     .request = fsmreq::SERVICE_ELEMENTHASCHANGED, .params = kFirstThree, .answer_count = 1},
    {.function = "service_objectcyclesavoidance", .check = LocalOnly, .members = kCyclesMembers,
     .serve = serve_core, .request = fsmreq::SERVICE_OBJECTCYCLESAVOIDANCE, .params = kFirstTwo},
    {.function = "service_search4neighbours", .members = kSearchMembers, .placeholders = kSearchPlaceholders,
     .serve = serve_core, .request = fsmreq::SERVICE_SEARCH4NEIGHBOURS, .params = kFirstTwo, .answer_count = 1},
    {.function = "service_attach2neighbour", .members = kAttachMembers, .serve = serve_core,
     .request = fsmreq::SERVICE_ATTACH2NEIGHBOUR, .params = kFirstFive, .fixed_waittime = true},
    {.function = "service_detach2neighbour", .members = kNeighbourMembers, .serve = serve_core,
     .request = fsmreq::SERVICE_DETACH2NEIGHBOUR, .params = kFirstThree, .fixed_waittime = true},
    {.function = "service_discover2neighbour", .members = kNeighbourMembers, .placeholders = kDiscoverPlaceholders,
     .serve = serve_core, .request = fsmreq::SERVICE_DISCOVER2NEIGHBOUR, .params = kFirstThree, .answer_count = 5,
     .form = CoreForm::LengthManaged},
    {.function = "service_openobjectchannel", .members = kChannelMembers, .serve = serve_core,
     .request = fsmreq::SERVICE_OPENOBJECTCHANNEL, .params = kFirstSix, .fixed_waittime = true},
    {.function = "service_abbmacreadtagdata", .check = SessionUnlessLocal, .members = kTagMembers,
     .placeholders = kTagPlaceholders, .serve = serve_core, .request = fsmreq::SERVICE_ABBMACREADTAGDATA,
     .params = kSecondOnly, .answer_count = 8, .session_member = 0},
    {.function = "service_retrieveconfiguration", .check = SessionUnlessLocal, .members = kConfigurationMembers,
     .placeholders = kConfigurationPlaceholders, .serve = serve_core,
     .request = fsmreq::SERVICE_RETRIEVECONFIGURATION, .answer_count = 1, .session_member = 0},
    {.function = "service_login", .members = kLoginMembers, .serve = serve_core, .request = fsmreq::SERVICE_LOGIN,
     .params = kLoginParams},
    {.function = "service_retrievemessages", .check = SessionUnlessLocal, .members = kMessagesMembers,
     .placeholders = kMessagesPlaceholders, .serve = serve_core, .request = fsmreq::SERVICE_RETRIEVEMESSAGES,
     .params = kMessagesParams, .answer_count = 2, .session_member = 0},
    {.function = "service_quessaclimateeventgettimeschedule", .check = SessionUnlessLocal,
     .members = kGetScheduleMembers, .placeholders = kSchedulePlaceholder, .serve = serve_core,
     .request = fsmreq::SERVICE_QUESSACLIMATEEVENTGETTIMESCHEDULE, .params = kGetScheduleParams, .answer_count = 1,
     .form = CoreForm::LengthManaged, .session_member = 0, .session_from_local = true, .ns_texts = true,
     .stage_texts = &kGetScheduleTexts},
    {.function = "service_quessaclimateeventsettimeschedule", .check = SessionUnlessLocal,
     .members = kSetScheduleMembers, .serve = serve_core,
     .request = fsmreq::SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE, .params = kSetScheduleParams,
     .form = CoreForm::LengthManaged, .whole_param = 4, .session_member = 0, .session_from_local = true,
     .ns_texts = true},
    {.function = "service_quessasaigetusergrants", .check = SessionUnlessLocal, .members = kSaiMembers,
     .placeholders = kGrantsPlaceholder, .serve = serve_usergrants,
     .request = fsmreq::SERVICE_QUESSASAIGETUSERGRANTS, .params = kSecondOnly, .answer_count = 1,
     .session_member = 0, .session_from_local = true, .ns_texts = true, .stage_texts = &kGrantsTexts},
    {.function = "service_quessasaistopalarm", .check = SessionUnlessLocal, .members = kSaiMembers,
     .serve = serve_core, .request = fsmreq::SERVICE_QUESSASAISTOPALARM, .params = kSecondOnly,
     .session_member = 0, .session_from_local = true, .ns_texts = true},
    {.function = "service_quessarunproducttests", .serve = serve_core,
     .request = fsmreq::SERVICE_QUESSARUNPRODUCTTESTS, .fixed_waittime = true,
     .success_text = "QRPT-000"},
    {.function = "service_rundailyschedule", .members = kWaittimeOnly, .serve = serve_core,
     .request = fsmreq::SERVICE_RUNDAILYSCHEDULE, .ns_texts = true},
    {.function = "service_reloadalldailyschedule", .members = kWaittimeOnly, .serve = serve_core,
     .request = fsmreq::SERVICE_RELOADALLDAILYSCHEDULE, .ns_texts = true},
    {.function = "service_reloaddailyschedule", .members = kReloadScheduleMembers, .serve = serve_core,
     .request = fsmreq::SERVICE_RELOADDAILYSCHEDULE, .params = kFirstOnly, .ns_texts = true},
    {.function = "service_checklogged", .members = kCheckLoggedMembers, .serve = serve_checklogged,
     .request = fsmreq::SERVICE_CHECKLOGGED, .params = kCheckLoggedParams, .ns_texts = true},
    // The core serves neither name; the request goes out all the same, and
    // its answer is the result.
    {.function = "service_logindatareload", .members = kWaittimeOnly, .serve = serve_core,
     .request = kServedByNoHandler[0]},
    {.function = "service_reloadknxflatdata", .members = kWaittimeOnly, .serve = serve_core,
     .request = kServedByNoHandler[1]},
    // A swap or a flush writes the databases to flash, or stops the suite
    // while it does: the same caller check as the statements that change them.
    {.function = "service_swapondemand", .check = SessionUnlessLocal, .members = kSwapMembers,
     .serve = serve_swapondemand, .session_member = 0, .address_required = true},
    {.function = "service_uploadhvralfile", .check = SessionAlways, .members = kUploadMembers,
     .serve = serve_uploadhvralfile, .session_member = 0, .members_first = true},
    {.function = "service_databasesocketoperation", .check = SessionUnlessLocal, .members = kStatementMembers,
     .placeholders = kStatementPlaceholders, .serve = serve_databasesocketoperation, .session_member = 0},
    {.function = "service_multidatabasesocketoperation", .check = SessionUnlessLocal,
     .members = kMultiStatementMembers, .placeholders = kStatementPlaceholders,
     .serve = serve_multidatabasesocketoperation, .session_member = 0, .session_from_local = true},
    {.function = "service_flushondemand", .check = SessionUnlessLocal, .members = kFlushMembers,
     .serve = serve_flushondemand, .session_member = 0},
};

// The session test of the session kinds: false with the refusal's answer.
bool session_passes(const Operation& op, const std::vector<std::string>& in, Answer& refusal) {
    const bool local = op.check == CallerCheck::SessionUnlessLocal && check_localaddress(gclient_address) == 1;
    const std::string& session = in[static_cast<size_t>(op.session_member)];
    if ((!local || op.session_from_local) && session.empty()) {
        refusal = empty_member(op, op.session_member);
        return false;
    }
    if (local) return true;
    // No address at all (the program not started by a web server): the login
    // manager is never asked about an empty one, which it could take for the
    // box's own.
    if (gclient_address.empty()) {
        error("soapcallsutil->ns__%s: invalid or unauthorized source address '%s'", std::string(op.function).c_str(),
              gclient_address.c_str());
        refusal = failure(op, LGMG_NOT_ALLOWED, Stage::Caller);
        return false;
    }
    const int refused = make_validate_login_request(gclient_address, session);
    if (refused == 0) return true;
    error("soapcallsutil->ns__%s: invalid or unauthorized login (error code %d)", std::string(op.function).c_str(),
          refused);
    refusal = failure(op, refused, Stage::Caller);
    return false;
}

}  // namespace

std::span<const Operation> operations() { return kOperations; }

const Operation* find_operation(std::string_view function) {
    for (const Operation& op : kOperations)
        if (op.function == function) return &op;
    return nullptr;
}

std::vector<std::string> statusarray_batches(std::string_view list) {
    std::vector<std::string> batches;
    std::string batch;
    for (;;) {
        const size_t comma = list.find(',');
        const std::string_view id = list.substr(0, comma);
        if (!batch.empty() && batch.size() + id.size() > kBatchMax - 1) {
            batches.push_back(std::move(batch));
            batch.clear();
        }
        if (!batch.empty()) batch += ',';
        batch += id;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (!batch.empty()) batches.push_back(std::move(batch));
    return batches;
}

Answer run_operation(const Operation& op, const std::vector<std::string>& in) {
    // 1. The caller check (the local-only check waits for the member checks;
    // an operation with members_first has its session test after them).
    if (op.address_required && check_localaddress(gclient_address) < 0) {
        error("soapcallsutil->ns__%s: invalid or unauthorized source address '%s'", std::string(op.function).c_str(),
              gclient_address.c_str());
        return failure(op, LGMG_NOT_ALLOWED, Stage::Caller);
    }
    if (!op.members_first && (op.check == CallerCheck::SessionUnlessLocal || op.check == CallerCheck::SessionAlways)) {
        if (Answer refused; !session_passes(op, in, refused)) return refused;
    }
    // 2. The member checks, in order; the sessionid had its own above.
    for (size_t i = 0; i < op.members.size(); ++i) {
        if ((!op.members_first && static_cast<int>(i) == op.session_member) || !op.members[i].checked) continue;
        if (in[i].empty()) return empty_member(op, static_cast<int>(i));
    }
    if (op.members_first) {
        if (Answer refused; !session_passes(op, in, refused)) return refused;
    }
    if (op.check == CallerCheck::LocalOnly && check_localaddress(gclient_address) != 1) {
        error("soapcallsutil->ns__%s: invalid or unauthorized source address '%s'", std::string(op.function).c_str(),
              gclient_address.c_str());
        return failure(op, LGMG_NOT_ALLOWED, Stage::Caller);
    }
    // 3. and 4. The peer request and the answer.
    return op.serve(op, in);
}

}  // namespace hvraws
