// Trigger object values (see trigger_value.h).
#include "trigger_value.h"

#include <vector>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "logging.h"

int fsm_settriggerobjectvalue(int connection, int count, const fsmcodec::Slots& params) {
    if (const auto refused =
            fsmcore_refuse_count(connection, count, 2, "FSMCoreFunctions->fsm_settriggerobjectvalue",
                                 ", ObjectID, Value are needed"))
        return *refused;
    const std::string id = params[0].c_str();
    const std::string value = params[1].c_str();
    verbose_info("[hvrad] Setting trigger object value: ObjectID->'%s', Value->'%s'", id.c_str(), value.c_str());
    const int replied = fsmcore_response(connection, FSMC_SUCCESS);
    const std::vector<hvrad_fsmparam> slots{params[0], params[1]};
    fsmcore_logged(fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::UPDATETRIGGEROBJECTVALUE, slots,
                                         nullptr, FSMCORE_WAITTIME),
                   "FSMCoreFunctions->fsm_settriggerobjectvalue error processing '%s' for trigger object '%s': cannot "
                   "send request '%s' onto fsmcommand socket. The return value is %d",
                   value.c_str(), id.c_str(), fsmreq::UPDATETRIGGEROBJECTVALUE.data());
    return replied;
}
