#include "periodic_services.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "configuration_services.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "optionalp.h"
#include "request_rows.h"
#include "textconv.h"
#include "logging.h"
#include "process_kit.h"

namespace {

constexpr const char* kRequestExpired = "101";

int send(std::string_view request, const std::vector<std::string>& params) {
    return fsmcore_request(ghvra_fsmcommand_socket_file, request, params, nullptr, FSMCORE_WAITTIME);
}

// Answers 0 first (the ticker does not wait for the work) and then works.
int serve_without_parameters(int connection, void (*work)()) {
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    work();
    return sent;
}

// ---- TICKER ---------------------------------------------------------------------------

void end_expired_waits() {
    const std::string query = std::string(kRequestRowColumns) + expired_requests_where(time(nullptr)) + ";";
    queryrows rows;
    if (select_rows_logged(
            query, kRequestRowColumnCount, rows,
            {error_line("FSMCoreFunctions->fsm_ticker error: make_DBManager_local_query failed finding requests expired"),
             verbose_info_line("[hvrad] No expired REQUEST founded"),
             error_line("FSMCoreFunctions->fsm_ticker error: dbmanager_parse_query_rows failed")}) != SelectOutcome::Rows)
        return;
    hvrad_recordarray<hvrad_request> requests;
    if (read_request_rows(rows, {"FSMCoreFunctions->fsm_ticker error: Invalid request field 'type' value 'null'"},
                          requests) != FSMC_SUCCESS)
        return;
    verbose_info("[hvrad] Founded %d expired REQUESTS: Manage them one by one", static_cast<int>(requests.size()));
    const auto failed = [](std::string_view request, int rc) {
        error("FSMCoreFunctions->fsm_ticker error: cannot send request '%s' onto fsmcommand socket. The return value "
              "is %d",
              std::string(request).c_str(), rc);
    };
    for (const auto& request : requests) {
        // Marked expired before its servant is resumed: the servant that
        // wakes finds no answer and replies with its timeout.
        if (const int rc = send(fsmreq::UPDATEREQUESTSTATUS, {std::to_string(request->Id), kRequestExpired}); rc != 0)
            return failed(fsmreq::UPDATEREQUESTSTATUS, rc);
        prockit::short_pause(std::chrono::microseconds{10});
        // A scenario's request has no servant waiting; the configuration
        // export's clean-up request stands for a file to hide, not a servant.
        if (strcasecmp(request->Type.c_str(), "RETRIEVECONFIGURATION") == 0) {
            hide_exposed_configuration();
        } else if (strcasecmp(request->Type.c_str(), "SCENARIOEXECUTION") != 0) {
            if (const int rc = send(fsmreq::RESUMEPROCESS, {std::to_string(request->Servant_Pid)}); rc != 0)
                return failed(fsmreq::RESUMEPROCESS, rc);
        }
        prockit::short_pause(std::chrono::microseconds{10});
        if (const int rc = send(fsmreq::DELETEEXPIREDREQUESTS, {request->Caller_Id}); rc != 0)
            return failed(fsmreq::DELETEEXPIREDREQUESTS, rc);
    }
    verbose_info("[hvrad] Expired REQUESTS managed successfully");
}

// ---- Table size checks ---------------------------------------------------------------

struct SizeCheck {
    const char* handler;
    const char* checking;
    const char* query;
    const char* query_failed;
    const char* none;
    const char* word;  // "log" or "track", in the COUNT line
    const char* not_reached;
    const char* reached;
    int (*limit)();
    std::string_view forced_request;
    // How many oldest rows one forced request deletes.
    int64_t chunk;
    // The value sent from the average id.
    long (*value)(double average);
};

const SizeCheck kLogCheck{
    "fsm_clearlogtable",
    "[hvrad] Checking for log table size limits",
    "SELECT COUNT(*) AS RECCOUNT, AVG(DL.ID) AS RECAVGID FROM HVRA_LOG DL;",
    "make_DBManager_local_query failed evaluating log size limit",
    "FSMCoreFunctions->fsm_clearlogtable: No log record founded",
    "log",
    "[hvrad] Safer log record limit not reached, starting needed operations...",
    "[hvrad] Safer log record limit reached, starting needed operations...",
    [] { return ghvra_fsmcore_logtable_record_limit; },
    fsmreq::DELETELOGFORCED,
    5000,
    [](double average) { return static_cast<long>(average) + 1; },
};
const SizeCheck kTrackCheck{
    "fsm_cleartracktable",
    "[hvrad] Checking for track table size limits",
    "SELECT COUNT(*) AS RECCOUNT, AVG(TR.ID) AS RECAVGID FROM HVRAD_TRACK TR;",
    "make_DBManager_local_query failed evaluating track size limit",
    "FSMCoreFunctions->fsm_cleartracktable: No track record founded",
    "track",
    "[hvrad] Safer track record limit not reached, starting needed operations...",
    "[hvrad] Safer track record limit reached, starting needed operations...",
    [] { return ghvra_fsmcore_tracktable_record_limit; },
    fsmreq::DELETETRACKFORCED,
    50000,
    [](double average) { return static_cast<long>(average) * 10 / 100; },
};

void check_size(const SizeCheck& c) {
    verbose_info("%s", c.checking);
    queryrows rows;
    if (select_rows_logged(c.query, 2, rows,
                           {error_line("FSMCoreFunctions->%s error: %s", c.handler, c.query_failed),
                            debug_line("%s", c.none),
                            error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", c.handler)}) !=
        SelectOutcome::Rows)
        return;
    const std::string count_text = rows.value(1, 0);
    int64_t count = 0;
    if (count_text.empty() || strtol_whole(count_text.c_str(), 10, count) != 0) {
        error("FSMCoreFunctions->%s error: invalid numeric argument for COUNT(*)='%s' from %s table", c.handler,
              count_text.c_str(), c.word);
        return;
    }
    if (count < c.limit()) {
        verbose_info("%s", c.not_reached);
        return;
    }
    verbose_info("%s", c.reached);
    const std::string average_text = rows.value(1, 1);
    char* end = nullptr;
    errno = 0;
    const double average = strtod(average_text.c_str(), &end);
    if (average_text.empty() || *end != '\0' || errno != 0) {
        // Both checks name the log table here.
        error("FSMCoreFunctions->%s error: invalid numeric argument for AVG(ID)='%s' from log table", c.handler,
              average_text.c_str());
        return;
    }
    // Enough chunks to bring the table to its limit, whatever came in since
    // the last check: each request is one bounded deletion, and the manager
    // runs them in the order they were posted. The track's deletion takes
    // only what is over the limit when it runs (inline_rows.def), so the
    // chunk the division adds deletes no row under it.
    const int64_t requests = (count - c.limit()) / c.chunk + 1;
    for (int64_t i = 0; i < requests; ++i)
        fsmcore_logged(send(c.forced_request, {std::to_string(c.value(average))}),
                       "FSMCoreFunctions->%s error: cannot send request '%s' onto fsmcommand socket. The return value "
                       "is %d",
                       c.handler, std::string(c.forced_request).c_str());
}

// ---- Start-up actions -------------------------------------------------------------------

void fire_startup_actions() {
    queryrows rows;
    if (select_rows_logged("SELECT O.ID, O.CURRENT_VALUE, O.OPTIONALP, T.ALLOWED_ACTIONS FROM HVRAD_OBJECT O, "
                           "HVRAD_OBJECT_TYPES T WHERE O.TYPE=T.TYPE AND O.OPTIONALP LIKE '%startup=1%'",
                           4, rows,
                           {error_line("FSMCoreFunctions->fsm_autorunuseractionsonstartup error: "
                                       "make_DBManager_local_query failed for autorun user actions"),
                            verbose_info_line("[hvrad] No AutoRun user actions found"),
                            error_line("FSMCoreFunctions->fsm_autorunuseractionsonstartup error processing autorun "
                                       "user actions")}) != SelectOutcome::Rows)
        return;
    for (int row = 1; row < rows.nrows; ++row) {
        const std::string id = rows.value(row, 0);
        std::string action;
        std::string value;
        const optionalp_list optionals = parse_optionalp_variables(rows.value(row, 2).c_str());
        const optionalp_variable* startup_action = optionalp_variables_searchbyname(optionals, "startup_action");
        const optionalp_variable* startup_value = optionalp_variables_searchbyname(optionals, "startup_value");
        if (startup_action != nullptr && startup_value != nullptr) {
            action = startup_action->Value;
            value = startup_value->Value;
        } else {
            const std::string allowed = rows.value(row, 3);
            action = allowed.substr(0, allowed.find('|'));
            value = rows.value(row, 1);
        }
        if (action.empty()) action = "NO-ACTION";
        if (value.empty()) value = "NO-VALUE";
        if (fsmcore_logged(
                send(fsmreq::SERVICE_RUNONELEMENT, {id, action, value, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE_TICKER"}),
                "FSMCoreFunctions->fsm_autorunuseractionsonstartup error processing object id %s: cannot send request "
                "'%s' onto fsmcommand socket. The return value is %d",
                id.c_str(), fsmreq::SERVICE_RUNONELEMENT.data()) != 0)
            continue;
        verbose_info("[hvrad] AutoRun user actions (ID=%s, ACTION=%s, VALUE=%s) fired successfully", id.c_str(),
                     action.c_str(), value.c_str());
        info("[hvrad] AutoRun user actions (ID=%s, ACTION=%s, VALUE=%s) fired successfully", id.c_str(),
             action.c_str(), value.c_str());
    }
}

// ---- Integrators ------------------------------------------------------------------------

void step_integrators() {
    queryrows rows;
    if (select_rows_logged("SELECT O.ID, O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE='INTEGRATOR'", 2, rows,
                           {error_line("FSMCoreFunctions->fsm_checkintegratorsforupdate error: "
                                       "make_DBManager_local_query failed integrator objects"),
                            verbose_info_line("[hvrad] No integrator object founded"),
                            error_line("FSMCoreFunctions->fsm_checkintegratorsforupdate error: "
                                       "dbmanager_parse_query_rows failed")}) != SelectOutcome::Rows)
        return;
    int failed = 0;
    for (int row = 1; row < rows.nrows; ++row) {
        const std::string id_text = rows.value(row, 0);
        int64_t id = 0;
        if (id_text.empty() || strtol_whole(id_text.c_str(), 10, id) != 0) {
            error("FSMCoreFunctions->fsm_checkintegratorsforupdate error: invalid numeric argument for integrator "
                  "object's id='%s', skip and continue with the next one",
                  id_text.c_str());
            ++failed;
            continue;
        }
        if (rows.value(row, 1).empty()) {
            warning("FSMCoreFunctions->fsm_checkintegratorsforupdate error: empty f(x) argument for integrator "
                    "object's id=%lld, skip and continue with the next one",
                    static_cast<long long>(id));
            ++failed;
            continue;
        }
        // One after the other: each answer is awaited before the next step.
        const int rc = send(fsmreq::SERVICE_RUNONELEMENT,
                            {std::to_string(id), "INTEGRATE", "NO-CHANGE", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"});
        if (rc != 0) {
            error("FSMCoreFunctions->fsm_checkintegratorsforupdate error: cannot send request '%s' onto fsmcommand "
                  "socket. The return value is %d, skip and continue with the next one",
                  fsmreq::SERVICE_RUNONELEMENT.data(), rc);
            ++failed;
        }
    }
    verbose_info("[hvrad] Integrator objects updated successfully, (%d) failed", failed);
    if (failed > 0)
        error("FSMCoreFunctions->fsm_checkintegratorsforupdate: Integrator objects updated successfully but (%d) "
              "failed, check database",
              failed);
}

}  // namespace

int fsm_ticker(int connection, int /*count*/, const fsmcodec::Slots&) {
    return serve_without_parameters(connection, end_expired_waits);
}

int fsm_clearlogtable(int connection, int /*count*/, const fsmcodec::Slots&) {
    return serve_without_parameters(connection, [] { check_size(kLogCheck); });
}

int fsm_cleartracktable(int connection, int /*count*/, const fsmcodec::Slots&) {
    return serve_without_parameters(connection, [] { check_size(kTrackCheck); });
}

int fsm_autorunuseractionsonstartup(int connection, int /*count*/, const fsmcodec::Slots&) {
    verbose_info("[hvrad] Firing AutoRun user actions...");
    info("[hvrad] Firing AutoRun user actions...");
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    fire_startup_actions();
    return sent;
}

int fsm_checkintegratorsforupdate(int connection, int /*count*/, const fsmcodec::Slots&) {
    return serve_without_parameters(connection, [] {
                                        verbose_info("[hvrad] Update integrator objects...");
                                        step_integrators();
                                    });
}
