// The exchange of the panels that take one request at a time and answer it
// when they like (HESA EVO, HESA NX): three unbounded lists of message
// records (commands from the socket, polling requests, requests awaiting
// their answer), one request on the link at a time, a silence budget counted
// in idle ticks, and the polling phases as a table. Driven by the gateway's
// idle tick and by each message a listener brings; the gateway builds and
// writes the records, this only decides. Pure.
//
// Where it differs from the exchange as first described:
// - A request leaves the awaiting list once its wait has ended unanswered
//   (its budget ran out, or another message ended the wait): kept for ever,
//   a panel's late or stray message could still match it, and the list grew
//   by one for every unanswered request.
// - The budget counts the idle ticks since that request was written, not
//   since the budget was last spent: otherwise a request written late in an
//   old budget could be given up after a single tick, before the panel could
//   have answered at its line speed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gwskel {

// One polling phase: every idle tick with nothing to send steps one phase;
// a phase's own count of its steps reaching `threshold` makes its read due.
struct PollPhase {
    std::string_view name;  // "zones"
    int threshold;          // 0: a phase that polls nothing
};

// How a family compares its records.
template <class Record>
struct MessageRules {
    // Equal records: a take removes every element equal to the one taken.
    bool (*same)(const Record& a, const Record& b);
    // Whether `message` from the panel is the answer to the awaiting `request`.
    bool (*answers)(const Record& request, const Record& message);
    // HESA NX: a request equal to one already awaiting is not added again.
    bool awaiting_unique = false;
};

// The ticks a request is awaited before the next one may go.
inline constexpr uint32_t kSilenceBudgetTicks = 100;

// Microseconds that `bytes` take on a line of `baud`, 10 bits a byte, rounded up.
constexpr long line_time_us(long long bytes, long baud) {
    return static_cast<long>((bytes * 10LL * 1000000LL + baud - 1) / baud);
}
// The least length of a loop pass, so that the silence budget (more than
// kSilenceBudgetTicks quiet passes) covers an exchange of `exchange_us`.
constexpr long pass_floor_us(long exchange_us) {
    return (exchange_us + kSilenceBudgetTicks) / (kSilenceBudgetTicks + 1);
}

template <class Record>
class MessageLists {
public:
    MessageLists(MessageRules<Record> rules, std::span<const PollPhase> phases, size_t first_phase)
        : rules_(rules), phases_(phases), phase_(first_phase), counters_(phases.size(), 0) {}

    // ---- The lists ------------------------------------------------------------------------------
    // No list has a bound: 0 always (the -1 of a list that refuses stays with the callers' codes).
    int enqueue_priority(const Record& r) { return add(priority_, r); }
    int enqueue_polling(const Record& r) { return add(polling_, r); }
    const std::list<Record>& priority() const { return priority_; }
    const std::list<Record>& polling() const { return polling_; }
    size_t awaiting() const { return awaiting_.size(); }

    // The oldest element of `list` into `out`, removed with every element
    // equal to it; -1 when the list is empty.
    int dequeue(std::list<Record>& list, Record& out) const {
        if (list.empty()) return -1;
        out = list.front();
        list.remove_if([&](const Record& r) { return rules_.same(r, out); });
        return 0;
    }
    std::list<Record>& priority_list() { return priority_; }
    std::list<Record>& polling_list() { return polling_; }

    // A request written to the panel, to await its answer (HESA NX: not
    // when an equal one awaits already).
    void add_awaiting(const Record& r) {
        if (rules_.awaiting_unique &&
            std::any_of(awaiting_.begin(), awaiting_.end(), [&](const Awaiting& a) { return rules_.same(a.record, r); }))
            return;
        awaiting_.push_back({r});
    }

    // The awaiting request that `message` answers, newest first, taken out
    // with every awaiting element equal to it; none when nothing matches.
    std::optional<Record> take_answer(const Record& message) {
        for (auto it = awaiting_.rbegin(); it != awaiting_.rend(); ++it) {
            if (!rules_.answers(it->record, message)) continue;
            const Record found = it->record;
            awaiting_.remove_if([&](const Awaiting& a) { return rules_.same(a.record, found); });
            return found;
        }
        return std::nullopt;
    }

    // ---- The tick -------------------------------------------------------------------------------
    enum class Step : uint8_t {
        Waiting,    // a request is awaited; nothing else happens
        WaitEnded,  // the budget ran out: ready again at the next tick
        Send,       // `record` is to be written now (it awaits its answer from here)
        Poll,       // phase `phase`'s read is due: the caller queues it (written at the next tick)
        Idle,       // nothing to do
    };
    struct Tick {
        Step step = Step::Idle;
        Record record{};
        size_t phase = 0;
    };

    // One idle tick. `loaded(phase)` tells whether the table a phase reads
    // holds anything: a phase with nothing to read does not count.
    template <class Loaded>
    Tick idle_tick(Loaded loaded) {
        ++ticks_;
        Tick out;
        if (waiting_) {
            if (ticks_ - sent_tick_ <= kSilenceBudgetTicks) {
                out.step = Step::Waiting;
                return out;
            }
            end_wait();
            out.step = Step::WaitEnded;
            return out;
        }
        if (dequeue(priority_, out.record) == 0 || dequeue(polling_, out.record) == 0) {
            add_awaiting(out.record);
            waiting_ = true;
            sent_tick_ = ticks_;
            out.step = Step::Send;
            return out;
        }
        const size_t phase = phase_;
        phase_ = (phase_ + 1) % phases_.size();
        const PollPhase& row = phases_[phase];
        if (row.threshold <= 0 || !loaded(phase)) return out;
        if (++counters_[phase] < row.threshold) return out;
        counters_[phase] = 0;
        out.step = Step::Poll;
        out.phase = phase;
        return out;
    }

    // A message from the panel was handled: the wait (if any) is over, and
    // what still awaited its answer is given up.
    void message_handled() { end_wait(); }

    bool waiting() const { return waiting_; }
    // The phase the next polling step takes.
    size_t phase() const { return phase_; }

private:
    struct Awaiting {
        Record record;
    };

    static int add(std::list<Record>& list, const Record& r) {
        list.push_back(r);
        return 0;
    }
    // One request is on the link at a time, and nothing answers it once its
    // wait is over: the awaiting list empties with it.
    void end_wait() {
        waiting_ = false;
        awaiting_.clear();
    }

    MessageRules<Record> rules_;
    std::span<const PollPhase> phases_;
    size_t phase_;
    std::vector<int> counters_;
    std::list<Record> priority_, polling_;
    std::list<Awaiting> awaiting_;
    bool waiting_ = false;
    uint64_t ticks_ = 0;
    uint64_t sent_tick_ = 0;
};

}  // namespace gwskel
