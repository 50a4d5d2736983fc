// The ModBus password's back-off per master (see modbus_password_backoff.h).
#include "modbus_password_backoff.h"

#include <algorithm>

namespace alarmbusd {

PasswordBackoff::Clock::duration PasswordBackoff::wait_left(const std::string& master, Clock::time_point now) const {
    const auto held = by_master_.find(master);
    if (held == by_master_.end() || held->second.next_try <= now) return Clock::duration::zero();
    return held->second.next_try - now;
}

PasswordBackoff::Wrong PasswordBackoff::wrong(const std::string& master, Clock::time_point now) {
    if (by_master_.size() >= kMasters && !by_master_.contains(master)) {
        const auto oldest = std::min_element(by_master_.begin(), by_master_.end(), [](const auto& a, const auto& b) {
            return a.second.next_try < b.second.next_try;
        });
        by_master_.erase(oldest);
    }
    Tries& tries = by_master_[master];
    ++tries.in_a_row;
    const int wait = std::min(1 << std::min(tries.in_a_row - 1, 9), kMostSeconds);
    tries.next_try = now + std::chrono::seconds(wait);
    return {tries.in_a_row, wait};
}

}  // namespace alarmbusd
