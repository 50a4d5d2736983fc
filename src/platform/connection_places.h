// The give-way rule of the servers that keep their LAN peers' connections
// between exchanges (the ModBus slave's masters, the bridges' clients, the
// EIBD notify service's listeners): a connection is never dropped for being
// quiet while the list has room. When a newcomer finds the list full:
//  - the address that holds the most places (the newcomer counted with its
//    own address) gives up its quietest connection, quietest meaning the
//    longest since its last whole request (its connect until it sent one).
//    So a host that fills the list loses its own places first, and a host's
//    only connection never goes to make room for a busy host.
//  - when every address holds a single place, a connection that has sent no
//    whole request since its connect gives way first (the one connected
//    longest), once it has had `kFirstRequestGrace` to send its first one;
//    failing that, the connection longest without a whole request, if that
//    is `kLongSilence` or more. Only when neither exists is the newcomer
//    refused. So many addresses with a silent connection each cannot lock a
//    real peer out either, while a master that polls now and then keeps its
//    place.
//
// Counting the newcomer with its address lets a peer whose old connection
// died without a word (a cut cable) take that place back at once.
//
// Pure: the caller keeps the list and its times, and says what to do.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

// How long a fresh connection may take to send its first whole request
// before it counts as one that sends none: the time a ModBus master has to
// finish an ADU.
inline constexpr std::chrono::seconds kFirstRequestGrace{1};
// A connection that has sent requests but none for this long gives way to a
// newcomer when every address holds a single place.
inline constexpr std::chrono::seconds kLongSilence{30};

struct ConnectionPlace {
    std::string_view address;  // the peer's address, as the owner writes it
    std::chrono::steady_clock::time_point connected;
    // Its last whole request; none while it has sent none since its connect.
    std::optional<std::chrono::steady_clock::time_point> last_request;
};

struct PlaceVerdict {
    enum class Kind { Room, GiveWay, Refused };
    Kind kind = Kind::Room;
    size_t at = 0;  // GiveWay: the index of the place that gives way
};

// What a newcomer from `address` meets at `now` at a list of `room` places holding `held`.
PlaceVerdict place_for_newcomer(std::span<const ConnectionPlace> held, size_t room, std::string_view address,
                                std::chrono::steady_clock::time_point now);
