// Whether the panel's reports may change the cached partialization states.
// An alignment from the core (ALIGNSAIPARTIALIZATIONVALUE) holds them off:
// the panel still reports the state it had, and taking that report would
// undo the alignment. A set request (SENDSAIPARTIALIZATIONSETVALUE) lets
// them in at once. The hold ends at the top of the first loop pass more than
// five seconds after the alignment, so it lasts at most one loop time-out longer.
#pragma once

#include <ctime>

class SaiPartializationWindow {
public:
    static constexpr time_t kHoldSeconds = 5;

    void aligned(time_t now) {
        open_ = false;
        since_ = now;
    }
    void set(time_t now) {
        open_ = true;
        since_ = now;
    }
    // Run at the top of each pass.
    void renew(time_t now) {
        if (!open_ && now - since_ > kHoldSeconds) open_ = true;
    }
    bool open() const { return open_; }

private:
    bool open_ = true;
    time_t since_ = 0;
};
