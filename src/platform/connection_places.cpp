// The give-way rule (see connection_places.h).
#include "connection_places.h"

#include <algorithm>

namespace {

// Since when a place has been quiet: its last whole request, or its connect.
std::chrono::steady_clock::time_point quiet_since(const ConnectionPlace& p) {
    return p.last_request.value_or(p.connected);
}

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
                                std::chrono::steady_clock::time_point now) {
    if (held.size() < room) return {PlaceVerdict::Kind::Room, 0};
    // A list of a few hundred places at most: counting again for each one
    // costs less than keeping a map.
    const auto places = [&](std::string_view of) {
        return static_cast<size_t>(std::count_if(held.begin(), held.end(),
                                                 [&](const ConnectionPlace& p) { return p.address == of; })) +
               (of == address ? 1 : 0);
    };
    size_t most = places(address);
    for (const ConnectionPlace& p : held) most = std::max(most, places(p.address));
    const auto quieter = [](const ConnectionPlace& a, const ConnectionPlace& b) {
        return quiet_since(a) < quiet_since(b);
    };
    if (most > 1) {
        // `most` > 1 is held by an address with places in the list, so one is found.
        const size_t quietest =
            first_of(held, [&](const ConnectionPlace& p) { return places(p.address) == most; }, quieter);
        return {PlaceVerdict::Kind::GiveWay, quietest};
    }
    // Every address holds one place. A connection that never asked anything
    // is no master at work: the one connected longest goes first. Ranking it
    // with the others by its quiet spell alone was tempting, but then a
    // master that polls once a minute would go before a connection that
    // has been silent since it came a few seconds ago.
    const size_t mute = first_of(
        held, [&](const ConnectionPlace& p) { return !p.last_request && now - p.connected >= kFirstRequestGrace; },
        quieter);
    if (mute < held.size()) return {PlaceVerdict::Kind::GiveWay, mute};
    const size_t quietest = first_of(held, [](const ConnectionPlace&) { return true; }, quieter);
    if (quietest < held.size() && now - quiet_since(held[quietest]) >= kLongSilence)
        return {PlaceVerdict::Kind::GiveWay, quietest};
    return {PlaceVerdict::Kind::Refused, 0};
}
