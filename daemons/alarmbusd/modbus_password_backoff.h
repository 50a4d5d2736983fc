// The ModBus password's back-off, kept per master's address: each wrong
// password in a row from one address holds that address's next try off for
// twice as long as the one before (1 s, 2 s, 4 s ... at most 5 min), and its
// right one ends its count. A wrong try delays only the address that made
// it, so that a host guessing on the LAN cannot decide when the real master
// may unlock. Pure: the caller hands in the time.
//
// The table holds at most kMasters addresses; a new one beyond them takes the
// place of the address whose wait ended longest ago.
#pragma once

#include <chrono>
#include <cstddef>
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
    // A wrong password from `master`: its count in a row, and the seconds
    // its next try is now held off.
    struct Wrong {
        int in_a_row;
        int wait_seconds;
    };
    Wrong wrong(const std::string& master, Clock::time_point now);
    // The right password from `master`: its count starts over.
    void right(const std::string& master) { by_master_.erase(master); }

private:
    struct Tries {
        int in_a_row = 0;
        Clock::time_point next_try;
    };
    std::map<std::string, Tries> by_master_;
};

}  // namespace alarmbusd
