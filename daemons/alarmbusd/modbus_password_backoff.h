// The ModBus password's back-off. Each wrong password in a row holds the
// next try off for twice as long as the one before (1 s, 2 s, 4 s ... at
// most 5 min), and the right one ends the count. Pure: the caller hands in
// the time, and the known masters to begin with.
//
// Whose count a try meets depends on whether its address has given the
// right password before. A known master keeps a count of its own: only its
// own wrong tries hold it off, so that no host guessing on the LAN can
// decide when the real master may unlock. Every other address shares one
// count: a host that spreads its guesses over many addresses gets no more
// of them read than from one address alone (a count per unknown address
// would give each new address a fresh first try). The serial line's master
// (kSerialLine), which no LAN host can reach, always has a count of its own.
//
// At most kMasters known masters are kept; a new one beyond them takes the
// place of the one that unlocked longest ago, which only becomes unknown
// again. Nothing but the right password makes an address known, so a guesser
// cannot push the real masters out. The caller keeps the known masters
// across starts (`known`, and `right` telling when they changed).
//
// A try inside its count's wait is refused unread; the back-off counts the
// refusals of each wait, so that the caller can tell of the first at once
// and of their number when the wait is over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace alarmbusd {

class PasswordBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMasters = 256;
    static constexpr int kMostSeconds = 300;
    // The name the slave gives the master on its serial line.
    static constexpr const char* kSerialLine = "0.0.0.0";

    // `known`: the masters known from before, the one that unlocked longest
    // ago first (beyond kMasters the oldest are left out).
    explicit PasswordBackoff(const std::vector<std::string>& known = {});

    // How long `master` must still wait before a try of its own is read
    // (zero: it may try now).
    Clock::duration wait_left(const std::string& master, Clock::time_point now) const;
    // A wrong password from `master`: the count in a row it met, and the
    // seconds the tries that meet that count are now held off.
    struct Wrong {
        int in_a_row;
        int wait_seconds;
    };
    Wrong wrong(const std::string& master, Clock::time_point now);
    // The right password from `master`: the count it met starts over, and
    // `master` is known from now on. True when the known masters changed.
    bool right(const std::string& master);
    // A try from `master` refused inside its wait: true for the wait's first.
    bool refused(const std::string& master);
    // The waits that are over and had tries refused, each once: how many,
    // and how long the wait was.
    struct EndedWait {
        uint64_t refused;
        int wait_seconds;
    };
    std::vector<EndedWait> ended(Clock::time_point now);
    // The known masters, the one that unlocked longest ago first.
    std::vector<std::string> known() const;
    // Whether `master` has a count of its own: a known master, the serial line.
    bool knows(const std::string& master) const { return master == kSerialLine || known_.contains(master); }

private:
    struct Tries {
        int in_a_row = 0;
        Clock::time_point next_try;
        int wait_seconds = 0;
        uint64_t refused = 0;  // in the wait up to next_try
    };
    struct Known {
        Tries tries;
        uint64_t unlocked = 0;  // when it last gave the right password, in unlocks
    };
    std::map<std::string, Known> known_;
    Tries unknown_;
    Tries serial_;
    uint64_t unlocks_ = 0;
    // Refusals of waits that a read try ended before `ended` told of them.
    std::vector<EndedWait> untold_;

    // The count a try from `master` meets: the serial line's, its own once
    // known, else the shared one.
    template <typename Self>
    static auto& tries_of(Self& self, const std::string& master);
    // The wait of `tries` is over for good: its refusals wait in untold_.
    void close_wait(Tries& tries);
};

}  // namespace alarmbusd
