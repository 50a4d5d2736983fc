#include "schedule_user_services.h"

#include <string>

#include "fsmcore_client.h"
#include "dbsettings_gateways.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "logging.h"

namespace {

// ---- Daily schedules ------------------------------------------------------------------------

// The start and end lines go to the console and to syslog; the reply is the
// schedule manager's answer, whatever it is.
int pass_to_schedule_manager(int connection, std::string_view request, const std::string& object_id,
                             const std::string& start, const std::string& end) {
    verbose_info("%s", start.c_str());
    info("%s", start.c_str());
    // The core keeps the built-in path of the manager's socket: it does not
    // read the manager's settings.
    const int rc = schedulemanagerutil_local_request(ghvra_schedulemanagercommand_socket_file, request, object_id);
    const int sent = fsmcore_response(connection, rc);
    verbose_info("%s", end.c_str());
    info("%s", end.c_str());
    return sent;
}

}  // namespace

int fsm_servicerundailyschedule(int connection, int /*count*/, const fsmcodec::Slots& /*params*/) {
    return pass_to_schedule_manager(connection, "SCHEDULEMANAGERRUN", {},
                                    "[hvrad] (Schedule Manager) Run daily schedule for current minute ...",
                                    "[hvrad] (Schedule Manager) Run daily schedule completed successfully");
}

int fsm_servicereloadalldailyschedule(int connection, int /*count*/, const fsmcodec::Slots& /*params*/) {
    return pass_to_schedule_manager(
        connection, "SCHEDULEMANAGERRELOADALLREQUEST", {}, "[hvrad] (Schedule Manager) Reloading all daily schedules ...",
        "[hvrad] (Schedule Manager) Reloading all daily schedules completed successfully");
}

int fsm_servicereloaddailyschedule(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string id(params[0].view());
    return pass_to_schedule_manager(
        connection, "SCHEDULEMANAGERRELOADREQUEST", id,
        "[hvrad] (Schedule Manager) Reloading daily schedules for object ID '" + id + "'...",
        "[hvrad] (Schedule Manager) Reloading daily schedules for object ID '" + id + "' completed successfully");
}
