// The value reports of a gateway that reports an object's value with every
// frame that carries it, also when the value did not change (the Solvo
// intakes): each frame's report goes out at once; one that the core refused
// stays owed, one report per object, and goes again on a later pass of the
// loop (at the reports' pace) until the core took it or a newer value of the
// object replaced it. The refusal's line is logged once per change of the
// core's answer, on the one ReportOnChange rule. Also for a gateway that
// reports only changes (SAI's partializations): its refused change is owed
// the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "logging.h"
#include "report_on_change.h"

namespace gwskel {

class OwedValues {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one object's value to the core; the core's code (0: taken).
    using Send = std::function<int(int64_t object_id, const std::string& value)>;
    // Logs a refusal of the report, with the core's code.
    using Refusal = std::function<void(int code)>;

    explicit OwedValues(Clock::duration pace = std::chrono::seconds(1)) : pace_(pace) {}

    // A frame's value of `object_id`, sent now; `refusal` is the error line
    // its refusal logs (printed as it stands, no format).
    void report(int64_t object_id, const std::string& value, std::string refusal, const Send& send,
                Clock::time_point now = Clock::now()) {
        report(object_id, value, Refusal([refusal = std::move(refusal)](int) { error("%s", refusal.c_str()); }), send,
               now);
    }
    // The same, with a refusal's line that carries the core's code.
    void report(int64_t object_id, const std::string& value, Refusal refusal, const Send& send,
                Clock::time_point now = Clock::now()) {
        Owed& owed = owed_.try_emplace(object_id, pace_).first->second;
        owed.refusal = std::move(refusal);
        owed.report.observe(value);
        deliver(object_id, owed, send, now);
    }

    // Sends again every value the core still owes an answer to.
    void pass(const Send& send, Clock::time_point now = Clock::now()) {
        for (auto& [object_id, owed] : owed_)
            if (owed.report.due(now)) deliver(object_id, owed, send, now);
    }

private:
    struct Owed {
        explicit Owed(Clock::duration pace) : report(pace) {}
        ReportOnChange<std::string> report;
        Refusal refusal;
    };

    static void deliver(int64_t object_id, Owed& owed, const Send& send, Clock::time_point now) {
        const int code = send(object_id, *owed.report.view());
        if (owed.report.answered(code, now) && code != 0) owed.refusal(code);
    }

    Clock::duration pace_;
    std::map<int64_t, Owed> owed_;
};

}  // namespace gwskel
