// The give-way rule of the servers that keep their LAN peers' connections
// between exchanges (the ModBus slave's masters, the bridges' clients, the
// EIBD notify service's listeners): a connection is never dropped for being
// quiet while the list has room. Each server remembers, in a bounded table
// (`ServedAddresses`), since when it has served each address and the longest
// gap between that address's requests. When a newcomer finds the list full:
//  - a connection from the box itself (`kOwnBoxAddress`, where the core's own
//    listeners connect from) never gives way to one from another address.
//  - the address that holds the most places (the newcomer counted with its
//    own address) gives up its quietest connection, quietest meaning the
//    longest since its last whole request (its connect until it sent one).
//    So a host that fills the list loses its own places first, and a host's
//    only connection never goes to make room for a busy host.
//  - when every address holds a single place, on a server whose peers all
//    ask (`PeerKind::Asks`, the ModBus slave), in this order:
//     1. a connection that has sent no whole request since its connect,
//        once it has had `kFirstRequestGrace` to send its first one (of
//        those, the address first served latest, then the one connected
//        longest): no master at work;
//     2. the place of the address first served latest, if the newcomer's
//        address was served before it: so addresses that keep asking can
//        neither push out nor keep out a master served before they came;
//     3. the connection longest without a whole request, if that is both
//        `kLongSilence` or more and more than twice the longest gap its
//        address has left between requests: so many addresses that asked
//        once and went quiet give way to a master new to the server, while a
//        master that polls now and then, however seldom, keeps its place.
//     Only when none of these exists is the newcomer refused.
//  - on a server whose peers may only listen (`PeerKind::MayOnlyListen`, the
//    bridges and the notify service: never sending says nothing there), the
//    place of the address first seen latest goes. So the listeners that were
//    there first keep their places however many addresses keep coming, and
//    a newcomer always finds one.
//
// Counting the newcomer with its address lets a peer whose old connection
// died without a word (a cut cable) take that place back at once.
//
// An address missing from the table counts as first served latest of all:
// one never served, or one the table let go. When the table is full, the
// address first served latest is let go to make room, never one served
// earlier, so that addresses that keep coming cannot push the peers that were
// there first out of the table either.
//
// Pure: the caller keeps the list, the table and the times, and says what to do.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// How long a fresh connection may take to send its first whole request
// before it counts as one that sends none: the time a ModBus master has to
// finish an ADU.
inline constexpr std::chrono::seconds kFirstRequestGrace{1};
// A connection that has sent requests but none for this long (and for more
// than twice its address's longest gap) gives way to a newcomer when every
// address holds a single place.
inline constexpr std::chrono::seconds kLongSilence{30};
// The box's own address, as the servers write it.
inline constexpr std::string_view kOwnBoxAddress = "127.0.0.1";

// Since when a server has served each address: bounded, in memory.
class ServedAddresses {
public:
    struct Served {
        std::chrono::steady_clock::time_point first;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::duration longest_gap{};
    };
    // Far more masters or listeners than a plant has, and few enough that
    // a full table costs a scan of it only when a new address comes.
    static constexpr size_t kBound = 1024;

    // `address` was served at `now`: a whole request, or a listener taken.
    void served(std::string_view address, std::chrono::steady_clock::time_point now);
    const Served* find(std::string_view address) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, Served, std::less<>> entries_;
};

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
