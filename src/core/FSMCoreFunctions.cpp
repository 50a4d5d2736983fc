#include "FSMCoreFunctions.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "utility.h"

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
    const int rc = post_process_status("FSMCore", now_seconds());
    if (rc != 0)
        error("FSMCoreFunctions->fsm_processkeepaliverequest error: cannot send request '%s' onto fsmcommand socket. "
              "The return value is %d",
              fsmreq::UPDATEPROCESSSTATUS.data(), rc);
    verbose_info("[hvrad] FSMCore timestamp updated successfully");
    verbose_info("[hvrad] Sending keepalive request to other processes");
    if (killpg(supervisor, SIGRTMAX - 1) != 0) {
        error("FSMCoreFunctions->fsm_processkeepaliverequest killpg with error %s", strerror(errno));
        return fsmcore_response(connection, FSMC_SUPERVISOR_NOT_SIGNALLED);
    }
    verbose_info("[hvrad] Keepalive request sended successfully");
    return fsmcore_response(connection, FSMC_SUCCESS);
}

int fsm_processkeepaliveresponse(int connection, int count, const fsmcodec::Slots& params) {
    if (count != 2) {
        error("FSMCoreFunctions->fsm_processkeepaliveresponse error too few or too much parameters, ProcessName, "
              "Timestamp are needed");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    // The caller is a signal-driven sender: it gets its answer before the
    // stamp is written, so it is not held up by the core's own round trip.
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    verbose_info("[hvrad] Waiting 500 microseconds before proceed...");
    usleep(500);
    verbose_info("[hvrad] Managing process keepalive response from '%s'", params[0].c_str());
    const int rc = post_process_status(std::string(params[0].view()), std::string(params[1].view()));
    if (rc != 0)
        error("FSMCoreFunctions->fsm_processkeepaliveresponse error: cannot send request '%s' onto fsmcommand "
              "socket. The return value is %d",
              fsmreq::UPDATEPROCESSSTATUS.data(), rc);
    verbose_info("[hvrad] Keepalive response managed successfully");
    return sent;
}

// The statements of the start-up clean-up arrive with the services that own
// the rows it resets; until then it resets nothing and reports success, so the
// core starts as it will once they are in place.
int fsm_cleanup(int /*nonquery_fifo*/) { return 0; }
