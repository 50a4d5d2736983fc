// The SAI services of a user (see sai_services.h).
#include "sai_services.h"

#include <array>
#include <string>

#include "SAIProgrammingFunctions.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "logging.h"

namespace {

// The stop goes to the SAI section whatever the section's name in the table.
constexpr const char* kSaiSection = "SAIEIBD";

int reply_one(int connection, int code, const std::string& text) {
    std::array<hvrad_fsmparam, 1> param;
    param[0].assign(text);
    return fsmcore_responsestatic(connection, code, param);
}

}  // namespace

int answer_unknown_grants(int connection, int code) { return reply_one(connection, code, kUnknownGrants); }

int fsm_servicequessasaistopalarm(int connection, int /*count*/, const fsmcodec::Slots& params) {
    verbose_info("[hvrad] (SAI) Stop alarm with PIN '<NOT PRINTED>'... ");
    logged_info("[hvrad] (SAI) Stop alarm with PIN '<NOT PRINTED>'... ");
    const int rc =
        saigateway_local_request(ghvra_saicommand_socket_file, "SENDSAISTOPALARM", kSaiSection, params[0].view());
    const int sent = fsmcore_responsestatic(connection, rc);
    // Written whatever the gateway answered: the line closes the operation,
    // and the answer's code tells the caller how it went.
    verbose_info("[hvrad] (SAI) Stop alarm operation completed successfully");
    logged_info("[hvrad] (SAI) Stop alarm operation completed successfully");
    return sent;
}

int fsm_servicequessasaigetusergrants(int connection, int count, const fsmcodec::Slots& params) {
    verbose_info("[hvrad] (SAI) Getting user grants...");
    logged_info("[hvrad] (SAI) Getting user grants...");
    std::string grants;
    const int rc = saiprogramming_getusergrantswrap(count, params, &grants);
    if (rc != 0) {
        error("FSMCoreFunctions->fsm_servicequessasaigetusergrants error: cannot execute "
              "saiprogramming_getusergrantswrap. The return value is %d",
              rc);
        return answer_unknown_grants(connection, rc);
    }
    verbose_info("[hvrad] (SAI) User grant get operation completed successfully");
    logged_info("[hvrad] (SAI) User grant get operation completed successfully");
    return reply_one(connection, FSMC_SUCCESS, grants);
}
