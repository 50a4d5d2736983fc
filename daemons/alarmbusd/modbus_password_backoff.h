// The ModBus password's back-off. Each wrong password in a row holds the
// next try off for twice as long as the one before (1 s, 2 s, 4 s ... at
// most 5 min), and the right one ends the count. Pure: the caller hands in
// the time.
//
// Whose count a try meets depends on whether its address has given the
// right password before. A known master keeps a count of its own: only its
// own wrong tries hold it off, so that no host guessing on the LAN can
// decide when the real master may unlock. Every other address shares one
// count: a host that spreads its guesses over many addresses gets no more
// of them read than from one address alone (a count per unknown address
// would give each new address a fresh first try).
//
// At most kMasters known masters are kept; a new one beyond them takes the
// place of the one that unlocked longest ago, which only becomes unknown
// again. Nothing but the right password makes an address known, so a guesser
// cannot push the real masters out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace alarmbusd {

class PasswordBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMasters = 256;
    static constexpr int kMostSeconds = 300;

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
    // `master` is known from now on.
    void right(const std::string& master);

private:
    struct Tries {
        int in_a_row = 0;
        Clock::time_point next_try;
    };
    struct Known {
        Tries tries;
        uint64_t unlocked = 0;  // when it last gave the right password, in unlocks
    };
    std::map<std::string, Known> known_;
    Tries unknown_;
    uint64_t unlocks_ = 0;

    // The count a try from `master` meets: its own once known, else the shared one.
    template <typename Self>
    static auto& tries_of(Self& self, const std::string& master);
};

}  // namespace alarmbusd
