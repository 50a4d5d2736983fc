// The place rule of the servers that keep their LAN peers' connections
// (connection_places.h): what a newcomer meets at a full list. Pure.
//
// The rule, for a newcomer from an address at a list of `room` places, in
// this order (`place_for_newcomer`; each step only when the ones before it
// found nothing):
//  1. Room left: it takes a place. No connection is dropped for being quiet
//     while the list has room, however seldom its peer asks.
//  2. An address holding more than one place (the newcomer counted with its
//     own address): the address that holds the most gives up its quietest
//     connection, quietest meaning the longest since its last whole request
//     (since its connect until it sent one). So a host that fills the list
//     loses its own places first, and a host's only connection never goes
//     to make room for a busy host; counting the newcomer lets a peer whose
//     old connection died without a word (a cut cable) take that place back.
//  3. Every address holds one place, on a server whose peers all ask
//     (`PeerKind::Asks`, the ModBus slave): a connection that has sent no
//     whole request since its connect, once it has had `kFirstRequestGrace`
//     to send one (of those, the address ranked last, then the one connected
//     longest): no master at work.
//  4. Every address holds one place: the place of the address ranked last,
//     if the newcomer's address ranks before it (served_addresses_table.h).
//     So addresses that keep asking or listening can neither push out nor
//     keep out a peer served before they came, nor after a start of the
//     server. On a server whose peers may only listen
//     (`PeerKind::MayOnlyListen`, the bridges and the notify service), this
//     is the only step: never sending says nothing there.
//  5. On a server whose peers all ask: the connection longest without a
//     whole request, if that is both `kLongSilence` or more and more than
//     twice the longest gap its address has left between requests. So many
//     addresses that asked once and went quiet give way to a master new to
//     the server, while a master that polls now and then, however seldom,
//     keeps its place.
//  6. Otherwise the newcomer is refused (a 17th host at a full bridge that
//     came after all 16).
// Throughout, a connection from the box itself (`kOwnBoxAddress`, where the
// core's own listeners connect from) never gives way to one from another
// address, however that host spreads itself over addresses, and the box
// ranks before every other address (step 4).
//
// What the rule cannot know:
//  - An address is all it knows of a peer. Hosts behind one router (NAT)
//    share an address: they count as one host, hold its places between them,
//    and one of them that fills the list pushes out the others first. One
//    host with many addresses counts as many hosts: only the order of first
//    service holds against it, not the count of places.
//  - 127.0.0.1 is trusted as the box's own, the core's listeners; any program
//    on the box, or a port forwarded to it by the box, is the box too.
//  - Who was served first outlasts a start only through its file: a box
//    whose file is lost starts over with the newcomers, but for the peers
//    the server or the admin names first.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "served_addresses_table.h"

// How long a fresh connection may take to send its first whole request
// before it counts as one that sends none: the time a ModBus master has to
// finish an ADU.
inline constexpr std::chrono::seconds kFirstRequestGrace{1};
// A connection that has sent requests but none for this long (and for more
// than twice its address's longest gap) gives way to a newcomer when every
// address holds a single place.
inline constexpr std::chrono::seconds kLongSilence{30};

// What the server's peers do: every one asks, or some may only listen.
enum class PeerKind { Asks, MayOnlyListen };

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

// What a newcomer from `address` meets at `now` at a list of `room` places
// holding `held`, on a server of `peers` that has served `served`.
PlaceVerdict place_for_newcomer(std::span<const ConnectionPlace> held, size_t room, std::string_view address,
                                const ServedAddresses& served, PeerKind peers,
                                std::chrono::steady_clock::time_point now);
