// The one way the engine sends a request to its own core: the values in
// zeroed 512-character slots, fsmcore_requeststatic to the core's command
// socket with the suite's wait time, no reply parameters wanted.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

// FSMC-012: a value does not fit its slot.
inline constexpr int ROE_VALUE_TOO_LONG = 12;

// The core's result, a client failure (6, 7, 8), or 12 when a value is longer
// than a slot holds: nothing is sent then, since a cut value would act on
// something the caller did not ask for. `who` and `object_id` head the error
// line of that refusal; other failures are logged by the client itself.
int roe_send_to_core(std::string_view name, const std::vector<std::string_view>& values, const char* who,
                     long object_id);
inline int roe_send_to_core(std::string_view name, std::initializer_list<std::string_view> values, const char* who,
                            long object_id) {
    return roe_send_to_core(name, std::vector<std::string_view>(values), who, object_id);
}
