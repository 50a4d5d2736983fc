// The table of the addresses a server has served (see served_addresses_table.h).
#include "served_addresses_table.h"

#include <algorithm>

using ServedClock = ServedAddresses::Clock;

bool ServedAddresses::note_service(std::string_view address, ServedClock::time_point now) {
    if (const auto known = entries_.find(address); known != entries_.end()) {
        Served& s = known->second;
        // The gap is measured before last_served moves to `now`; the other way round it would
        // always be zero.
        s.longest_gap = std::max(s.longest_gap, now - s.last_served);
        s.last_served = now;
        // First served at 0 s, an address served at 4 s stays unranked and one at 10 s earns its
        // rank. ranked_since is then left alone, so later services don't move it back in the
        // order.
        if (s.ranked_since || now - s.first_served < kEarnRank) return false;
        s.ranked_since = now;
        return true;
    }
    bool ranks_changed = false;
    // Room is made before the insert. The greatest rank goes: the newest unranked address if there
    // is one, and only otherwise the ranked one that earned its rank last.
    if (entries_.size() >= kBound) {
        auto last = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (rank(e->first) > rank(last->first)) last = e;
        // Read before the erase, which ends the entry's life.
        ranks_changed = last->second.ranked_since.has_value();
        entries_.erase(last);
    }
    entries_.emplace(std::string(address), Served{now, now, {}, std::nullopt});
    return ranks_changed;
}

void ServedAddresses::rank_before_start(std::span<const Carried> carried, ServedClock::time_point now) {
    // A nanosecond apart, just before the start: every rank earned in this
    // start is `kEarnRank` after it.
    auto since = now - ServedClock::duration(carried.size() + 1);
    // With three carried addresses the ranks begin at now-3, now-2 and now-1 ns.
    for (const Carried& c : carried) {
        since += ServedClock::duration(1);
        // An address already in the table keeps its entry, and the two are merged: the earlier
        // rank, the later service, and no lapsing if either side says so.
        Served& s = entries_.try_emplace(c.address, Served{now, c.last_served, {}, std::nullopt}).first->second;
        if (!s.ranked_since || *s.ranked_since > since) s.ranked_since = since;
        s.last_served = std::max(s.last_served, c.last_served);
        s.lapses = s.lapses && c.lapses;
    }
}

bool ServedAddresses::let_lapse(ServedClock::time_point now) {
    bool ranked_went = false;
    std::erase_if(entries_, [&](const auto& entry) {
        const Served& s = entry.second;
        // Exactly 168 hours without service is already a lapse.
        if (!s.lapses || now - s.last_served < kRankLapse) return false;
        ranked_went = ranked_went || s.ranked_since.has_value();
        return true;
    });
    return ranked_went;
}

ServedAddresses::Rank ServedAddresses::rank(std::string_view address) const {
    // Answered without a lookup, so the box's own address ranks first even when it has no entry.
    if (address == kOwnBoxAddress) return {0, {}};
    const Served* s = find(address);
    if (s == nullptr) return {3, {}};
    if (s->ranked_since) return {1, *s->ranked_since};
    return {2, s->first_served};
}

std::vector<std::pair<std::string, ServedClock::time_point>> ServedAddresses::lapsing_ranks() const {
    // Pointers into the map spare copying the entries for the sort; they hold because nothing here
    // changes the map.
    std::vector<std::pair<ServedClock::time_point, const std::pair<const std::string, Served>*>> ranked;
    for (const auto& entry : entries_)
        if (entry.second.ranked_since && entry.second.lapses) ranked.emplace_back(*entry.second.ranked_since, &entry);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, ServedClock::time_point>> out;
    out.reserve(ranked.size());
    for (const auto& [since, entry] : ranked) out.emplace_back(entry->first, entry->second.last_served);
    return out;
}

const ServedAddresses::Served* ServedAddresses::find(std::string_view address) const {
    const auto known = entries_.find(address);
    // The pointer lasts until its entry is erased; inserting other addresses doesn't move it.
    return known == entries_.end() ? nullptr : &known->second;
}
