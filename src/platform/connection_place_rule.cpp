// The place rule (see connection_place_rule.h).
#include "connection_place_rule.h"

#include <algorithm>

using PlacesClock = std::chrono::steady_clock;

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
