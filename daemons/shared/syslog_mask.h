// The syslog mask a daemon last set, kept beside syslog's own so that a hot
// path asks whether a priority is logged without a call: a line that the
// mask drops then costs nothing, its arguments (a frame as hex) included.
// syslog's own check comes only after its lock, and the arguments are built
// before it; reading the mask with setlogmask(0) at each line takes the same
// lock. A daemon sets its mask through set_syslog_mask; one that never does
// logs every priority, as syslog does by default.
#pragma once

#include <syslog.h>

#include <atomic>

namespace daemonlog {

inline std::atomic<int> syslog_mask{LOG_UPTO(LOG_DEBUG)};

// setlogmask's own: the previous mask; 0 leaves the mask as it is.
inline int set_syslog_mask(int mask) {
    const int previous = setlogmask(mask);
    syslog_mask.store(setlogmask(0), std::memory_order_relaxed);
    return previous;
}

inline bool syslog_keeps(int priority) {
    return (syslog_mask.load(std::memory_order_relaxed) & LOG_MASK(LOG_PRI(priority))) != 0;
}

}  // namespace daemonlog

// syslog, with its arguments evaluated only when the mask keeps `priority`.
#define KEPT_SYSLOG(priority, ...)                                           \
    do {                                                                     \
        if (daemonlog::syslog_keeps(priority)) syslog(priority, __VA_ARGS__); \
    } while (0)
