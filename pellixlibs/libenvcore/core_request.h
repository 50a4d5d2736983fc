// libenvcore::core_request: one request of a script-runner daemon to the
// core's local request socket, mostly a value report (SERVICE_RUNONELEMENT
// with SETVALUE). A thin object over the core's client fsmcore_request: it
// keeps the request name and the parameters in order, runs the request with
// the wait time "5" and keeps the core's answer. One object, one run.
//
// Failures are reported by the result and get_last_error (at most 255
// characters); only compose_runonelement logs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework_editions.h"

namespace libenvcore_defs {
inline constexpr std::string_view version = pellix::kEdition006.core_version;
}

namespace libenvcore {

class core_request {
public:
    static constexpr int last_error_max_length = 256;

    using t_parameter = std::multimap<int, std::string>;
    using t_parameter_iterator = t_parameter::iterator;

    // Refused (get_last_error set, nothing stored) for another socket than
    // the core's own, compared without regard to case, or a null function.
    core_request(const char* servicesocket, const char* function);

    // Appends a copy; a null or empty text is stored as "NO-VALUE". Always 0.
    int set_coreservicerequestparameter(const char* parameter);
    // SERVICE_RUNONELEMENT with object id, action, payload, optionals, hash
    // code and caller; `ip` and `sessionID` are not sent (the newer edition
    // warns about each that is null). 12 (logged) for a null object id or
    // action.
    int compose_runonelement(const char* ip, const char* sessionID, const char* objectID, const char* action,
                             const char* actionValue, const char* optionals, const char* hashcode,
                             const char* callerID);
    // The same six values without address and session.
    int compose_runonelement(const char* objectID, const char* action, const char* actionValue,
                             const char* optionals, const char* hashcode, const char* callerID);
    // SERVICE_LOGINDATARELOAD, without parameters.
    int compose_updateloginmanagerdata();
    // 0 when the core answered FSMC-000, else -1 with the last error.
    int run();

    int get_coreserviceresponsestatus() const { return coreserviceresponsestatus; }
    int get_coreserviceresponseparametersnumber() const { return coreserviceresponseparametersnumber; }
    // Owned by the object; null while there is none.
    const char* get_last_error() const { return last_error ? last_error->c_str() : nullptr; }
    const char* get_version() const;

    // The core's answer by position from 0 ("NO-VALUE" for an empty one).
    t_parameter responseparameters;
    t_parameter_iterator responseparametersit;

private:
    std::optional<std::string> last_error;
    std::optional<std::string> coreservicesocket;
    std::optional<std::string> coreservicefunction;
    int coreservicerequestparametersnumber = 0;
    t_parameter requestparameters;
    t_parameter_iterator requestparametersit;
    int coreserviceresponsestatus = 0;
    int coreserviceresponseparametersnumber = 0;

    void set_last_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace libenvcore
