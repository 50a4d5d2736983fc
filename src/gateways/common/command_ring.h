// The command queue of a panel gateway: a ring of a fixed number of slots, one
// of which always stays free, so that a full ring and an empty one differ by
// their two indexes alone (head == tail is empty). Commands leave in the order
// they came; a copy goes in and the caller gets the slot's value back. Only
// the gateway's loop touches it. Gateways differ in their slot count (60 for
// Bentel, 30 for Securforce and Technolife security, 6000 for Tecnoalarm).
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace gwskel {

template <class Command>
class CommandRing {
public:
    explicit CommandRing(size_t slots) : slots_(slots < 2 ? 2 : slots) {}

    // False, leaving the ring as it was, when it holds slots - 1 commands.
    bool push(const Command& command) {
        const size_t next = (tail_ + 1) % slots_.size();
        if (next == head_) return false;
        slots_[tail_] = command;
        tail_ = next;
        return true;
    }
    // The oldest command; none when the ring is empty.
    std::optional<Command> pop() {
        if (empty()) return std::nullopt;
        std::optional<Command> out(std::move(slots_[head_]));
        slots_[head_] = Command{};
        head_ = (head_ + 1) % slots_.size();
        return out;
    }
    bool empty() const { return head_ == tail_; }
    size_t size() const { return (tail_ + slots_.size() - head_) % slots_.size(); }
    size_t capacity() const { return slots_.size() - 1; }
    size_t head() const { return head_; }
    size_t tail() const { return tail_; }
    size_t slots() const { return slots_.size(); }

    // The slot `index` (0 to slots() - 1), for rings whose commands stay in
    // their slot until they are answered (answered_ring.h).
    Command& slot(size_t index) { return slots_[index]; }
    const Command& slot(size_t index) const { return slots_[index]; }
    // Calls f(slot index, command) for every slot from the oldest to the newest.
    template <class F>
    void for_each(F f) {
        for (size_t i = head_; i != tail_; i = (i + 1) % slots_.size()) f(i, slots_[i]);
    }
    template <class F>
    void for_each(F f) const {
        for (size_t i = head_; i != tail_; i = (i + 1) % slots_.size()) f(i, slots_[i]);
    }
    // Empty again, from slot 0.
    void clear() {
        for (Command& c : slots_) c = Command{};
        head_ = tail_ = 0;
    }

private:
    std::vector<Command> slots_;
    size_t head_ = 0;  // the oldest command
    size_t tail_ = 0;  // the next free slot
};

// The families' queue faces: 0 when the command went in, -1 when the ring is full.
template <class Command>
int enqueue_command(CommandRing<Command>& ring, const Command& command) {
    return ring.push(command) ? 0 : -1;
}
// 0 with the oldest command in *out; -1 when the ring is empty, -2 when there is no out.
template <class Command>
int dequeue_command(CommandRing<Command>& ring, Command* out) {
    if (ring.empty()) return -1;
    if (out == nullptr) return -2;
    *out = *ring.pop();
    return 0;
}

}  // namespace gwskel
