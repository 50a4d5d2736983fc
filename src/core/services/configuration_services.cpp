#include "configuration_services.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "db_select.h"
#include "dbmanager_codec.h"
#include "dbsettings_core.h"
#include "exposeutil.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "launcher_child.h"
#include "sql_quote.h"
#include "logging.h"

namespace {

using Texts = std::vector<std::string>;

constexpr int kStepFailed = 25;
const Texts kNoUrl = {"Invalid-Url"};
// The clean-up request hides the exposed file this long after it was exposed.
constexpr time_t kExposedSeconds = 60;

// ---- SERVICE_RETRIEVECONFIGURATION ---------------------------------------------------------

struct ExposeStep {
    const char* announce;
    const char* failure_head;
    const char* completed;
    std::function<int()> launcher;
};

}  // namespace

int fsm_serviceretrieveconfiguration(int connection, int /*count*/, const fsmcodec::Slots& /*params*/) {
    // Made here, in the servant, so that the export step and the move step
    // (two children) work on the same folder, and removed here whatever the
    // steps left in it.
    const ExposeWorkdir workdir = ExposeWorkdir::make();
    const ExposeStep steps[] = {
        {"[hvrad] Exposing configuration file main flow, step 1/3: producing file to expose...",
         "FSMCoreFunctions->fsm_serviceretrieveconfiguration configuration step 1 file exposition failed",
         "[hvrad] Step 1 completed", [&workdir] { return produce_configuration_file(workdir); }},
        {"[hvrad] Exposing configuration file main flow, step 2/3: moving produced file to safe path...",
         "FSMCoreFunctions->fsm_serviceretrieveconfiguration configuration step 2 file exposition failed",
         "[hvrad] Step 2 completed", [&workdir] { return move_configuration_file(workdir); }},
        {"[hvrad] Exposing configuration file main flow, step 3/3: exposing file to web server's root...",
         "FSMCoreFunctions->fsm_serviceretrieveconfiguration configuration step 3 file exposition failed",
         "[hvrad] Step 3 completed", [] { return expose_configuration_file(); }},
    };
    for (const auto& step : steps) {
        verbose_info("%s", step.announce);
        switch (run_launcher_child(step.launcher, {step.failure_head, "shell command stopped", "child exit"})) {
            case LauncherRun::NotForked:
                // No reply: the client sees its connection closed.
                error("FSMCoreFunctions->fsm_serviceretrieveconfiguration fork failed with error '%s'",
                      strerror(errno));
                return 0;
            case LauncherRun::Failed: return fsmcore_response(connection, kStepFailed, kNoUrl);
            case LauncherRun::Succeeded: verbose_info("%s", step.completed); break;
        }
    }
    const int sent = fsmcore_response(connection, FSMC_SUCCESS, {kExposedConfigurationName});
    const std::vector<std::string> cleaner = {
        "SERVICE",   "RETRIEVECONFIGURATION",
        "100",       std::to_string(static_cast<long long>(time(nullptr) + kExposedSeconds)),
        "NO-VALUE",  "NO-CALLERID"};
    fsmcore_logged(fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::INSERTREQUEST, cleaner, nullptr, FSMCORE_WAITTIME),
                   "FSMCoreFunctions->fsm_serviceretrieveconfiguration error inserting cleaner request: cannot send "
                   "request '%s' onto fsmcommand socket. The return value is %d",
                   fsmreq::INSERTREQUEST.data());
    return sent;
}

void hide_exposed_configuration() {
    verbose_info("[hvrad] Hiding configuration file main flow, step 1/1: hide expose's file from web server's root...");
    switch (run_launcher_child(
        [] { return hide_configuration_file(); },
        {"FSMCoreFunctions->fsm_serviceretrieveconfiguration configuration step 3 file exposition failed",
         "shell command stopped", "child exit"})) {
        case LauncherRun::NotForked:
            error("FSMCoreFunctions->fsm_serviceretrieveconfiguration fork failed with error '%s'", strerror(errno));
            break;
        case LauncherRun::Failed: break;
        case LauncherRun::Succeeded: verbose_info("[hvrad] Step 1 completed"); break;
    }
}

// ---- SERVICE_LOGIN and SERVICE_CHECKLOGGED ----------------------------------------------------

namespace {

// A statement is never cut to fit the query path: a request whose texts make
// it too long is refused like a wrong request.
bool fits_query_path(const std::string& query) { return query.size() <= dbmcodec::kQueryLimit; }

// `text` matched only as itself inside a LIKE pattern with ESCAPE '\'.
std::string like_literal_part(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int fsm_servicelogin(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string user = params[0].str();
    verbose_info("[hvrad] Checking login grant...");
    info("[hvrad] Checking login grant for user '%s'", user.c_str());
    // Only a USER object logs in: any other object with a name and an MSP
    // (a browser's MSP is its address) would otherwise grant a login. The
    // password is not read back: the rows only tell that the user exists.
    const std::string query = "SELECT O.ID, O.NAME, O.TYPE FROM HVRAD_OBJECT O WHERE O.TYPE = 'USER' AND O.NAME = " +
                              sql_text_literal(user) + " AND O.MSP = " + sql_text_literal(params[1].view()) + ";";
    if (!fits_query_path(query)) {
        error("FSMCoreFunctions->fsm_servicelogin error: User or Pass too long to be checked");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    queryrows rows;
    switch (select_rows_logged(
        query, 3, rows,
        {error_line("FSMCoreFunctions->fsm_servicelogin error: make_DBManager_local_query failed retrieving users"),
         verbose_info_line("[hvrad] No user/pass matching with inputed ones"),
         error_line("FSMCoreFunctions->fsm_servicelogin error: dbmanager_parse_query_rows failed")},
        DataRow::Needed)) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return 0;  // no reply: the client sees its connection closed
        case SelectOutcome::NoRows: return fsmcore_response(connection, FSMC_NOT_FOUND);
        case SelectOutcome::Rows: break;
    }
    return fsmcore_response(connection, FSMC_SUCCESS);
}

namespace {

enum class Found { Yes, No, Failed };

Found any_row(const std::string& query) {
    queryrows rows;
    const SelectLine failed =
        error_line("FSMCoreFunctions->fsm_checklogged error: make_DBManager_local_query failed for logged users");
    switch (select_rows_logged(query, 1, rows, {failed, {}, failed}, DataRow::Needed)) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return Found::Failed;
        case SelectOutcome::NoRows: return Found::No;
        case SelectOutcome::Rows: break;
    }
    return Found::Yes;
}

}  // namespace

int fsm_checklogged(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string user = params[0].str();
    const std::string address = params[2].str();
    verbose_info("[hvrad] checking if user '%s' is logged...", user.c_str());
    info("[hvrad] checking if user '%s' is logged...", user.c_str());

    const std::string session =
        "SELECT U.NAME FROM HVRAD_OBJECT U, HVRAD_OBJECT_RELATION R, HVRAD_OBJECT B WHERE U.TYPE = 'USER' AND "
        "U.NAME = " + sql_text_literal(user) +
        " AND R.PARENTOBJ_ID = U.ID AND R.RELATION_WEB_TIPOLOGY = 'USER_RELATION' AND R.ACTION_VALUE = " +
        sql_text_literal(params[1].view()) +
        " AND B.ID = R.CHILDOBJ_ID AND B.TYPE = 'CLIENTBROWSER' AND B.MSP = " + sql_text_literal(address) + ";";
    // The whole address: an entry "trusted_ip=" and the address, ended by
    // the next entry's "|" or by the end of the text, so that a trusted
    // 10.0.0.50 does not let 10.0.0.5 in; "%" and "_" match only themselves.
    const std::string entry = "%trusted_ip=" + like_literal_part(address);
    const std::string trusted = "SELECT U.NAME FROM HVRAD_OBJECT U WHERE U.TYPE = 'USER' AND U.NAME = " +
                                sql_text_literal(user) + " AND ( U.OPTIONALP LIKE " + sql_text_literal(entry) +
                                " ESCAPE '\\' OR U.OPTIONALP LIKE " + sql_text_literal(entry + "|%") +
                                " ESCAPE '\\' );";
    if (!fits_query_path(session) || !fits_query_path(trusted)) {
        error("FSMCoreFunctions->fsm_checklogged error: Username, SessionID or Address too long to be checked");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    for (const std::string* query : {&session, &trusted}) {
        switch (any_row(*query)) {
            case Found::Yes: return fsmcore_response(connection, FSMC_SUCCESS);
            case Found::Failed: return fsmcore_response(connection, FSMC_DATABASE_FAILED);
            case Found::No: break;
        }
    }
    verbose_info("[hvrad] No logged users found");
    return fsmcore_response(connection, FSMC_NOT_FOUND);
}

int fsm_serviceretrievemessages(int connection, int /*count*/, const fsmcodec::Slots& /*params*/) {
    info("Unimplemented");
    return fsmcore_response(connection, FSMC_SUCCESS);
}
