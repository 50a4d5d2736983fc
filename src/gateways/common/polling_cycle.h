// The polling cycle of the panels that answer every command (Securforce and
// Technolife security): seven states, one step per idle step of the gateway
// that sent nothing. Each state counts its own steps; when its condition
// holds and its count reaches its threshold, the count starts again and the
// state's read is due. With every condition true one cycle is 7 steps, so the
// warnings are read every 77th step, radio zone status every 91st, radio
// memory alarms every 21st, wired zone status every 105th, wired memory
// alarms every 35th and the partitions every 49th. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace gwskel {

// What a read needs loaded to be worth asking.
enum class PollNeeds : uint8_t { Nothing, RadioZones, WiredZones, Partitions };

struct PollRow {
    int threshold;
    PollNeeds needs;
    char command;  // the read's letter ('?' type); 0: the state queues nothing
};

inline constexpr std::array<PollRow, 7> kPanelPollCycle = {{
    {11, PollNeeds::Nothing, 'D'},     // central warnings
    {13, PollNeeds::RadioZones, 'R'},  // radio zone status
    {3, PollNeeds::RadioZones, 'r'},   // radio zone memory alarms
    {15, PollNeeds::WiredZones, 'F'},  // wired zone status
    {5, PollNeeds::WiredZones, 'f'},   // wired zone memory alarms
    {7, PollNeeds::Partitions, 'A'},   // partition status
    {10, PollNeeds::Nothing, 0},       // a pause
}};

class PollingCycle {
public:
    // One step; the row (index into kPanelPollCycle) whose read is due now.
    // `loaded(needs)` tells whether the table a read needs is loaded.
    template <class Loaded>
    std::optional<size_t> step(Loaded loaded) {
        const size_t row = state_;
        const PollRow& r = kPanelPollCycle[row];
        state_ = (state_ + 1) % kPanelPollCycle.size();
        // A state whose table is not loaded would count past its threshold
        // for ever (the tables do not change after start); it stops counting
        // instead, which no reader can tell apart and never overflows.
        if (r.needs != PollNeeds::Nothing && !loaded(r.needs)) return std::nullopt;
        if (++counters_[row] != r.threshold) return std::nullopt;
        counters_[row] = 0;
        if (r.command == 0) return std::nullopt;
        return row;
    }
    // 1 to 7, as the logs count them.
    int state() const { return static_cast<int>(state_) + 1; }

private:
    size_t state_ = 0;
    std::array<int, 7> counters_{};
};

}  // namespace gwskel
