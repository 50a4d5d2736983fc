// The SAI panel's group telegrams (the listener's MULTICASTGROUP lines): the
// state of each partialization, the answer to a PIN check and the panel's
// events, taken into the gateway's cached partialization states and reported
// to the core. Called by the SAI gateway loop of this build; the reports come
// in as a record, so that the handling can be driven without a core.
//
// Where this differs from the handling as first described:
// - A state the core refuses is not lost: the cache follows the panel and
//   the loop owes the refused report to the core, sending it again on its
//   passes until the core took it or a newer state replaced it (before, the
//   cache moved on and the core never heard of it again).
// - Every log line that shows a telegram of the PIN's type (DPTSAIEnable)
//   writes "NOTPRINTED" for its payload: it carries the PIN's digits.
// Kept: a PIN answer is taken from any source but the gateway itself (no
// panel address is configured).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "SAIGatewayutil.h"
#include "sai_programming.h"

// The last group telegram that passed the duplicate filter.
struct SaiLastTelegram {
    std::string source;
    std::string destination;
    std::string data_length;
    std::string payload;
};

// The reports, each with the core's code; a partialization's state is
// handed to the loop, which owes it to the core until the core took it.
struct SaiTelegramEffects {
    // RECEIVESAIPARTIALIZATIONCHANGE
    std::function<void(const t_saipartialization& partialization, int32_t state)> report_state;
    // CHECKSAIGETUSERGRANTSREQUESTS
    std::function<int(std::string_view grants, int accepted)> report_grants;
    // RECEIVESAIEVENTNOTIFICATION; `address` is the event's decimal device address.
    std::function<int(int64_t time, int32_t type, int zone_index, const char* address)> report_event;
};

using SaiStateReport = std::function<void(const t_saipartialization& partialization, int32_t state)>;

// A new state for a partialization: when it differs from the cached one it is
// cached (the cache follows the panel) and reported; the loop repeats a
// report the core refused on its passes.
void sai_apply_partialization_state(t_saipartialization& partialization, int32_t state, const SaiStateReport& report);

// The partialization states a telegram may report.
inline constexpr int32_t kSaiPartializationInactive = 1;
inline constexpr int32_t kSaiPartializationActive = 2;
inline constexpr int32_t kSaiPartializationAlarm = 3;

struct SaiTelegramContext {
    SaiPlantImage& plant;
    SaiLastTelegram& last;
    int32_t webserver;   // the gateway's own address, -1 when not known
    bool update_open;    // the partialization update flag
    const SaiTelegramEffects& effects;
};

// One MULTICASTGROUP line's fields.
void sai_group_telegram(const SaiTelegramContext& context, const SaiFrame& frame);

// Whether `group` (a 16-bit group address) is one of the PIN's type.
bool sai_pin_group(const SaiPlantImage& plant, int32_t group);
