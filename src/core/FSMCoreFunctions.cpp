#include "FSMCoreFunctions.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "logging.h"

namespace {

// UPDATEPROCESSSTATUS (process name, time stamp) to the core itself: the
// core's inline writer stamps the row of the process table.
int post_process_status(const std::string& process_name, const std::string& timestamp) {
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign(process_name);
    params[1].assign(timestamp);
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::UPDATEPROCESSSTATUS, params, nullptr,
                                 FSMCORE_WAITTIME);
}

std::string now_seconds() { return std::to_string(static_cast<long long>(time(nullptr))); }

}  // namespace

int fsm_unknown(int connection) { return fsmcore_response(connection, FSMC_UNKNOWN_REQUEST); }

int fsm_unimplemented(int connection) { return fsmcore_response(connection, FSMC_NOT_IMPLEMENTED); }

int fsm_servicetest(int connection) {
    verbose_info("Test request managed successfully");
    return fsmcore_response(connection, FSMC_SUCCESS);
}

int fsm_serviceversioninfo(int connection) {
    std::array<hvrad_fsmparam, 1> version;
    version[0].assign(std::string("- HVRAD Version: ") + HVRA_VERSION_TEXT + ", ");
    return fsmcore_responsestatic(connection, FSMC_SUCCESS, version);
}

int fsm_processkeepaliverequest(int connection, pid_t supervisor) {
    verbose_info("[hvrad] Updating FSMCore timestamp on database");
    fsmcore_logged(post_process_status("FSMCore", now_seconds()),
                   "FSMCoreFunctions->fsm_processkeepaliverequest error: cannot send request '%s' onto fsmcommand "
                   "socket. The return value is %d",
                   fsmreq::UPDATEPROCESSSTATUS.data());
    verbose_info("[hvrad] FSMCore timestamp updated successfully");
    verbose_info("[hvrad] Sending keepalive request to other processes");
    if (killpg(supervisor, SIGRTMAX - 1) != 0) {
        error("FSMCoreFunctions->fsm_processkeepaliverequest killpg with error %s", strerror(errno));
        return fsmcore_response(connection, FSMC_SUPERVISOR_NOT_SIGNALLED);
    }
    verbose_info("[hvrad] Keepalive request sended successfully");
    return fsmcore_response(connection, FSMC_SUCCESS);
}

int fsm_processkeepaliveresponse(int connection, int /*count*/, const fsmcodec::Slots& params) {
    // The caller is a signal-driven sender: it gets its answer before the
    // stamp is written, so it is not held up by the core's own round trip.
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    verbose_info("[hvrad] Waiting 500 microseconds before proceed...");
    usleep(500);
    verbose_info("[hvrad] Managing process keepalive response from '%s'", params[0].c_str());
    const int rc = post_process_status(params[0].str(), params[1].str());
    if (rc != 0)
        error("FSMCoreFunctions->fsm_processkeepaliveresponse error: cannot send request '%s' onto fsmcommand "
              "socket. The return value is %d",
              fsmreq::UPDATEPROCESSSTATUS.data(), rc);
    verbose_info("[hvrad] Keepalive response managed successfully");
    return sent;
}

// ---- Start-up clean-up --------------------------------------------------------------------

namespace {

struct CleanupStep {
    const char* line;
    std::string statement;
};

std::string reset_status(const char* status, const char* type) {
    return std::string("UPDATE HVRAD_OBJECT SET STATUS_ID='") + status + "' WHERE TYPE='" + type + "'";
}

// Every value is built in: no outside text enters these statements.
std::vector<CleanupStep> cleanup_steps() {
    return {
        {"[hvrad] FSMC: Erasing old Requests...", "DELETE FROM HVRAD_REQUEST"},
        {"[hvrad] FSMC: Erasing old Responses...", "DELETE FROM HVRAD_RESPONSE"},
        {"[hvrad] FSMC: Resetting Scenarios status...", reset_status("1", "SCENARIO")},
        {"[hvrad] FSMC: Setting process startup timestamps...",
         "UPDATE HVRAD_PROCESS_CONFIGURATION SET PROCESS_LASTKEEPALIVETIMESTAMP='" + now_seconds() +
             "' WHERE PROCESS_NAME='FSMCore'"},
        {"[hvrad] FSMC: Purging items of the neighbour's list...",
         "DELETE FROM HVRAD_NEIGHBOUR WHERE HOST_UID='NO-VALUE'"},
        {"[hvrad] FSMC: Resetting host status of the remaining items of the neighbour's list...",
         "UPDATE HVRAD_NEIGHBOUR SET HOST_STATUS='OFFLINE'"},
        {"[hvrad] FSMC: Resetting remotable interfaces status...", reset_status("0", "REMOTABLEINTERFACE")},
        {"[hvrad] FSMC: Resetting bentel zone status id to idle...", reset_status("1", "BENTEL_ZONE")},
        {"[hvrad] FSMC: Resetting bentel partition status id to idle...", reset_status("1", "BENTEL_AREA")},
        {"[hvrad] FSMC: Resetting bentel output status id to idle...", reset_status("1", "BENTEL_OUTPUT")},
        {"[hvrad] FSMC: Resetting ibs channels status id to idle...", reset_status("1", "IBS_CHANNEL")},
        {"[hvrad] FSMC: Resetting vivaldi on-offs status id to idle...", reset_status("1", "VIVALDI_ONOFF")},
        {"[hvrad] FSMC: Resetting vivaldi volumes status id to idle...", reset_status("1", "VIVALDI_VOLUME")},
        {"[hvrad] FSMC: Resetting vivaldi highs status id to idle...", reset_status("1", "VIVALDI_HIGH")},
        {"[hvrad] FSMC: Resetting vivaldi lows status id to idle...", reset_status("1", "VIVALDI_LOW")},
        {"[hvrad] FSMC: Resetting vivaldi channels status id to idle...", reset_status("1", "VIVALDI_CHANNEL")},
        {"[hvrad] FSMC: Resetting vivaldi cd status id to idle...", reset_status("1", "VIVALDI_CD")},
        {"[hvrad] FSMC: Resetting vivaldi track status id to idle...", reset_status("1", "VIVALDI_TRACK")},
        {"[hvrad] FSMC: Resetting CustomScript status...", reset_status("1", "CSCMD")},
    };
}

}  // namespace

// Posted, not executed: whether the manager runs a statement is not followed
// up (it logs its own refusal); a failed post stops the start-up.
int fsm_cleanup(int nonquery_fifo) {
    for (const auto& step : cleanup_steps()) {
        verbose_info("%s", step.line);
        if (dbmanager_post_nonquery(nonquery_fifo, step.statement + "\n") < 0) return -1;
    }
    return 0;
}
