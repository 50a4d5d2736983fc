// The ModBus password's back-off (see modbus_password_backoff.h).
#include "modbus_password_backoff.h"

#include <algorithm>
#include <utility>

namespace alarmbusd {

PasswordBackoff::PasswordBackoff(const std::vector<std::string>& known) {
    // With 300 addresses handed in, the first 44 are skipped. The rest are numbered in list order,
    // so a later unlock still ranks above all of them.
    const size_t skip = known.size() > kMasters ? known.size() - kMasters : 0;
    for (size_t i = skip; i < known.size(); ++i)
        if (known[i] != kSerialLine) known_[known[i]].unlocked = ++unlocks_;
}

// A template so that the const wait_left and the changing methods share one lookup. It uses find,
// since operator[] would make any address that merely asks a known one.
template <typename Self>
auto& PasswordBackoff::tries_of(Self& self, const std::string& master) {
    if (master == kSerialLine) return self.serial_;
    const auto known = self.known_.find(master);
    return known == self.known_.end() ? self.unknown_ : known->second.tries;
}

PasswordBackoff::Clock::duration PasswordBackoff::wait_left(const std::string& master, Clock::time_point now) const {
    const Tries& tries = tries_of(*this, master);
    if (tries.next_try <= now) return Clock::duration::zero();
    return tries.next_try - now;
}

void PasswordBackoff::close_wait(Tries& tries) {
    if (tries.refused > 0) untold_.push_back({tries.refused, tries.wait_seconds});
    tries.refused = 0;
}

PasswordBackoff::Wrong PasswordBackoff::wrong(const std::string& master, Clock::time_point now) {
    Tries& tries = tries_of(*this, master);
    // Must come before wait_seconds is overwritten: the refusals belong to the wait that just
    // ended, not to the one set below.
    close_wait(tries);
    ++tries.in_a_row;
    // The 1st wrong try gives 1 s, the 9th 256 s, the 10th 512 cut to 300. Capping the exponent at
    // 9 keeps the shift from overflowing in a long row.
    tries.wait_seconds = std::min(1 << std::min(tries.in_a_row - 1, 9), kMostSeconds);
    tries.next_try = now + std::chrono::seconds(tries.wait_seconds);
    return {tries.in_a_row, tries.wait_seconds};
}

bool PasswordBackoff::right(const std::string& master) {
    if (master == kSerialLine) {
        close_wait(serial_);
        serial_ = Tries{};
        return false;
    }
    auto known = known_.find(master);
    const bool fresh = known == known_.end();
    if (fresh) {
        // The unknown addresses' count ends too: the right password broke
        // their row, as it does a known master's.
        close_wait(unknown_);
        unknown_ = Tries{};
        // Room is made before the newcomer goes in: its entry starts with unlocked at 0 and would
        // itself be picked as the oldest.
        if (known_.size() >= kMasters) {
            const auto oldest = std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
                return a.second.unlocked < b.second.unlocked;
            });
            // The entry's refusals would vanish with it, so they move to untold_ first.
            close_wait(oldest->second.tries);
            known_.erase(oldest);
        }
        known = known_.emplace(master, Known{}).first;
    }
    close_wait(known->second.tries);
    known->second.tries = Tries{};
    known->second.unlocked = ++unlocks_;
    return fresh;
}

bool PasswordBackoff::refused(const std::string& master) { return ++tries_of(*this, master).refused == 1; }

std::vector<PasswordBackoff::EndedWait> PasswordBackoff::ended(Clock::time_point now) {
    std::vector<EndedWait> over = std::exchange(untold_, {});
    const auto look = [&](Tries& tries) {
        if (tries.refused == 0 || tries.next_try > now) return;
        over.push_back({tries.refused, tries.wait_seconds});
        // Only the refusals are cleared. in_a_row stays, so a wait that ran out does not shorten
        // the next one.
        tries.refused = 0;
    };
    look(unknown_);
    look(serial_);
    for (auto& [master, known] : known_) look(known.tries);
    return over;
}

std::vector<std::string> PasswordBackoff::known() const {
    // The map is sorted by address, so the order of unlocking is rebuilt from the unlock numbers,
    // the order the constructor expects back.
    std::vector<std::pair<uint64_t, std::string>> order;
    order.reserve(known_.size());
    for (const auto& [master, known] : known_) order.emplace_back(known.unlocked, master);
    std::sort(order.begin(), order.end());
    std::vector<std::string> masters;
    masters.reserve(order.size());
    for (auto& [unlocked, master] : order) masters.push_back(std::move(master));
    return masters;
}

}  // namespace alarmbusd
