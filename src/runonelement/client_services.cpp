// The VoIP call and the user redirect (see client_services.h).
#include "client_services.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "child_process.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "launcher_child.h"
#include "object_loading.h"
#include "logging.h"

// ---- VoIP call --------------------------------------------------------------------------------

namespace {

constexpr int kVoipForkFailed = 22;
constexpr int kVoipScriptFailed = 25;

bool missing(const std::string& value) { return strcasecmp(value.c_str(), "NO-VALUE") == 0; }

}  // namespace

int fsm_startvoipcall(int connection, int count, const fsmcodec::Slots& params) {
    if (const auto refused =
            fsmcore_refuse_count(connection, count, 2, "FSMCoreFunctions->fsm_startvoipcall",
                                 ", CallSource, CallDestination are needed"))
        return *refused;
    const std::string source = params[0].str();
    const std::string destination = params[1].str();
    if (missing(source)) {
        error("FSMCoreFunctions->fsm_startvoipcall error: CallSource parameter is missing");
        return fsmcore_response(connection, FSMC_INVALID_VALUE);
    }
    if (missing(destination)) {
        error("FSMCoreFunctions->fsm_startvoipcall error: CallDestination parameter is missing");
        return fsmcore_response(connection, FSMC_INVALID_VALUE);
    }
    info("[hvrad] Starting VOIP call from '%s' to '%s'", source.c_str(), destination.c_str());
    // The numbers go to the script as arguments of their own: no shell reads them.
    const std::vector<std::string> argv = {program_base_name(kVoipInterpreter), "-q", kVoipScript, "-op",
                                           "calloriginate", "-c", source, "-e", destination};
    const LauncherRun run = run_launcher_child(
        [&argv] {
            info("FSMCoreFunctions->fsm_startvoipcall calling script '%s %s %s %s %s %s %s %s %s'", kVoipInterpreter,
                 argv[1].c_str(), argv[2].c_str(), argv[3].c_str(), argv[4].c_str(), argv[5].c_str(),
                 argv[6].c_str(), argv[7].c_str(), argv[8].c_str());
            const int err = exec_in_place(kVoipInterpreter, argv);
            error("FSMCoreFunctions->fsm_startvoipcall execl failed for %s with error '%s'", kVoipInterpreter,
                  strerror(err));
            return 1;
        },
        {"FSMCoreFunctions->fsm_startvoipcall start VOIP call failed", "source address script command stopped",
         "script command exit"});
    switch (run) {
        case LauncherRun::NotForked:
            error("FSMCoreFunctions->fsm_startvoipcall fork failed for cp with error '%s'", strerror(errno));
            return fsmcore_response(connection, kVoipForkFailed);
        case LauncherRun::Failed: return fsmcore_response(connection, kVoipScriptFailed);
        case LauncherRun::Succeeded: break;
    }
    verbose_info("[hvrad] start VOIP call request sent successfully");
    return fsmcore_response(connection, FSMC_SUCCESS);
}

// ---- User redirect ------------------------------------------------------------------------------

int fsm_userredirect(int connection, int count, const fsmcodec::Slots& params) {
    if (const auto refused =
            fsmcore_refuse_count(connection, count, 6, "FSMCoreFunctions->fsm_userredirect",
                                 ": ObjectId, Operation, Payload, Optionals, HashCode, CallSource are needed"))
        return *refused;
    const std::string user_text = params[0].str();
    verbose_info("[hvrad] redirecting user with id '%s'...", user_text.c_str());
    info("[hvrad] redirecting user with id '%s'...", user_text.c_str());
    // The id goes into the query as a number: a text that is none names no user.
    const long user = validate_hvradobject_id(user_text);
    if (user < 0) return fsmcore_response(connection, FSMC_INVALID_VALUE);

    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT R.CHILDOBJ_ID FROM HVRAD_OBJECT_RELATION R, HVRAD_OBJECT O WHERE R.PARENTOBJ_ID = " +
            std::to_string(user) +
            " AND R.RELATION_WEB_TIPOLOGY = 'USER_RELATION' AND O.ID = R.CHILDOBJ_ID AND O.TYPE = 'CLIENTBROWSER';",
        1, rows,
        {error_line("FSMCoreFunctions->fsm_userredirect error: make_DBManager_local_query failed for client browser "
                    "related to user with id '%s'",
                    user_text.c_str()),
         verbose_info_line("[hvrad] client browser related to user with id '%s' not found!", user_text.c_str()),
         error_line("FSMCoreFunctions->fsm_userredirect error: dbmanager_parse_query_rows failed")},
        DataRow::Needed);
    if (found != SelectOutcome::Rows)
        return fsmcore_response(connection,
                                SelectCodes{FSMC_DATABASE_FAILED, FSMC_SUCCESS, FSMC_INCONSISTENT_DATA}.of(found));
    // Each browser runs the request's operation; the request is the
    // service's own, whoever asked for the redirect.
    std::array<hvrad_fsmparam, 6> request;
    for (size_t i = 1; i <= 4; ++i) request[i] = params[i];
    request[5].assign("SERVICE");
    for (int row = 1; row < rows.nrows; ++row) {
        const std::string browser = rows.value(row, 0);
        request[0].assign(browser);
        const int rc = fsmcore_logged(
            fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT, request, nullptr,
                                  FSMCORE_WAITTIME),
            "FSMCoreFunctions->fsm_userredirect error processing object id %ld: cannot send request '%s' onto "
            "fsmcommand socket. The return value is %d",
            std::strtol(browser.c_str(), nullptr, 10), fsmreq::SERVICE_RUNONELEMENT.data());
        if (rc != 0) return fsmcore_response(connection, rc);
    }
    return fsmcore_response(connection, FSMC_SUCCESS);
}
