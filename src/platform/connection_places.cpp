// The accept half of the servers that keep their peers' connections (see connection_places.h).
#include "connection_places.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lasting_file.h"
#include "served_addresses_codec.h"

using PlacesClock = std::chrono::steady_clock;

bool ServedAddresses::served(std::string_view address, PlacesClock::time_point now) {
    if (const auto known = entries_.find(address); known != entries_.end()) {
        Served& s = known->second;
        s.longest_gap = std::max(s.longest_gap, now - s.last);
        s.last = now;
        if (s.ranked || now - s.first < kEarnRank) return false;
        s.ranked = now;
        return true;
    }
    if (entries_.size() >= kBound) {
        auto last = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (rank(e->first) > rank(last->first)) last = e;
        entries_.erase(last);
    }
    entries_.emplace(std::string(address), Served{now, now, {}, std::nullopt});
    return false;
}

void ServedAddresses::rank_before_start(std::span<const std::string> addresses, PlacesClock::time_point now) {
    // A nanosecond apart, just before the start: every rank earned in this
    // start is `kEarnRank` after it.
    auto since = now - PlacesClock::duration(addresses.size() + 1);
    for (const std::string& address : addresses) {
        since += PlacesClock::duration(1);
        Served& s = entries_.try_emplace(address, Served{now, now, {}, std::nullopt}).first->second;
        if (!s.ranked || *s.ranked > since) s.ranked = since;
    }
}

ServedAddresses::Rank ServedAddresses::rank(std::string_view address) const {
    if (address == kOwnBoxAddress) return {0, {}};
    const Served* s = find(address);
    if (s == nullptr) return {3, {}};
    if (s->ranked) return {1, *s->ranked};
    return {2, s->first};
}

std::vector<std::string> ServedAddresses::first_ranked(size_t most) const {
    std::vector<std::pair<PlacesClock::time_point, std::string>> ranked;
    for (const auto& [address, s] : entries_)
        if (s.ranked) ranked.emplace_back(*s.ranked, address);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (size_t i = 0; i < ranked.size() && i < most; ++i) out.push_back(std::move(ranked[i].second));
    return out;
}

const ServedAddresses::Served* ServedAddresses::find(std::string_view address) const {
    const auto known = entries_.find(address);
    return known == entries_.end() ? nullptr : &known->second;
}

namespace {

// Since when a place has been quiet: its last whole request, or its connect.
PlacesClock::time_point quiet_since(const ConnectionPlace& p) { return p.last_request.value_or(p.connected); }

// The index of the place that `earlier` ranks first among those `eligible`
// lets in, or `held.size()` when none is eligible.
template <typename Eligible, typename Earlier>
size_t first_of(std::span<const ConnectionPlace> held, Eligible eligible, Earlier earlier) {
    size_t best = held.size();
    for (size_t i = 0; i < held.size(); ++i) {
        if (!eligible(held[i])) continue;
        if (best == held.size() || earlier(held[i], held[best])) best = i;
    }
    return best;
}

}  // namespace

PlaceVerdict place_for_newcomer(std::span<const ConnectionPlace> held, size_t room, std::string_view address,
                                const ServedAddresses& served, PeerKind peers, PlacesClock::time_point now) {
    if (held.size() < room) return {PlaceVerdict::Kind::Room, 0};
    // The box's own connections are the core's listeners: no LAN host may
    // take their places, however it spreads itself over addresses.
    const auto may_go = [&](const ConnectionPlace& p) { return address == kOwnBoxAddress || p.address != kOwnBoxAddress; };
    // A list of a few hundred places at most: counting again for each one
    // costs less than keeping a map.
    const auto places = [&](std::string_view of) {
        return static_cast<size_t>(std::count_if(held.begin(), held.end(),
                                                 [&](const ConnectionPlace& p) { return p.address == of; })) +
               (of == address ? 1 : 0);
    };
    size_t most = places(address);
    for (const ConnectionPlace& p : held)
        if (may_go(p)) most = std::max(most, places(p.address));
    const auto quieter = [](const ConnectionPlace& a, const ConnectionPlace& b) {
        return quiet_since(a) < quiet_since(b);
    };
    if (most > 1) {
        // `most` > 1 is held by an address with places in the list that may
        // go (the newcomer's own, or another's), so one is found.
        const size_t quietest = first_of(
            held, [&](const ConnectionPlace& p) { return may_go(p) && places(p.address) == most; }, quieter);
        return {PlaceVerdict::Kind::GiveWay, quietest};
    }
    // Every address holds one place. The least established first: the
    // address that ranks last, then the connection taken latest.
    const auto later_served = [&](const ConnectionPlace& a, const ConnectionPlace& b) {
        const auto ra = served.rank(a.address);
        const auto rb = served.rank(b.address);
        return ra != rb ? ra > rb : a.connected > b.connected;
    };
    const size_t latest = first_of(held, may_go, later_served);
    const bool served_before_latest = latest < held.size() && served.rank(address) < served.rank(held[latest].address);
    if (peers == PeerKind::MayOnlyListen) {
        if (served_before_latest) return {PlaceVerdict::Kind::GiveWay, latest};
        return {PlaceVerdict::Kind::Refused, 0};
    }
    // A connection that never asked anything is no master at work. Ranking
    // it with the others by its quiet spell alone was tempting, but then a
    // master that polls once a minute would go before a connection that has
    // been silent since it came a few seconds ago.
    const size_t mute = first_of(
        held,
        [&](const ConnectionPlace& p) {
            return may_go(p) && !p.last_request && now - p.connected >= kFirstRequestGrace;
        },
        [&](const ConnectionPlace& a, const ConnectionPlace& b) {
            const auto ra = served.rank(a.address);
            const auto rb = served.rank(b.address);
            return ra != rb ? ra > rb : a.connected < b.connected;
        });
    if (mute < held.size()) return {PlaceVerdict::Kind::GiveWay, mute};
    if (served_before_latest) return {PlaceVerdict::Kind::GiveWay, latest};
    // A master's own pace says how long a silence of its is: one that polls
    // each minute is not gone after 30 s.
    const auto silent_long = [&](const ConnectionPlace& p) {
        const ServedAddresses::Served* s = served.find(p.address);
        const PlacesClock::duration silence = now - quiet_since(p);
        return may_go(p) && silence >= kLongSilence && (s == nullptr || silence > 2 * s->longest_gap);
    };
    const size_t quietest = first_of(held, silent_long, quieter);
    if (quietest < held.size()) return {PlaceVerdict::Kind::GiveWay, quietest};
    return {PlaceVerdict::Kind::Refused, 0};
}

bool FirstOfEachAddress::first(std::string_view address) {
    if (told_.contains(address)) {
        ++untold_;
        return false;
    }
    // Past the bound, an address new to it is counted too: the set of
    // addresses told stays as small as the served table.
    if (told_.size() >= ServedAddresses::kBound) {
        ++untold_;
        return false;
    }
    told_.emplace(address);
    return true;
}

size_t FirstOfEachAddress::take_untold() { return std::exchange(untold_, 0); }

PeerPlaces::PeerPlaces(size_t room, PeerKind peers, Teller tell, Teller tell_loss)
    : room_(room), peers_(peers), tell_(std::move(tell)), tell_loss_(tell_loss ? std::move(tell_loss) : tell_) {}

PeerPlaces::Admission PeerPlaces::admit(int fd, std::string_view address, PlacesClock::time_point now) {
    const std::lock_guard hold(lock_);
    Admission admission;
    admission.held = places_.size();
    admission.tell_connection = connections_.first(address);
    std::vector<ConnectionPlace> held;
    held.reserve(places_.size());
    for (const Place& p : places_) {
        // A listener that holds a place is being served.
        if (peers_ == PeerKind::MayOnlyListen) served(p.address, now);
        held.push_back({p.address, p.connected, p.last_request});
    }
    const PlaceVerdict verdict = place_for_newcomer(held, room_, address, served_, peers_, now);
    admission.kind = verdict.kind;
    if (verdict.kind == PlaceVerdict::Kind::Refused) {
        admission.tell_verdict = refusals_.first(address);
    } else {
        if (verdict.kind == PlaceVerdict::Kind::GiveWay) {
            const Place& cut = places_[verdict.at];
            admission.cut = cut.fd;
            admission.cut_address = cut.address;
            admission.cut_silence = now - cut.last_request.value_or(cut.connected);
            admission.tell_verdict = give_ways_.first(cut.address);
            places_.erase(places_.begin() + static_cast<std::ptrdiff_t>(verdict.at));
        }
        // A listener is served from the moment it is taken; a peer that
        // asks, from its first whole request.
        if (peers_ == PeerKind::MayOnlyListen) served(address, now);
        places_.push_back({fd, std::string(address), now, std::nullopt});
    }
    tell_untold(now);
    return admission;
}

void PeerPlaces::asked(int fd, PlacesClock::time_point now) {
    const std::lock_guard hold(lock_);
    for (Place& p : places_) {
        if (p.fd != fd) continue;
        p.last_request = now;
        served(p.address, now);
        return;
    }
}

void PeerPlaces::left(int fd) {
    const std::lock_guard hold(lock_);
    std::erase_if(places_, [fd](const Place& p) { return p.fd == fd; });
}

void PeerPlaces::clear() {
    const std::lock_guard hold(lock_);
    places_.clear();
}

size_t PeerPlaces::size() const {
    const std::lock_guard hold(lock_);
    return places_.size();
}

void PeerPlaces::tell_untold(PlacesClock::time_point now) {
    if (!untold_since_) {
        untold_since_ = now;
        return;
    }
    if (now - *untold_since_ < kUntoldEvery) return;
    const size_t connections = connections_.take_untold();
    const size_t refusals = refusals_.take_untold();
    const size_t give_ways = give_ways_.take_untold();
    untold_since_ = now;
    if (connections + refusals + give_ways == 0) return;
    tell_("not logged one by one since the last count: " + std::to_string(connections) + " connections, " +
          std::to_string(refusals) + " refusals, " + std::to_string(give_ways) + " places given way");
}

void PeerPlaces::served(std::string_view address, PlacesClock::time_point now) {
    const bool earned = served_.served(address, now);
    if (kept_path_.empty()) return;
    if (earned && kept_.size() < kKeptRanks) {
        // A rank earned now comes after every rank before it: the list grows
        // at its end.
        kept_.emplace_back(address);
        kept_written_ = false;
    }
    if (!kept_written_ && earned) write_kept();
}

void PeerPlaces::write_kept() {
    const LastingWrite written = write_lasting_file(kept_path_, encode_served_addresses(kept_));
    kept_written_ = static_cast<bool>(written);
    if (!written)
        tell_loss_("first served: cannot write " + kept_path_ + " (" + std::strerror(written.error) + "), at its " +
              lasting_step_text(written.failed) + "; tried again at the next rank earned");
}

void PeerPlaces::keep_on(std::string path, std::span<const std::string> first, PlacesClock::time_point now) {
    const std::lock_guard hold(lock_);
    kept_path_ = std::move(path);
    const char* name = kept_path_.c_str();
    if (const LastingLeftovers leftovers = remove_cut_writes(kept_path_); leftovers.removed > 0)
        tell_("first served: temporary files of a cut write of " + kept_path_ + " removed: " +
              std::to_string(leftovers.removed));
    const LastingRead read = read_lasting_file(kept_path_, 64 * kKeptRanks);
    std::optional<std::vector<std::string>> kept;
    if (read.outcome == LastingRead::Outcome::Read) kept = decode_served_addresses(read.text, kKeptRanks);
    if (kept) {
        kept_ = std::move(*kept);
        tell_("first served: " + std::to_string(kept_.size()) + " read from " + kept_path_);
    } else if (read.outcome == LastingRead::Outcome::Missing) {
        tell_(std::string("first served: none kept yet in ") + name);
    } else if (read.outcome == LastingRead::Outcome::Unreadable) {
        tell_loss_("first served: cannot read " + kept_path_ + " (" + std::strerror(read.error) + "), none carried over");
    } else {
        tell_loss_("first served: " + kept_path_ + " is damaged, none carried over");
    }
    // Damaged or not: the next rank earned writes the file whole.
    kept_written_ = static_cast<bool>(kept);
    std::vector<std::string> ranks(first.begin(), first.end());
    ranks.insert(ranks.end(), kept_.begin(), kept_.end());
    served_.rank_before_start(ranks, now);
}
