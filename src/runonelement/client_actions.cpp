// Browser clients, users, calls and system commands.
#include "client_actions.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "child_process.h"
#include "client_services.h"
#include "core_send.h"
#include "device_states.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "json_text.h"
#include "object_loading.h"
#include "optionalp.h"
#include "runonelement.h"
#include "script_runners.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr int kMissingExtension = FSMC_INCONSISTENT_DATA;

// Operation codes of the VOIPCALL rows.
constexpr int kBrowserVoipCall = 72;
constexpr int kPbxVoipCall = 1401;

bool is_type(const hvrad_object& object, const char* type) { return strcasecmp(object.Type.c_str(), type) == 0; }

}  // namespace

std::string redirect_record(std::string_view url, time_t now) {
    return "{\"url\":" + JsonValue(url).text() + "[COMMA] \"timestamp\":" + std::to_string(now) + "}";
}

std::optional<long> voip_destination_id(std::string_view payload) {
    if (payload.empty() || payload.front() != '$') return std::nullopt;
    const NumberRead number = whole_number(payload.substr(1), NumberRule::LeadingLong);
    if (!number) return std::nullopt;
    return static_cast<long>(number.value);
}

// ---- CLIENTBROWSER and USER REDIRECT ----------------------------------------------------

void roe_clientbrowser_redirect(RoeRequest& request) {
    roe_reply(request, FSMC_SUCCESS);
    const std::string url(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Redirecting Client browser '%ld' to url '%s'... ", request.object_id, url.c_str());
    const std::string id = std::to_string(request.object_id);
    if (fsmcore_logged(roe_send_to_core(fsmreq::UPDATECLIENTBROWSERSTATUS, {id, redirect_record(url, time(nullptr))},
                                        "fsm_runonelement", request.object_id),
                       "FSMCoreFunctions->fsm_runonelement error processing object id %ld: cannot send request '%s' "
                       "onto fsmcommand socket. The return value is %d",
                       request.object_id, fsmreq::UPDATECLIENTBROWSERSTATUS.data()) != FSMC_SUCCESS)
        return;
    verbose_info("[hvrad] Client browser redirected successfully");
}

void roe_user_redirect(RoeRequest& request) {
    verbose_info("[hvrad] Redirecting user with id '%ld'... ", request.object_id);
    roe_gateway_command(request, fsm_userredirect,
                        {request.param(ROE_OBJECTID), request.param(ROE_OPERATION), request.param(ROE_PAYLOAD),
                         request.param(ROE_OPTIONALS), request.param(ROE_HASHCODE), request.param(ROE_CALLSOURCE)});
}

// ---- PBXELEMENT SETVALUE ------------------------------------------------------------------

void roe_pbxelement_setvalue(RoeRequest& request) {
    verbose_info("[hvrad] Setting value to PBX element object '%ld'... ", request.object_id);
    roe_gateway_command(request, fsm_sendpbxelementcurrentstatechange,
                        {std::to_string(request.object_id), request.param(ROE_PAYLOAD)});
}

// ---- VOIPCALL -------------------------------------------------------------------------------

namespace {

// The call source; none after the reply 15.
std::optional<std::string> call_source(const RoeRequest& request) {
    const hvrad_object& object = *request.object;
    if (request.code == kPbxVoipCall) return object.Values_Type + "/" + object.Msp;
    const optionalp_list list = parse_optionalp_variables(object.Optionalp.c_str());
    const optionalp_variable* extension = optionalp_variables_searchbyname(list, "ext_number");
    if (extension == nullptr) {
        error("FSMCoreFunctions->service_runonelement, User Element '%s' management: error retrieving optionalp "
              "variable '%s' from object '%ld'",
              "VOIPCALL", "ext_number", request.object_id);
        roe_reply(request, kMissingExtension);
        return std::nullopt;
    }
    return "Local/" + extension->Value;
}

// The call destination from the Payload: 0 with the destination, or the code to answer.
int call_destination(const std::string& payload, std::string& destination) {
    info(" --- value arrived %s", payload.c_str());
    if (payload.empty() || payload.front() != '$') {
        destination = payload;
        return FSMC_SUCCESS;
    }
    const auto id = voip_destination_id(payload);
    std::unique_ptr<hvrad_object> target;
    int rc = FSMC_INVALID_VALUE;
    if (id) {
        info(" --- retrieve id from value %ld", *id);
        rc = find_hvradobject_by_id(*id, target);
    }
    if (rc != FSMC_SUCCESS) {
        error("FSMCoreFunctions->service_runonelement, PBX Element '%s' management: error retrieving related object "
              "from action value '%s'",
              "VOIPCALL", payload.c_str());
        return rc;
    }
    info(" --- retrieve object type %s", target->Type.c_str());
    if (is_type(*target, "USER")) {
        destination = target->Name;
    } else if (is_type(*target, "CLIENTBROWSER")) {
        // A browser is called at its address's digits.
        destination = target->Msp;
        destination.erase(std::remove(destination.begin(), destination.end(), '.'), destination.end());
    } else if (is_type(*target, "PBXELEMENT")) {
        destination = target->Msp;
    } else {
        error("FSMCoreFunctions->service_runonelement, PBX Element '%s' management: related object %ld type '%s' "
              "does not support the operation",
              "VOIPCALL", *id, target->Type.c_str());
        return FSMC_INVALID_VALUE;
    }
    return FSMC_SUCCESS;
}

}  // namespace

void roe_voipcall(RoeRequest& request) {
    const long id = request.object_id;
    if (request.code == kBrowserVoipCall)
        info("[hvrad] Starting voip call CLIENTBROWSER element object '%ld'... ", id);
    else if (request.code == kPbxVoipCall)
        info("[hvrad] Starting voip call  PBX element object '%ld'... ", id);
    else
        info("[hvrad] Starting voip call USER element object '%ld'... ", id);

    const auto source = call_source(request);
    if (!source) return;
    std::string destination;
    const int rc = call_destination(std::string(request.param(ROE_PAYLOAD)), destination);
    if (rc != FSMC_SUCCESS)
        roe_reply(request, rc);
    else
        roe_gateway_command(request, fsm_startvoipcall, {*source, destination});

    if (request.code == kPbxVoipCall)
        info("[hvrad] Executed VOIP CALL operation on PBX Element OBJECT Id = '%ld'", id);
    else
        info("[hvrad] Executed VOIP CALL operation on USER Element OBJECT Id = '%ld'", id);
}

// ---- SYSCMD RUN -----------------------------------------------------------------------------

void roe_syscmd_run(RoeRequest& request) {
    const long id = request.object_id;
    verbose_info("[hvrad] Starting system command processing...");
    const std::string& command = request.object->Msp;
    // A cut command would run something nobody wrote.
    if (command.size() > kCommandLineMax) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: system command of %zu "
              "characters is longer than %zu, not run",
              id, command.size(), kCommandLineMax);
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    ChildProcess child = ChildProcess::spawn("/bin/sh", {"sh", "-c", command});
    if (!child.started()) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: fork failed with error '%s'",
              id, strerror(errno));
        roe_reply(request, FSMC_FORK_FAILED);
        return;
    }
    const auto failure =
        roe_child_failure(child.wait(), "fsm_servicerunonelement", "object id", id, "system command", command);
    if (failure) {
        roe_reply(request, FSMC_COMMAND_FAILED);
    } else {
        verbose_info("[hvrad] System command '%s' ran successfully", command.c_str());
        roe_reply(request, FSMC_SUCCESS);
    }
    if (request.object->Track_Flag == 1) roe_track(request, failure.value_or("Success"));
}
