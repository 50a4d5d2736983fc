// The poller's request reader and schedule.
#include "echobus_polling.h"

#include <strings.h>

namespace echobus {

// Parses the poller's refresh request and computes when each card is next polled. The reader
// reports a fault through the returned struct and puts the offending line in `tag`; `word` and
// `kind` are filled in only when the framing is right. The schedule takes clock and random source
// as arguments, so equal inputs give equal entries, and polled_module repeats the scheduler's
// analog-first choice to find the record behind an entry.
PollerRequest read_poller_request(std::string_view text) {
    PollerRequest out;
    constexpr std::string_view kTag = "Request: ";
    const size_t end = text.find('\n');
    const std::string_view first = text.substr(0, end);
    if (first.substr(0, kTag.size()) != kTag) {
        out.fault = PollerFault::RequestTag;
        out.tag = std::string(first);
        return out;
    }
    if (end == std::string_view::npos) {
        out.fault = PollerFault::LineEnd;
        out.tag = std::string(first);
        return out;
    }
    // The line feed is at `end`, so this start is within the text; a request ending there leaves
    // `rest` empty and passes. Only the first following line is checked.
    const std::string_view rest = text.substr(end + 1);
    if (!rest.empty()) {
        const std::string_view second = rest.substr(0, rest.find('\n'));
        if (!second.empty() && second != "\r") {
            out.fault = PollerFault::LineEnd;
            out.tag = std::string(second);
            return out;
        }
    }
    std::string_view word = first.substr(kTag.size());
    if (!word.empty() && word.back() == '\r') word.remove_suffix(1);
    out.word = std::string(word);
    constexpr std::string_view kRefresh = "REFRESHPOLLINGLIST";
    out.kind = word.size() == kRefresh.size() && strncasecmp(word.data(), kRefresh.data(), word.size()) == 0
                   ? PollerWord::Refresh
                   : PollerWord::Other;
    return out;
}

// Adding the spread to the divisor keeps the quotient below 1, so the top draw 2147483647 gives
// 44.99..., cut to 44, and never 45.
int offset_of(int64_t draw) {
    return static_cast<int>(static_cast<double>(draw) / static_cast<double>(kRandomTop + kOffsetSpread) *
                            kOffsetSpread);
}

std::vector<ScheduleEntry> build_polling_timeschedule(const PolledCards& analog, const PolledCards& digital,
                                                      int64_t now, const std::function<int64_t()>& random) {
    std::vector<ScheduleEntry> out;
    for (int card = 0; card < kCards; ++card) {
        const auto c = static_cast<size_t>(card);
        if (analog[c].Module_Id >= 0) out.push_back({card, analog[c].PollingTime, 0, 0});
        else if (digital[c].Module_Id >= 0) out.push_back({card, digital[c].PollingTime, 0, 0});
    }
    for (ScheduleEntry& e : out) {
        e.Offset = offset_of(random());
        // With now 1000, PollingTime 60 and Offset 22 the entry fires at 1082.
        e.FireAt = now + e.PollingTime + e.Offset;
    }
    return out;
}

const PolledModule& polled_module(const ScheduleEntry& entry, const PolledCards& analog,
                                  const PolledCards& digital) {
    const auto c = static_cast<size_t>(entry.Index);
    return analog[c].Module_Id >= 0 ? analog[c] : digital[c];
}

std::string object_id_text(int64_t module_id) { return std::to_string(module_id); }

}  // namespace echobus
