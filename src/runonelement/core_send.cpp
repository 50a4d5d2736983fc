/*
 * Copies the caller's values into parameter slots, one per value and in the same order, and sends
 * them to the core as a single request once the last one has fitted.
 */
#include "core_send.h"

#include <array>

#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "request_codec.h"
#include "logging.h"

int roe_send_to_core(std::string_view name, const std::vector<std::string_view>& values, const char* who,
                     long object_id) {
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (!slots[i].assign(values[i])) {
            error("FSMCoreFunctions->%s error processing object id %ld: parameter %zu of request '%.*s' holds %zu "
                  "characters, more than the %zu a parameter holds; request not sent",
                  who, object_id, i, static_cast<int>(name.size()), name.data(), values[i].size(),
                  fsmcodec::kSlotValueMax);
            // Returning from inside the loop drops the slots already filled, before the client has
            // been called.
            return ROE_VALUE_TOO_LONG;
        }
    }
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, name, slots, nullptr, FSMCORE_WAITTIME);
}
