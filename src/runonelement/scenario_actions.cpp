// SCENARIO EXECUTE and STOPEXECUTION. A scenario runs its child relations in
// order as commands, a number of times, with a wait between commands; it
// answers 0 first and then runs in its servant for as long as that takes. A
// stoppable scenario registers itself (and every command registers itself)
// as HVRAD_REQUEST rows of TYPE SCENARIOEXECUTION; STOPEXECUTION finds the
// scenario's own row and signals its servant, whose handler only sets a flag
// that the run reads between commands.
//
// A run that cannot go on after it wrote the status 2 puts the status back
// to 1 and removes its registrations: left at 2, every later EXECUTE would
// be refused with 35 until the core restarts.
//
// Two EXECUTEs that come together each run in a servant of their own, and
// both read the status before either wrote 2 (it reaches the database only
// after the core passed it on). The run is claimed in one step instead: the
// servant that runs the scenario holds the scenario's lock file until it is
// done, and a servant that finds it held answers 35 as for a scenario whose
// status says running. The kernel gives the lock up when the servant ends,
// however it ends, so no claim outlives its run. A lock path that holds
// something other than a regular file is refused the same way (logged): it
// can only have been put there.
#include "scenario_actions.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_select.h"
#include "envutil.h"
#include "file_lock.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "object_loading.h"
#include "optionalp.h"
#include "process_kit.h"
#include "related_events.h"
#include "request_rows.h"
#include "runonelement.h"
#include "logging.h"
#include "whole_number.h"

volatile sig_atomic_t bsigstoprun = 0;

namespace {

constexpr int FSMC_SCENARIO_RUNNING = 35;
constexpr int FSMC_SCENARIO_LEARNING = 40;
constexpr int FSMC_NOTHING_TO_STOP = 24;

constexpr int kStatusRunning = 2;
constexpr int kStatusLearning = 3;


// The handler cannot log (it may interrupt the logger itself): its line is
// written by the run when it first sees the flag.
bool stop_requested() {
    static bool noted = false;
    if (bsigstoprun == 0) return false;
    if (!noted) {
        noted = true;
        debug("FSMCoreFunctions->service_runonelement_scenario_sigstop_handler: setting stop flag for stoppable "
              "scenarios to true");
    }
    return true;
}

void wait_between_commands(int microseconds) {
    if (microseconds <= 0) return;
    if (microseconds < 1000000)
        usleep(static_cast<useconds_t>(microseconds));
    else
        sleep(static_cast<unsigned>(microseconds / 1000000));
}

int set_status(const RoeRequest& request, const char* status) {
    return roe_core_request(request, fsmreq::UPDATESCENARIOOBJECTSTATUS, {request.param(ROE_OBJECTID), status});
}

// After a failure past the status 2 (each step has logged its own line).
void release_after_failure(const RoeRequest& request, bool stoppable) {
    set_status(request, "1");
    if (stoppable) roe_core_request(request, fsmreq::DELETEPENDINGREQUESTS, {request.param(ROE_OBJECTID)});
}

// The commands: 0 with them (none for 16), or the loader's code.
int load_commands(const RoeRequest& request, hvrad_recordarray<hvrad_object_relation>& commands) {
    int count = -1;
    const int rc = extract_hvradreletedobject(request.object_id, count, commands);
    if (rc == FSMC_NOT_FOUND) {
        commands.clear();
        return FSMC_SUCCESS;
    }
    return rc;
}

void log_command_failed(long id, long object, int rc, bool with_code) {
    if (with_code)
        error("%s %ld: cannot send request '%s' onto fsmcommand socket for object '%ld'. The return value is %d", kRoeErrorHead,
              id, fsmreq::SERVICE_RUNONELEMENT.data(), object, rc);
    else
        error("%s %ld: cannot send request '%s' onto fsmcommand socket for object '%ld'", kRoeErrorHead, id,
              fsmreq::SERVICE_RUNONELEMENT.data(), object);
}

void plain_run(const RoeRequest& request, int iterations, int delay) {
    const long id = request.object_id;
    verbose_info("[hvrad] Executing Scenario '%ld'... ", id);
    hvrad_recordarray<hvrad_object_relation> commands;
    if (load_commands(request, commands) != FSMC_SUCCESS) return release_after_failure(request, false);
    // Without commands the iterations have nothing to repeat.
    for (int iteration = 1; iteration <= iterations && !commands.empty(); ++iteration) {
        for (const auto& command : commands) {
            const std::string object = std::to_string(command->Obj_Id);
            verbose_info("[hvrad] Executing Scenario Command ('%s', '%s', '%s')... ", object.c_str(),
                         command->Action.c_str(), command->Action_Value.c_str());
            const int rc = send_runonelement(object, command->Action, command->Action_Value, "NO-OPTIONALS",
                                             "NO-HASHCODE", "SERVICE");
            if (rc != 0)
                log_command_failed(id, command->Obj_Id, rc, false);
            else
                verbose_info("[hvrad] Scenario command executed successfully");
            wait_between_commands(delay);
        }
        verbose_info("[hvrad] Scenario iteration '%d' executed successfully", iteration);
    }
    verbose_info("[hvrad] Scenario '%ld' executed successfully", id);
    set_status(request, "1");
}

void stoppable_run(const RoeRequest& request, int iterations, int delay) {
    const long id = request.object_id;
    const std::string scenario(request.param(ROE_OBJECTID));
    verbose_info("[hvrad] Cleaning previous stoppable scenario '%ld' environment...", id);
    if (roe_core_request(request, fsmreq::DELETEPENDINGREQUESTS, {scenario}) != 0)
        return release_after_failure(request, true);
    verbose_info("[hvrad] Previous stoppable scenario '%ld environment cleaned successfully...", id);
    verbose_info("[hvrad] Executing stoppable scenario '%ld'... ", id);

    bsigstoprun = 0;
    struct sigaction stop_act {};
    if (sigemptyset(&stop_act.sa_mask) != 0) {
        error("%s %ld: sigemptyset failed on stop_action for stoppable scenario with error '%s'", kRoeErrorHead, id,
              strerror(errno));
        return release_after_failure(request, true);
    }
    stop_act.sa_handler = service_runonelement_scenario_sigstop_handler;
    stop_act.sa_flags = SA_RESTART;
    if (sigaction(HVRA_SCENARIO_STOP_SIGNAL, &stop_act, nullptr) != 0) {
        error("%s %ld: cannot initialize stoppable scenario SIGSTOP handler", kRoeErrorHead, id);
        return release_after_failure(request, true);
    }
    const std::string pid = std::to_string(getpid());
    if (roe_core_request(request, fsmreq::INSERTREQUEST,
                         {scenario, "SCENARIOEXECUTION", "100", std::string(kRequestNeverExpires), pid, scenario}) != 0)
        return release_after_failure(request, true);
    hvrad_recordarray<hvrad_object_relation> commands;
    if (load_commands(request, commands) != FSMC_SUCCESS) return release_after_failure(request, true);

    const std::string optionals = "CAN-STOP-BY-" + std::to_string(id);
    bool stopped = false;
    for (int iteration = 1; iteration <= iterations && !commands.empty() && !stopped; ++iteration) {
        for (const auto& command : commands) {
            const std::string object = std::to_string(command->Obj_Id);
            verbose_info("[hvrad] Executing stoppable scenario command ('%s', '%s', '%s', '%s')... ", object.c_str(),
                         command->Action.c_str(), command->Action_Value.c_str(), optionals.c_str());
            const int rc =
                send_runonelement(object, command->Action, command->Action_Value, optionals, "NO-HASHCODE", "SERVICE");
            if (rc != 0) {
                if (stop_requested())
                    verbose_info("[hvrad] Stoppable scenario command stopped!");
                else
                    log_command_failed(id, command->Obj_Id, rc, true);
            } else {
                verbose_info("[hvrad] Cleaning current stoppable scenario command '%s' environment...", object.c_str());
                if (roe_core_request(request, fsmreq::DELETERUNNINGPENDINGREQUESTS, {scenario, object}) != 0)
                    return release_after_failure(request, true);
                verbose_info("[hvrad] Current stoppable scenario command '%s' environment cleaned successfully...",
                             object.c_str());
                verbose_info("[hvrad] Stoppable scenario command executed successfully");
                wait_between_commands(delay);
            }
            if (stop_requested()) {
                verbose_info("[hvrad] Stoppable scenario command stopped!");
                stopped = true;
                break;
            }
        }
        if (stopped)
            verbose_info("[hvrad] Stoppable scenario iteration '%d' stopped!", iteration);
        else
            verbose_info("[hvrad] Stoppable scenario iteration '%d' executed successfully", iteration);
    }
    commands.clear();
    // A stop may also land after the last command.
    if (stopped || stop_requested()) {
        verbose_info("[hvrad] Stoppable scenario '%ld' stopped!", id);  // STOPEXECUTION wrote the status
    } else {
        verbose_info("[hvrad] Stoppable scenario '%ld' executed successfully", id);
        // A failed write is logged; the registrations go regardless.
        set_status(request, "1");
    }
    verbose_info("[hvrad] Cleaning current stoppable scenario '%ld' environment...", id);
    if (roe_core_request(request, fsmreq::DELETEPENDINGREQUESTS, {scenario}) == 0)
        verbose_info("[hvrad] Current stoppable scenario '%ld environment cleaned successfully...", id);
}

}  // namespace

int validate_hvradscenario_iterations(const std::string& text) {
    if (text.empty()) return 1;
    const NumberRead n = whole_number(text, NumberRule::Strtol32);
    if (!n) {
        error("FSMCoreFunctions->validate_hvradscenario_iterations strtol failed with error '%s' for Iterations, cannot "
              "convert into numeric value '%s'",
              strerror(n.errno_value()), text.c_str());
        return -1;
    }
    return static_cast<int>(n.value);
}

int validate_scenario_commandsdelay(const std::string& optionals) {
    constexpr const char* kHeadDelay = "FSMCoreFunctions->validate_scenario_commandsdelay error:";
    if (optionals.empty()) {
        warning("%s incoming parameter is null or empty, we assume 0 as delay between commands", kHeadDelay);
        return 0;
    }
    const optionalp_list list = parse_optionalp_variables(optionals.c_str());
    const optionalp_variable* delay = optionalp_variables_searchbyname(list, "command_delay");
    if (delay == nullptr) {
        warning("%s there is no tag command_delay specified, we assume 0 as delay between commands", kHeadDelay);
        return 0;
    }
    const char* text = delay->Value.c_str();
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds == 0 || (seconds >= 0.001 && seconds <= 60))) {
        warning("%s invalid numeric argument for command_delay='%s', allowed values from 1 ms to 1 minute expressed in "
                "seconds, we assume 0 as delay between commands",
                kHeadDelay, text);
        return 0;
    }
    if (seconds == 0) {
        info("Scenario deley between commands is zero, proceed as usual without delay...");
        return 0;
    }
    const int microseconds = static_cast<int>(seconds * 1000000.0);
    verbose_info("Scenario deley between commands %d (us)", microseconds);
    info("Scenario deley between commands %d (us)", microseconds);
    return microseconds;
}

void service_runonelement_scenario_sigstop_handler(int) { bsigstoprun = 1; }

void roe_scenario_execute(RoeRequest& request) {
    const hvrad_object& scenario = *request.object;
    const auto refuse_running = [&] {
        verbose_info("[hvrad] Skipping Scenario '%d' execution because another instance is currently running",
                     scenario.Id);
        roe_reply(request, FSMC_SCENARIO_RUNNING);
    };
    if (scenario.Status_Id == kStatusRunning) return refuse_running();
    if (scenario.Status_Id == kStatusLearning) {
        verbose_info("[hvrad] Skipping Scenario '%d' execution because another instance is currently learning",
                     scenario.Id);
        roe_reply(request, FSMC_SCENARIO_LEARNING);
        return;
    }
    const int iterations = validate_hvradscenario_iterations(scenario.Msp);
    if (iterations < 0) {
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const int delay = validate_scenario_commandsdelay(scenario.Optionalp);
    const std::string lock = ghvra_tmp_dir + "/scenario_" + std::to_string(scenario.Id) + ".lock";
    LockMiss miss = LockMiss::Failed;
    const UniqueFd claim = take_file_lock(lock, &miss);
    if (!claim) {
        if (miss == LockMiss::Held) return refuse_running();
        // Someone who may write the folder put it there: running beside it
        // would leave the run unguarded at that person's choosing.
        if (miss == LockMiss::NotAFile) {
            error("%s %ld: the scenario's lock '%s' is not a regular file, the scenario is not run", kRoeErrorHead,
                  request.object_id, lock.c_str());
            roe_reply(request, FSMC_SCENARIO_RUNNING);
            return;
        }
        // Without its lock file the run is not guarded against a twin, but it runs.
        warning("%s %ld: cannot take the scenario's lock in '%s': %s", kRoeErrorHead, request.object_id,
                ghvra_tmp_dir.c_str(), strerror(errno));
    }
    roe_reply(request, FSMC_SUCCESS);
    if (set_status(request, "2") != 0) return;
    if (scenario.Is_Stoppable == 0)
        plain_run(request, iterations, delay);
    else
        stoppable_run(request, iterations, delay);
}

void roe_scenario_stopexecution(RoeRequest& request) {
    const hvrad_object& scenario = *request.object;
    const long id = request.object_id;
    if (scenario.Status_Id == kStatusLearning) {
        verbose_info("[hvrad] Skipping Scenario '%d' execution because another instance is currently learning",
                     scenario.Id);
        roe_reply(request, FSMC_SCENARIO_LEARNING);
        return;
    }
    if (scenario.Is_Stoppable != 1) {
        warning("FSMCoreFunctions->fsm_servicerunonelement: Impossible to stop an unstoppable scenario processing "
                "object id %ld",
                id);
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    // Only the scenario's registrations: other waits put object ids into
    // CALLER_ID too, and their servants are not this scenario's.
    const std::string query = std::string(kRequestRowColumns) + " WHERE RQ.CALLER_ID = " + std::to_string(id) +
                              " AND RQ.TYPE = 'SCENARIOEXECUTION' ORDER BY RQ.ID ASC;";
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, kRequestRowColumnCount, rows,
        {error_line("FSMCoreFunctions->fsm_servicerunonelement error: make_DBManager_local_query failed retriving "
                    "information about hvrad_request with id '%ld'",
                    id),
         warning_line("FSMCoreFunctions->fsm_servicerunonelement no execution environment present for the scenario "
                      "Id '%ld', nothing to stop",
                      id),
         error_line("%s %ld: dbmanager_parse_query_rows failed", kRoeErrorHead, id)});
    if (found != SelectOutcome::Rows) {
        roe_reply(request, SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOTHING_TO_STOP, FSMC_ROWS_NOT_PARSABLE}.of(found));
        return;
    }
    char empty_type[160];
    std::snprintf(empty_type, sizeof empty_type, "%s %ld: Invalid request field 'type' value 'null'", kRoeErrorHead, id);
    hvrad_recordarray<hvrad_request> registrations;
    if (read_request_rows(rows, {empty_type}, registrations) != FSMC_SUCCESS || registrations.empty()) {
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    verbose_info("[hvrad] Founded %d stoppable scenario request: Manage them to interrupt scenario execution",
                 static_cast<int>(registrations.size()));
    roe_reply(request, FSMC_SUCCESS);

    verbose_info("[hvrad] Sending a STOP signal to stoppable scenario '%ld'...", id);
    // The pid comes from a row: signalled only while it is a servant of this
    // core (this servant's parent), never whatever process holds it now.
    const pid_t servant = registrations.front()->Servant_Pid;
    if (servant > 0 && prockit::parent_of(servant) == getppid())
        kill(servant, HVRA_SCENARIO_STOP_SIGNAL);
    else
        warning("FSMCoreFunctions->fsm_servicerunonelement: process %d registered for scenario %ld is not a servant of "
                "this core, not signalled",
                static_cast<int>(servant), id);
    registrations.clear();
    set_status(request, "1");
}
