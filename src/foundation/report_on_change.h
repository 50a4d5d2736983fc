// A value a gateway reports to the core when it changes. The gateway's own
// view follows the device at once; the report counts as delivered only once
// the core answered 0, and until then it is due again at the gateway's next
// pass (never sooner than the pace the gateway gives). The core's answer is
// worth a log line only when it differs from the answer before it, so a core
// that keeps refusing leaves one line, not one per retry.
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

    // The device's value as the gateway now sees it.
    void observe(const Value& value) { view_ = value; }
    const std::optional<Value>& view() const { return view_; }
    // A value the core holds already (read from its tables at start, or set
    // there by a request of its own): seen and delivered at once.
    void known(const Value& value) { view_ = delivered_ = value; }
    const std::optional<Value>& delivered() const { return delivered_; }

    // Whether the view still waits for the core: it differs from what the
    // core accepted and the pace since the last attempt is over.
    bool due(Clock::time_point now = Clock::now()) const {
        if (!view_ || view_ == delivered_) return false;
        return !attempted_ || now - *attempted_ >= pace_;
    }

    // The core's answer to a report of the current view; true when that
    // answer differs from the previous one (the caller logs it then).
    bool answered(int code, Clock::time_point now = Clock::now()) {
        attempted_ = now;
        if (code == 0) delivered_ = view_;
        return answers_.changed(code);
    }

private:
    Clock::duration pace_;
    std::optional<Value> view_;
    std::optional<Value> delivered_;
    std::optional<Clock::time_point> attempted_;
    AnswerLog<int> answers_;
};

}  // namespace gwskel
