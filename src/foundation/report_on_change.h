// A value a gateway reports to the core when it changes. The gateway's own
// view follows the device at once; the report counts as delivered only once
// the core answered 0. A change the device shows is due at once; only a view
// the core refused waits for the pace the gateway gives before it is tried
// again, so a core that refuses is not asked on every pass while a device
// that changes back and forth still has each of its changes sent when seen.
// The core's answer is worth a log line only when it differs from the answer
// before it, so a core that keeps refusing leaves one line, not one per retry.
#pragma once

#include <chrono>
#include <optional>

namespace gwskel {

// The core's answers to one kind of report (its code, or the text of the
// failure): an answer is worth a log line only when it differs from the one
// before it (the first answer counts as a change), so a core that keeps
// refusing leaves one line, not one per retry.
template <class Answer = int>
class AnswerLog {
public:
    bool changed(const Answer& answer) {
        const bool differs = !last_ || *last_ != answer;
        last_ = answer;
        return differs;
    }

private:
    std::optional<Answer> last_;
};

template <class Value>
class ReportOnChange {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReportOnChange(Clock::duration pace = Clock::duration::zero()) : pace_(pace) {}

    // The device's value as the gateway now sees it; a value that differs
    // from the view is a fresh change, not the repeat of a refused one.
    void observe(const Value& value) {
        if (view_ != value) refused_ = false;
        view_ = value;
    }
    const std::optional<Value>& view() const { return view_; }
    // A value the core holds already (read from its tables at start, or set
    // there by a request of its own): seen and delivered at once.
    void known(const Value& value) {
        view_ = delivered_ = value;
        refused_ = false;
    }
    const std::optional<Value>& delivered() const { return delivered_; }

    // Whether the view still waits for the core: it differs from what the
    // core accepted, and it is either not refused yet or the pace since its
    // refusal is over.
    bool due(Clock::time_point now = Clock::now()) const {
        if (!view_ || view_ == delivered_) return false;
        return !refused_ || now - refused_at_ >= pace_;
    }

    // The core's answer to a report of the current view; true when that
    // answer differs from the previous one (the caller logs it then).
    bool answered(int code, Clock::time_point now = Clock::now()) {
        refused_ = code != 0;
        if (refused_) refused_at_ = now;
        else delivered_ = view_;
        return answers_.changed(code);
    }

private:
    Clock::duration pace_;
    std::optional<Value> view_;
    std::optional<Value> delivered_;
    bool refused_ = false;  // the core refused the view as it stands
    Clock::time_point refused_at_{};
    AnswerLog<int> answers_;
};

}  // namespace gwskel
