// The inline object-model writes as one table and one handler. Each row is
// the request as the protocol names it, what its parameters are, the line
// it logs and the statement(s) it posts; the handler below does the rest.
//
// Statement templates, expanded per request:
//   {tN}  parameter N as an SQL string literal (quotes doubled)
//   {mN}  parameter N as a literal, keeping quotes that arrive already
//         doubled (log messages come escaped from most senders, not all)
//   {nN}  parameter N as a number by the leading-digits rule ("12ab" is 12,
//         "NO-VALUE" is 0: the blocking requests send that for "no object")
//   {iN}  parameter N as the Id that names the row: a whole number, else
//         the request is refused (12) instead of writing to row 0
//   {swapper_table}  the swapper's settings table (a setting, not a value)
// Progress lines: {N} is parameter N as received.
#include "inline_updates.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbmanager_clients.h"
#include "fsmcore_codes.h"
#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "sql_quote.h"
#include "textconv.h"
#include "utility.h"

namespace {

// A second statement is posted only when the first was.
struct InlineUpdate {
    std::string_view request;
    std::string_view handler;
    int count;
    std::string_view needed;  // for the wrong-count line
    std::string_view progress;
    std::string_view statement;
    std::string_view second_statement = {};
    // When parameter `slot` is exactly `word`, `statement` is replaced by this one.
    struct {
        int slot = -1;
        std::string_view word;
        std::string_view statement;
    } unless = {};
    std::string_view syslog_line = {};  // system log only
    std::string_view opening = {};      // console, before the work
    std::string_view closing = {};      // console, after the post
};

constexpr std::string_view kSetValue = "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = {t1} WHERE ID = {i0};";

// clang-format off
const InlineUpdate kInlineUpdates[] = {
    // ---- Object values and states ----
    {fsmreq::UPDATEEIBGROUPOBJECTSTATUS, "fsm_updateeibgroupobjectstatus", 2, "Id, CurrentValue are needed",
     "[hvrad] Updating Halvora object (EIBGROUP) status: Id->'{0}', CurrentValue->'{1}'", kSetValue},
    // The groups that listen to the object take the value too, except the
    // group whose telegram caused it; the relation lookup is a sub-select so
    // that the database applies the whole change at once.
    {fsmreq::UPDATEEIBOBJECTSTATUS, "fsm_updateeibobjectobjectstatus", 3, "Id, CurrentValue, ChildId are needed",
     "[hvrad] Updating Halvora object (EIBOBJECT) status: Id->'{0}', CurrentValue->'{1}', ChildId->'{2}'", kSetValue,
     "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = {t1} WHERE TYPE = 'EIBGROUP' COLLATE NOCASE AND ID <> {n2} AND ID IN "
     "(SELECT R.CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION R WHERE R.PARENTOBJ_ID = {i0} AND R.ACCESS_MODE = 'READ-WRITE');"},
    {fsmreq::UPDATELOGICCONDITIONOBJECTVALUE, "fsm_updatelogicconditionobjectvalue", 2, "Id, CurrentValue are needed",
     "[hvrad] Updating Halvora object (LOGICCONDITION) value: Id->'{0}', CurrentValue->'{1}'", kSetValue},
    {fsmreq::UPDATELOGICOBJECTVALUE, "fsm_updatelogicobjectvalue", 2, "Id, CurrentValue are needed",
     "[hvrad] Updating Halvora object (LOGIC) value: Id->'{0}', CurrentValue->'{1}'", kSetValue},
    {fsmreq::UPDATECLOCKOBJECTSTATUS, "fsm_updateclockobjectstatus", 2, "Id, CurrentValue are needed",
     "[hvrad] Updating Halvora object (CLOCK) status: Id->'{0}', CurrentValue->'{1}'", kSetValue},
    {fsmreq::UPDATETIMESETOBJECTSTATUS, "fsm_updatetimesetobjectstatus", 2, "Id, CurrentValue are needed",
     "[hvrad] Updating Halvora object (TIMESET) status: Id->'{0}', CurrentValue->'{1}'", kSetValue},
    {fsmreq::UPDATESCENARIOOBJECTSTATUS, "fsm_updatescenarioobjectstatus", 2, "Id, CurrentStatus are needed",
     "[hvrad] Updating Halvora object (SCENARIO) status: Id->'{0}', CurrentStatus->'{1}'",
     "UPDATE HVRAD_OBJECT SET STATUS_ID = {n1} WHERE ID = {i0};"},
    {fsmreq::UPDATETECNOALARMCENTRALSTATUS, "fsm_updatetecnoalarmcentralstatus", 2, "Id, Value are needed",
     "[hvrad] Updating Halvora object (TECNOALARM CENTRAL) status: Id->'{0}', Value->'{1}'", kSetValue},
    {fsmreq::UPDABENTELCENTRALSTATUS, "fsm_updatebentelcentralstatus", 2, "Id, Value are needed",
     "[hvrad] Updating Halvora object (BENTEL CENTRAL) status: Id->'{0}', Value->'{1}'", kSetValue},
    {fsmreq::UPDATEABBMACREADERSTATUS, "fsm_updateabbmacreaderobjectstatus", 3, "Id, Value, Validation are needed",
     "[hvrad] Updating Halvora object (ABB_MACREADER) status: Id->'{0}', Value->'{1}', Validation->'{2}'",
     "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = {t1}, STATUS_ID = {n2} WHERE ID = {i0};"},
    {fsmreq::UPDATEINTEGRATORSTATUS, "fsm_updateintegratorobjectstatus", 4, "Id, Value, t_Minus, f(t) are needed",
     "[hvrad] Updating Halvora object (INTEGRATOR) status: Id->'{0}', Value->'{1}', t_Minus->'{2}', f(t)->'{3}'",
     "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = {t1}, MIN_VALUE = {t2}, MSP = {t3} WHERE ID = {i0};", {},
     {3, "NO-CHANGE", "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = {t1}, MIN_VALUE = {t2} WHERE ID = {i0};"}},
    {fsmreq::UPDATEADDERSTATUS, "fsm_updateadderobjectstatus", 2, "Id, Value are needed",
     "[hvrad] Updating Halvora object (ADDER) status: Id->'{0}', Value->'{1}'", kSetValue},
    {fsmreq::UPDATETRACKFLAGONREAD, "fsm_updatetrackflagfromonread", 2, "Id, Flag are needed",
     "[hvrad] Updating Halvora object track flag on read: Id->'{0}', Flag->'{1}'",
     "UPDATE HVRAD_OBJECT SET TRACK_FLAG = {n1} WHERE ID = {i0};"},
    {fsmreq::RESETTRACKFLAGONREAD, "fsm_resettrackflagfromonread", 2, "Id, Flag are needed",
     "[hvrad] Resetting Halvora object track flag on read: Id->'{0}', Flag->'{1}'",
     "UPDATE HVRAD_OBJECT SET TRACK_FLAG = {n1} WHERE ID = {i0};"},
    {fsmreq::UPDATECOMBINATORIALMATHOBJECTVALUE, "fsm_updatecombinatorialmathobjectvalue", 2, "Id, Value are needed",
     "[hvrad] Updating Halvora object (COMBINATORIALMATH) value: Id->'{0}', Value->'{1}'", kSetValue},
    {fsmreq::RESETCOMBINATORIALMATHOBJECTVALUE, "fsm_resetcombinatorialmathobjectvalue", 1, "Id is needed",
     "[hvrad] Resetting Halvora object (COMBINATORIALMATH) value: Id->'{0}'",
     "UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '0' WHERE ID = {i0};"},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTVALUE, "fsm_updatecustomscriptobjectvalue", 2, "Id, Value are needed",
     "[hvrad] Updating Halvora object (CSCMD) value: Id->'{0}', Value->'{1}'", kSetValue},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTSTATUSID, "fsm_updatecustomscriptobjectstatusid", 2, "Id, StatusID are needed",
     "[hvrad] Updating Halvora object (CSCMD) status id: Id->'{0}', StatusID->'{1}'",
     "UPDATE HVRAD_OBJECT SET STATUS_ID = {t1} WHERE ID = {i0};"},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTPROCESSID, "fsm_updatecustomscriptobjectprocessid", 2, "Id, ProcessID are needed",
     "[hvrad] Updating Halvora object (CSCMD) process id: Id->'{0}', ProcessID->'{1}'",
     "UPDATE HVRAD_OBJECT SET VALUES_TYPE = {t1} WHERE ID = {i0};"},
    {fsmreq::UPDATECUSTOMSCRIPTOBJECTPORT, "fsm_updatecustomscriptobjectport", 2, "Id, Port are needed",
     "[hvrad] Updating Halvora object (CSCMD) port: Id->'{0}', Port->'{1}'",
     "UPDATE HVRAD_OBJECT SET MIN_VALUE = {t1} WHERE ID = {i0};"},

    // ---- Pending requests and responses ----
    {fsmreq::INSERTREQUEST, "fsm_insertrequest", 6,
     "ObjectId, Type, Status, ExpireTime, PendingClient, CallerId are needed",
     "[hvrad] Inserting Halvora request: ObjectId->'{0}', Type->'{1}', Status->'{2}', ExpireTime->'{3}', "
     "PendingClient->'{4}', CallerId->'{5}'",
     "INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, PARAMETERS, "
     "OPTIONAL, CALLER_ID) VALUES ({n0}, {t1}, {n2}, {n3}, {n4}, 0, NULL, NULL, {t5});"},
    {fsmreq::INSERTRESPONSE, "fsm_insertresponse", 4, "RequestId, ObjectId, Type, Status are needed",
     "[hvrad] Inserting Halvora response: RequestId->'{0}', ObjectId->'{1}', Type->'{2}', Status->'{3}'",
     "INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, "
     "OPTIONAL) VALUES ({n0}, {n1}, {t2}, {n3}, 1, 0, NULL, NULL);"},
    // The payload of an answer may be a device's reply to a code: not logged.
    {fsmreq::INSERTRESPONSEHAVINGPARAMETERS, "fsm_insertresponsehavingparameters", 6,
     "RequestId, ObjectId, Type, Status, ParametersNumber, Parameters are needed",
     "[hvrad] Inserting Halvora response: RequestId->'{0}', ObjectId->'{1}', Type->'{2}', Status->'{3}', "
     "ParametersNumber->'{4}', Parameters->Not-printed",
     "INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, "
     "OPTIONAL) VALUES ({n0}, {n1}, {t2}, {n3}, 1, {n4}, {t5}, NULL);"},
    {fsmreq::INSERTBROWSERRESPONSE, "fsm_insertbrowserresponse", 6,
     "RequestId, ObjectId, Type, Status, Url, CallerId are needed",
     "[hvrad] Inserting Halvora browser response: RequestId->'{0}', ObjectId->'{1}', Type->'{2}', Status->'{3}', "
     "Url->'{4}', CallerId->'{5}'",
     "INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, "
     "OPTIONAL, CALLER_ID) VALUES ({n0}, {n1}, {t2}, {n3}, 1, 1, {t4}, NULL, {t5});"},
    {fsmreq::UPDATEREQUESTSTATUS, "fsm_updaterequeststatus", 2, "Id, Status_Id are needed",
     "[hvrad] Updating Halvora request status: Id->'{0}', Status_Id->'{1}'",
     "UPDATE HVRAD_REQUEST SET STATUS_ID = {n1} WHERE ID = {i0};"},
    {fsmreq::DELETEREQUESTRESPONSE, "fsm_deleterequestresponse", 2, "Request_Id, Response_Id are needed",
     "[hvrad] Deleting Halvora request and response: Request_Id->'{0}', Response_Id->'{1}'",
     "DELETE FROM HVRAD_RESPONSE WHERE ID = {i1};", "DELETE FROM HVRAD_REQUEST WHERE ID = {i0};"},
    {fsmreq::DELETEPENDINGREQUESTS, "fsm_deletependingrequests", 1, "CallerId is needed",
     "[hvrad] Deleting pending Halvora requests: CallerId->'{0}'",
     "DELETE FROM HVRAD_REQUEST WHERE CALLER_ID = {t0};"},
    {fsmreq::DELETERUNNINGPENDINGREQUESTS, "fsm_deleterunningpendingrequests", 2, "CallerId, ObjectId are needed",
     "[hvrad] Deleting running pending Halvora requests: CallerId->'{0}', ObjectId->'{1}'",
     "DELETE FROM HVRAD_REQUEST WHERE CALLER_ID = {t0} AND OBJECT_ID = {n1};"},
    {fsmreq::DELETEPENDINGRESPONSES, "fsm_deletependingresponses", 1, "CallerId is needed",
     "[hvrad] Deleting pending Halvora responses: CallerId->'{0}'",
     "DELETE FROM HVRAD_RESPONSE WHERE CALLER_ID = {t0};"},
    {fsmreq::DELETEEXPIREDREQUESTS, "fsm_deleteexpiredrequests", 1, "CallerId is needed",
     "[hvrad] Deleting expired Halvora requests: CallerId->'{0}'",
     "DELETE FROM HVRAD_REQUEST WHERE CALLER_ID = {t0} AND STATUS_ID = 101;"},

    // ---- Log entries ----
    {fsmreq::INSERTLOGMESSAGE, "fsm_insertlogmessage", 7,
     "Type, Level, Message, TimeStamp, Poster, Poster_Type, Arguments are needed",
     "[hvrad] Inserting log message: Type->'{0}', Level->'{1}', Message->Not-printed, TimeStamp->'{3}', "
     "Poster->'{4}', Poster_Type->'{5}'",
     "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS) VALUES ({t0}, {t1}, "
     "{m2}, {t3}, {t4}, {t5}, {t6})",
     {}, {}, {}, "---- insert log message start", "---- insert log message end"},
    {fsmreq::INSERTTECNOALARMLOGRECORD, "fsm_inserttecnoalarmlogrecord", 6,
     "Type, Level, Message, TimeStamp, Poster, Poster_Type are needed",
     "[hvrad] Inserting Tecnoalarm log record: Type->'{0}', Level->'{1}', Message->Not-printed, TimeStamp->'{3}', "
     "Poster->'{4}', Poster_Type->'{5}'",
     "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE) VALUES ({t0}, {t1}, {t2}, "
     "{n3}, {t4}, {t5});"},
    // The table's row order is the order of insertion: the first rows are the oldest.
    {fsmreq::DELETELOGFORCED, "fsm_deletelogforced", 1, "one parameter (not used) is needed",
     "[hvrad] Deleting old 5000 LOG records",
     "DELETE FROM HVRA_LOG WHERE ID IN (SELECT ID FROM HVRA_LOG WHERE 1 LIMIT 0,5000)", {}, {},
     "Deleting old 5000 LOG records"},

    // ---- Process and swapper state ----
    {fsmreq::UPDATEPROCESSSTATUS, "fsm_updateprocessstatus", 2, "Name, TimeStamp are needed",
     "[hvrad] Updating process status: Name->'{0}', TimeStamp->'{1}'",
     "UPDATE HVRAD_PROCESS_CONFIGURATION SET PROCESS_LASTKEEPALIVETIMESTAMP = {t1} WHERE PROCESS_NAME = {t0};"},
    {fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, "fsm_updatesqliteswapperperiodigflag", 0, "no parameters are needed",
     "[hvrad] Setting SQLite swapper periodic swap flag",
     "UPDATE {swapper_table} SET VALUE = '1' WHERE NAME = 'HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG';"},
    {fsmreq::RESETSQLITESWAPPERPERIODICFLAG, "fsm_resetsqliteswapperperiodigflag", 0, "no parameters are needed",
     "[hvrad] Resetting SQLite swapper periodic swap flag",
     "UPDATE {swapper_table} SET VALUE = '0' WHERE NAME = 'HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG';"},
};
// clang-format on

const InlineUpdate& row_of(std::string_view request) {
    for (const auto& row : kInlineUpdates)
        if (row.request == request) return row;
    // Every wrapper below names a row of the table; reaching here is a
    // programming error, caught by the first request of that name.
    critic("FSMCoreFunctions->inline update without a row for '%.*s'", static_cast<int>(request.size()),
           request.data());
    abort();
}

// ---- Templates ------------------------------------------------------------------------

// Replaces every {token} of `text` by what `resolve` gives for it; none as
// soon as `resolve` refuses one.
std::optional<std::string> expand(std::string_view text,
                                  const std::function<std::optional<std::string>(std::string_view)>& resolve) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const auto value = resolve(text.substr(open + 1, close - open - 1));
        if (!value) return std::nullopt;
        out += *value;
        at = close + 1;
    }
    return out;
}

int slot_index(std::string_view digits) {
    int index = 0;
    for (const char c : digits) index = index * 10 + (c - '0');
    return index;
}

// A log message keeps a quote pair that its sender already doubled and
// doubles a lone quote, so an escaped and an unescaped message are both
// stored as the sender meant them.
std::string message_literal(std::string_view message) {
    std::string out = "'";
    for (size_t i = 0; i < message.size(); ++i) {
        out += message[i];
        if (message[i] != '\'') continue;
        out += '\'';
        if (i + 1 < message.size() && message[i + 1] == '\'') ++i;
    }
    return out + "'";
}

struct Refusal {
    int slot = -1;
};

std::optional<std::string> compose(std::string_view tmpl, const fsmcodec::Slots& params, Refusal& refusal) {
    return expand(tmpl, [&](std::string_view token) -> std::optional<std::string> {
        if (token == "swapper_table") return ghvra_sqliteswapperconf_table;
        const int slot = slot_index(token.substr(1));
        const std::string_view value = params[static_cast<size_t>(slot)].view();
        switch (token[0]) {
            case 't': return sql_text_literal(value);
            case 'm': return message_literal(value);
            case 'n': return std::to_string(strtol(std::string(value).c_str(), nullptr, 10));
            case 'i': {
                long id = 0;
                if (!value.empty() && strtol_whole(std::string(value).c_str(), 10, id) == 0) return std::to_string(id);
                refusal.slot = slot;
                return std::nullopt;
            }
            default: return std::nullopt;
        }
    });
}

std::string progress_line(std::string_view tmpl, const fsmcodec::Slots& params) {
    return expand(tmpl, [&](std::string_view token) -> std::optional<std::string> {
               return std::string(params[static_cast<size_t>(slot_index(token))].view());
           }).value_or(std::string());
}

int reply(int connection, int code) { return fsmcore_response(connection, code); }

// ---- The handler ------------------------------------------------------------------------

int run_inline_update(std::string_view request, int connection, int count, const fsmcodec::Slots& params,
                      int nonquery_fifo) {
    const InlineUpdate& row = row_of(request);
    const char* handler = row.handler.data();
    if (count != row.count) {
        error("FSMCoreFunctions->%s error too few or too much parameters, %s", handler, row.needed.data());
        return reply(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    if (!row.opening.empty()) verbose_info("%s", row.opening.data());
    verbose_info("%s", progress_line(row.progress, params).c_str());
    if (!row.syslog_line.empty()) logged_info("%s", row.syslog_line.data());

    std::string_view first = row.statement;
    if (row.unless.slot >= 0 && params[static_cast<size_t>(row.unless.slot)].view() == row.unless.word)
        first = row.unless.statement;

    // Both statements are composed and measured before either is posted, so a
    // refusal never leaves half of a change behind.
    std::vector<std::string> statements;
    for (const std::string_view tmpl : {first, row.second_statement}) {
        if (tmpl.empty()) continue;
        Refusal refusal;
        auto text = compose(tmpl, params, refusal);
        if (!text) {
            error("FSMCoreFunctions->%s error: parameter %d '%s' is not a valid Id", handler, refusal.slot + 1,
                  params[static_cast<size_t>(refusal.slot)].c_str());
            return reply(connection, FSMC_INVALID_VALUE);
        }
        *text += '\n';
        // The statement is not cut to fit the FIFO's one write: a value that
        // would make it longer is refused as the parameter error it is.
        if (const size_t size = dbmcodec::fifo_safe_statement(*text).size(); size > dbmcodec::kNonQueryLimit) {
            error("FSMCoreFunctions->%s error: statement of %zu characters is longer than %zu, values refused", handler,
                  size, dbmcodec::kNonQueryLimit);
            return reply(connection, FSMC_INVALID_VALUE);
        }
        statements.push_back(std::move(*text));
    }

    for (size_t i = 0; i < statements.size(); ++i) {
        if (i > 0) usleep(10);
        if (dbmanager_post_nonquery(nonquery_fifo, statements[i]) < 0) {
            error("FSMCoreFunctions->%s error: dbmanager_post_nonquery failed", handler);
            return reply(connection, FSMC_DATABASE_FAILED);
        }
    }
    if (!row.closing.empty()) verbose_info("%s", row.closing.data());
    return reply(connection, FSMC_SUCCESS);
}

// ---- RESUMEPROCESS ------------------------------------------------------------------------

// The parent pid of `pid` from /proc, or -1.
pid_t parent_of(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The command name may hold blanks and parentheses: the fields after it
    // start behind its last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    long ppid = -1;
    if (sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return -1;
    return static_cast<pid_t>(ppid);
}

enum class Waiting { Yes, No, Unknown };

// Whether a row of HVRAD_REQUEST still names `pid` as the servant that waits
// for it (pending, or just marked answered or expired by the one resuming it).
Waiting request_names(long pid) {
    std::unique_ptr<queryresults> results;
    const std::string query = "SELECT R.ID FROM HVRAD_REQUEST R WHERE R.SERVANT_PID = " + std::to_string(pid) + ";";
    if (make_DBManager_local_query(query, results) != 0 || !results) return Waiting::Unknown;
    if (strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0) return Waiting::Unknown;
    return results->TotalRows >= 2 ? Waiting::Yes : Waiting::No;
}

}  // namespace

int fsm_resumeprocess(int connection, int count, const fsmcodec::Slots& params) {
    if (count != 1) {
        error("FSMCoreFunctions->fsm_resumeprocess error too few or too much parameters, Pid is needed");
        return reply(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    const char* text = params[0].c_str();
    verbose_info("[hvrad] Resuming process: Pid->'%s'", text);
    // 0 and negative numbers would signal whole process groups.
    long pid = 0;
    if (*text == '\0' || strtol_whole(text, 10, pid) != 0 || pid <= 0 || pid > INT_MAX) {
        error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: not a valid process id", text);
        return reply(connection, FSMC_INVALID_VALUE);
    }
    // Only a servant of this core that a waiting request names: a pid taken
    // from a request or a stale row may since belong to any other process.
    if (parent_of(pid) != getpid()) {
        error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: not a servant of this core, "
              "not resumed",
              text);
        return reply(connection, FSMC_RESUME_FAILED);
    }
    switch (request_names(pid)) {
        case Waiting::Unknown:
            error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: make_DBManager_local_query "
                  "failed for the requests waiting on it",
                  text);
            return reply(connection, FSMC_DATABASE_FAILED);
        case Waiting::No:
            error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: no request waits on this "
                  "servant, not resumed",
                  text);
            return reply(connection, FSMC_RESUME_FAILED);
        case Waiting::Yes: break;
    }
    if (kill(static_cast<pid_t>(pid), SIGCONT) != 0) {
        error("FSMCoreFunctions->fsm_resumeprocess error  processing object pid %s: kill failed with error '%s'", text,
              strerror(errno));
        return reply(connection, FSMC_RESUME_FAILED);
    }
    return reply(connection, FSMC_SUCCESS);
}

// ---- The named handlers: thin entries into the one handler ------------------------------

#define HVRA_INLINE_UPDATE(handler, request)                                                            \
    int handler(int connection, int count, const fsmcodec::Slots& params, int nonquery_fifo) {           \
        return run_inline_update(fsmreq::request, connection, count, params, nonquery_fifo);              \
    }

HVRA_INLINE_UPDATE(fsm_updateeibgroupobjectstatus, UPDATEEIBGROUPOBJECTSTATUS)
HVRA_INLINE_UPDATE(fsm_updateeibobjectobjectstatus, UPDATEEIBOBJECTSTATUS)
HVRA_INLINE_UPDATE(fsm_updatelogicconditionobjectvalue, UPDATELOGICCONDITIONOBJECTVALUE)
HVRA_INLINE_UPDATE(fsm_updatelogicobjectvalue, UPDATELOGICOBJECTVALUE)
HVRA_INLINE_UPDATE(fsm_updateclockobjectstatus, UPDATECLOCKOBJECTSTATUS)
HVRA_INLINE_UPDATE(fsm_updatetimesetobjectstatus, UPDATETIMESETOBJECTSTATUS)
HVRA_INLINE_UPDATE(fsm_updatescenarioobjectstatus, UPDATESCENARIOOBJECTSTATUS)
HVRA_INLINE_UPDATE(fsm_updatetecnoalarmcentralstatus, UPDATETECNOALARMCENTRALSTATUS)
HVRA_INLINE_UPDATE(fsm_updatebentelcentralstatus, UPDABENTELCENTRALSTATUS)
HVRA_INLINE_UPDATE(fsm_updateabbmacreaderobjectstatus, UPDATEABBMACREADERSTATUS)
HVRA_INLINE_UPDATE(fsm_updateintegratorobjectstatus, UPDATEINTEGRATORSTATUS)
HVRA_INLINE_UPDATE(fsm_updateadderobjectstatus, UPDATEADDERSTATUS)
HVRA_INLINE_UPDATE(fsm_updatetrackflagfromonread, UPDATETRACKFLAGONREAD)
HVRA_INLINE_UPDATE(fsm_resettrackflagfromonread, RESETTRACKFLAGONREAD)
HVRA_INLINE_UPDATE(fsm_updatecombinatorialmathobjectvalue, UPDATECOMBINATORIALMATHOBJECTVALUE)
HVRA_INLINE_UPDATE(fsm_resetcombinatorialmathobjectvalue, RESETCOMBINATORIALMATHOBJECTVALUE)
HVRA_INLINE_UPDATE(fsm_updatecustomscriptobjectvalue, UPDATECUSTOMSCRIPTOBJECTVALUE)
HVRA_INLINE_UPDATE(fsm_updatecustomscriptobjectstatusid, UPDATECUSTOMSCRIPTOBJECTSTATUSID)
HVRA_INLINE_UPDATE(fsm_updatecustomscriptobjectprocessid, UPDATECUSTOMSCRIPTOBJECTPROCESSID)
HVRA_INLINE_UPDATE(fsm_updatecustomscriptobjectport, UPDATECUSTOMSCRIPTOBJECTPORT)
HVRA_INLINE_UPDATE(fsm_insertrequest, INSERTREQUEST)
HVRA_INLINE_UPDATE(fsm_insertresponse, INSERTRESPONSE)
HVRA_INLINE_UPDATE(fsm_insertresponsehavingparameters, INSERTRESPONSEHAVINGPARAMETERS)
HVRA_INLINE_UPDATE(fsm_insertbrowserresponse, INSERTBROWSERRESPONSE)
HVRA_INLINE_UPDATE(fsm_updaterequeststatus, UPDATEREQUESTSTATUS)
HVRA_INLINE_UPDATE(fsm_deleterequestresponse, DELETEREQUESTRESPONSE)
HVRA_INLINE_UPDATE(fsm_deletependingrequests, DELETEPENDINGREQUESTS)
HVRA_INLINE_UPDATE(fsm_deleterunningpendingrequests, DELETERUNNINGPENDINGREQUESTS)
HVRA_INLINE_UPDATE(fsm_deletependingresponses, DELETEPENDINGRESPONSES)
HVRA_INLINE_UPDATE(fsm_deleteexpiredrequests, DELETEEXPIREDREQUESTS)
HVRA_INLINE_UPDATE(fsm_insertlogmessage, INSERTLOGMESSAGE)
HVRA_INLINE_UPDATE(fsm_inserttecnoalarmlogrecord, INSERTTECNOALARMLOGRECORD)
HVRA_INLINE_UPDATE(fsm_deletelogforced, DELETELOGFORCED)
HVRA_INLINE_UPDATE(fsm_updateprocessstatus, UPDATEPROCESSSTATUS)
HVRA_INLINE_UPDATE(fsm_updatesqliteswapperperiodigflag, UPDATESQLITESWAPPERPERIODICFLAG)
HVRA_INLINE_UPDATE(fsm_resetsqliteswapperperiodigflag, RESETSQLITESWAPPERPERIODICFLAG)

#undef HVRA_INLINE_UPDATE
