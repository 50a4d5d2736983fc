// The ModBus password's back-off (see modbus_password_backoff.h).
#include "modbus_password_backoff.h"

#include <algorithm>

namespace alarmbusd {

template <typename Self>
auto& PasswordBackoff::tries_of(Self& self, const std::string& master) {
    const auto known = self.known_.find(master);
    return known == self.known_.end() ? self.unknown_ : known->second.tries;
}

PasswordBackoff::Clock::duration PasswordBackoff::wait_left(const std::string& master, Clock::time_point now) const {
    const Tries& tries = tries_of(*this, master);
    if (tries.next_try <= now) return Clock::duration::zero();
    return tries.next_try - now;
}

PasswordBackoff::Wrong PasswordBackoff::wrong(const std::string& master, Clock::time_point now) {
    Tries& tries = tries_of(*this, master);
    ++tries.in_a_row;
    const int wait = std::min(1 << std::min(tries.in_a_row - 1, 9), kMostSeconds);
    tries.next_try = now + std::chrono::seconds(wait);
    return {tries.in_a_row, wait};
}

void PasswordBackoff::right(const std::string& master) {
    auto known = known_.find(master);
    if (known == known_.end()) {
        // The unknown addresses' count ends too: the right password broke
        // their row, as it does a known master's.
        unknown_ = Tries{};
        if (known_.size() >= kMasters) {
            known_.erase(std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
                return a.second.unlocked < b.second.unlocked;
            }));
        }
        known = known_.emplace(master, Known{}).first;
    }
    known->second.tries = Tries{};
    known->second.unlocked = ++unlocks_;
}

}  // namespace alarmbusd
