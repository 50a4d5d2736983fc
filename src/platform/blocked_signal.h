// One signal blocked for the life of the object; the mask found before is
// given back when it goes away (also on an early return).
#pragma once

#include <signal.h>

class BlockedSignal {
public:
    explicit BlockedSignal(int signo) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signo);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~BlockedSignal() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignal(const BlockedSignal&) = delete;
    BlockedSignal& operator=(const BlockedSignal&) = delete;

    // The mask before the block.
    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_;
};
