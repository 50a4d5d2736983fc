// The ECHOBUS poller's pure parts: the request its socket reads and the
// schedule of polled modules. No I/O, no logging; FSMCoreECHOBUSPollerutil
// turns the faults into its lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "echobus_codec.h"

namespace echobus {

// ---- The request socket ---------------------------------------------------------------------

inline constexpr size_t kPollerRequestBytes = 1023;  // one receive

enum class PollerFault {
    None,
    RequestTag,  // the first line does not begin with "Request: "
    LineEnd,     // no line feed after it, or a non-empty line follows
};
enum class PollerWord { Refresh, Other };
struct PollerRequest {
    PollerFault fault = PollerFault::None;
    std::string tag;  // what the warning names: the first line, or the line after it
    std::string word;
    PollerWord kind = PollerWord::Other;
};
// "Request: REFRESHPOLLINGLIST\n" and, when the text goes on, an empty line.
PollerRequest read_poller_request(std::string_view text);

inline constexpr std::string_view kPollerRefreshed = "Response Status: ECHP-0000\n\n";
inline constexpr std::string_view kPollerNotServed = "Response Status: ECHP-1101\n\n";

// ---- The schedule ---------------------------------------------------------------------------

// What the poller needs of a module record of one card: Module_Id -1 when
// the card has none.
struct PolledModule {
    int64_t Module_Id = -1;
    int PollingTime = 0;
};
using PolledCards = std::array<PolledModule, kCards>;

// t_timeschedule.
struct ScheduleEntry {
    int Index = 0;  // card number
    int PollingTime = 0;
    int Offset = 0;  // 0 to 44
    int64_t FireAt = 0;
};

inline constexpr int kOffsetSpread = 45;
// The system generator's range (RAND_MAX of the C library the poller ran on).
inline constexpr int64_t kRandomTop = 2147483647;

// One entry per card with a polled module, the analog one first
// (build_polling_timeschedule). Every polled card has its entry: up to 256.
// `random` gives 0..kRandomTop; `now` is seconds since the epoch.
std::vector<ScheduleEntry> build_polling_timeschedule(const PolledCards& analog, const PolledCards& digital,
                                                      int64_t now, const std::function<int64_t()>& random);
// The offset of one random draw: integer part of draw / (kRandomTop + 45) x 45.
int offset_of(int64_t draw);

// The module an entry polls: the analog record when the card has one.
const PolledModule& polled_module(const ScheduleEntry& entry, const PolledCards& analog,
                                  const PolledCards& digital);

// The object id of a polled module as the core's request carries it (decimal).
std::string object_id_text(int64_t module_id);

}  // namespace echobus
