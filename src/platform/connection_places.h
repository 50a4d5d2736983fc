// The give-way rule of the servers that keep their LAN peers' connections
// between exchanges (the ModBus slave's masters, the bridges' clients): a
// connection is never dropped for being quiet while the list has room; when a
// newcomer finds the list full, the address that holds the most places (the
// newcomer counted with its own address) gives up its quietest connection,
// quietest meaning the longest since its last whole request (its connect
// until it sent one). So neither silent connections nor one busy host can
// lock a real peer out: a host that fills the list loses its own places
// first, and a host's only connection never goes to make room for another
// host. When every address holds a single place, the newcomer is refused.
//
// Counting the newcomer with its address lets a peer whose old connection
// died without a word (a cut cable) take that place back at once.
//
// Pure: the caller keeps the list and its times, and says what to do.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

struct ConnectionPlace {
    std::string_view address;  // the peer's address, as the owner writes it
    std::chrono::steady_clock::time_point last_request;
};

struct PlaceVerdict {
    enum class Kind { Room, GiveWay, Refused };
    Kind kind = Kind::Room;
    size_t at = 0;  // GiveWay: the index of the place that gives way
};

// What a newcomer from `address` meets at a list of `room` places holding `held`.
PlaceVerdict place_for_newcomer(std::span<const ConnectionPlace> held, size_t room, std::string_view address);
