// The give-way rule (see connection_places.h).
#include "connection_places.h"

#include <algorithm>

PlaceVerdict place_for_newcomer(std::span<const ConnectionPlace> held, size_t room, std::string_view address) {
    if (held.size() < room) return {PlaceVerdict::Kind::Room, 0};
    // A list of a few dozen places at most: counting again for each one
    // costs less than keeping a map.
    const auto places = [&](std::string_view of) {
        return static_cast<size_t>(std::count_if(held.begin(), held.end(),
                                                 [&](const ConnectionPlace& p) { return p.address == of; })) +
               (of == address ? 1 : 0);
    };
    size_t most = places(address);
    for (const ConnectionPlace& p : held) most = std::max(most, places(p.address));
    if (most <= 1) return {PlaceVerdict::Kind::Refused, 0};
    // `most` > 1 is held by an address with places in the list, so one is found.
    size_t quietest = held.size();
    for (size_t i = 0; i < held.size(); ++i) {
        if (places(held[i].address) != most) continue;
        if (quietest == held.size() || held[i].last_request < held[quietest].last_request) quietest = i;
    }
    return {PlaceVerdict::Kind::GiveWay, quietest};
}
