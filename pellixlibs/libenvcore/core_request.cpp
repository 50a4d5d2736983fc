// The daemons' client of the core (see the header).
#include "core_request.h"

#include <cstdarg>
#include <vector>

#include "Cstylecode.h"
#include "box_places.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "request_codec.h"

namespace libenvcore {

namespace {

// The only socket a daemon reports to: the core's default local socket.
constexpr std::string_view kCoreSocket = HVRA_FSMCORE_SOCKET;
constexpr const char* kNoValue = "NO-VALUE";
// The login manager's reload, which the core has no handler for (it answers
// it as an unknown request): not among the core's request names.
constexpr std::string_view kLoginDataReload = "SERVICE_LOGINDATARELOAD";

}  // namespace

core_request::core_request(const char* servicesocket, const char* function) {
    if (servicesocket == nullptr || !fsmcodec::equals_nocase(servicesocket, kCoreSocket)) {
        set_last_error("core_request::core_request error core service socket <%s> unsupported",
                       servicesocket != nullptr ? servicesocket : "(null)");
        return;
    }
    if (function == nullptr) {
        set_last_error("core_request::core_request error function is NULL");
        return;
    }
    coreservicesocket = servicesocket;
    coreservicefunction = function;
}

int core_request::set_coreservicerequestparameter(const char* parameter) {
    requestparameters.emplace(coreservicerequestparametersnumber++,
                              parameter != nullptr && *parameter != '\0' ? parameter : kNoValue);
    return 0;
}

int core_request::compose_runonelement(const char* ip, const char* sessionID, const char* objectID, const char* action,
                                       const char* actionValue, const char* optionals, const char* hashcode,
                                       const char* callerID) {
    // Address and session are never sent, given or not: the core's service
    // takes exactly the six values below, and two more would move every one.
    if (pellix::edition().warns_unsent_address) {
        if (ip == nullptr) warning("libenvcore->compose_runonelement error: ip parameter is NULL");
        if (sessionID == nullptr) warning("libenvcore->compose_runonelement error: sessionID parameter is NULL");
    }
    return compose_runonelement(objectID, action, actionValue, optionals, hashcode, callerID);
}

// The form without address and session: it has none to miss, so it says
// nothing of them (a warning on every report would mean no error).
int core_request::compose_runonelement(const char* objectID, const char* action, const char* actionValue,
                                       const char* optionals, const char* hashcode, const char* callerID) {
    coreservicefunction = std::string(fsmreq::SERVICE_RUNONELEMENT);
    if (objectID == nullptr) {
        error("libenvcore->compose_runonelement error: object ID parameter is NULL");
        return 12;
    }
    set_coreservicerequestparameter(objectID);
    if (action == nullptr) {
        error("libenvcore->compose_runonelement error: action parameter is NULL");
        return 12;
    }
    set_coreservicerequestparameter(action);
    set_coreservicerequestparameter(actionValue != nullptr ? actionValue : "NO-PAYLOAD");
    set_coreservicerequestparameter(optionals != nullptr ? optionals : "NO-OPTIONALS");
    set_coreservicerequestparameter(hashcode != nullptr ? hashcode : "NO-HASHCODE");
    set_coreservicerequestparameter(callerID != nullptr ? callerID : "LIBENVCORE");
    return 0;
}

int core_request::compose_updateloginmanagerdata() {
    coreservicefunction = std::string(kLoginDataReload);
    return 0;
}

int core_request::run() {
    if (coreservicerequestparametersnumber > 0 && requestparameters.empty()) {
        set_last_error("core_request::run error requestparameters collection is EMPTY but <%d> parameters number "
                       "expected",
                       coreservicerequestparametersnumber);
        return -1;
    }
    std::vector<std::string> values;
    for (const auto& [position, value] : requestparameters) {
        if (static_cast<int>(values.size()) >= coreservicerequestparametersnumber) break;
        // The core's slot holds 511 characters and drops a longer value whole,
        // so a cut value would reach it as nothing: refused here, unsent.
        if (value.size() > fsmcodec::kSlotValueMax) {
            set_last_error("core_request::run warning requestparameters %d will be truncated because exceed the core "
                           "service format %d > %d",
                           position, static_cast<int>(value.size()), static_cast<int>(fsmcodec::kSlotValueMax));
            return -1;
        }
        values.push_back(value);
    }
    std::vector<std::string> answer;
    const int result = fsmcore_request(coreservicesocket.value_or(""), coreservicefunction.value_or(""), values,
                                       &answer, FSMCORE_WAITTIME);
    if (result != 0) {
        set_last_error("core_request::run error calling fsmcore_request <%d>", result);
        return -1;
    }
    coreserviceresponsestatus = 0;
    coreserviceresponseparametersnumber = 0;
    for (const auto& value : answer)
        responseparameters.emplace(coreserviceresponseparametersnumber++, value.empty() ? kNoValue : value);
    return 0;
}

const char* core_request::get_version() const { return pellix::edition().core_version.data(); }

void core_request::set_last_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    format_last_error(last_error, last_error_max_length, format, ap);
    va_end(ap);
}

}  // namespace libenvcore
