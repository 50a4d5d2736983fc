// The accept half of the servers that keep their LAN peers' connections
// between exchanges: the ModBus slave's masters (daemons/alarmbusd), the
// bridges' clients (src/gateways/bridge, ports 10011 and 2101) and the EIBD
// notify service's listeners (src/gateways/eib/process). Each keeps one
// `PeerPlaces`: the list of its connections' places, the table of since when
// it has served each address (`ServedAddresses`), the give-way rule below and
// the bound on its lines per connection. The server accepts, asks `admit`,
// and takes the newcomer, cuts the connection it names, or refuses the
// newcomer, as told; it says when a connection sent a whole request (`asked`)
// and when one ended (`left`). This header is the rule's one written home.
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
//     to send one (of those, the address first served latest, then the one
//     connected longest): no master at work.
//  4. Every address holds one place: the place of the address first served
//     latest, if the newcomer's address was served before it. So addresses
//     that keep asking or listening can neither push out nor keep out a peer
//     served before they came. On a server whose peers may only listen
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
// counts as served before every other address (step 4).
//
// Served: at the ModBus slave a whole request; at the bridges a read of a
// client's bytes and its connection taken; at the notify service its
// connection taken. An address missing from the table counts as first served
// latest of all: one never served, or one the table let go. A full table lets
// go of the address first served latest, never of one served earlier, so
// that addresses that keep coming cannot push the peers that were there first
// out of the table either.
//
// Lines: a server's lines for each connection (the ModBus slave's buffer
// sizes, a refusal, a place given way) are logged for the first connection
// of each address in a start that has them; the rest are counted, and
// `PeerPlaces` tells their count once every `kUntoldEvery` at the next
// connection.
//
// What the rule cannot know:
//  - An address is all it knows of a peer. Hosts behind one router (NAT)
//    share an address: they count as one host, hold its places between them,
//    and one of them that fills the list pushes out the others first. One
//    host with many addresses counts as many hosts: only the order of first
//    service holds against it, not the count of places.
//  - 127.0.0.1 is trusted as the box's own, the core's listeners; any program
//    on the box, or a port forwarded to it by the box, is the box too.
//  - Who was served first is known since the server's start only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// How often the count of the lines not logged one by one is told, at most.
inline constexpr std::chrono::seconds kUntoldEvery{30};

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

    // `address` was served at `now`.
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
// holding `held`, on a server of `peers` that has served `served`. Pure.
PlaceVerdict place_for_newcomer(std::span<const ConnectionPlace> held, size_t room, std::string_view address,
                                const ServedAddresses& served, PeerKind peers,
                                std::chrono::steady_clock::time_point now);

// Which of a server's lines per connection are logged one by one: those of
// the first connection of each address in a start (of at most
// ServedAddresses::kBound addresses; the rest are counted from the first).
class FirstOfEachAddress {
public:
    // True the first time `address` comes; false (and counted) after.
    bool first(std::string_view address);
    // The count since the last take.
    size_t take_untold();

private:
    std::set<std::string, std::less<>> told_;
    size_t untold_ = 0;
};

// One server's list of places, its served table, the rule and its lines'
// bound (see the top of this header). Safe to call from several threads.
class PeerPlaces {
public:
    // A line of its own (the count of lines not logged one by one), given to
    // the server to log as it logs.
    using Teller = std::function<void(const std::string& line)>;

    PeerPlaces(size_t room, PeerKind peers, Teller tell);

    struct Admission {
        PlaceVerdict::Kind kind = PlaceVerdict::Kind::Room;
        // GiveWay: the descriptor whose place it takes, its address and
        // since when it is quiet (its last whole request, or its connect).
        int cut = -1;
        std::string cut_address;
        std::chrono::steady_clock::duration cut_silence{};
        // The first connection of its address in this start: its lines are logged.
        bool tell_connection = false;
        // The first refusal of its address, or the first place that the
        // cut connection's address gives way, in this start: that line is
        // logged.
        bool tell_verdict = false;
        size_t held = 0;  // the places held when it came
    };
    // The newcomer on `fd` from `address`: taken (Room, GiveWay: the place
    // of `cut`, which the server cuts) or refused (the server closes `fd`).
    Admission admit(int fd, std::string_view address, std::chrono::steady_clock::time_point now);
    // A whole request on `fd`.
    void asked(int fd, std::chrono::steady_clock::time_point now);
    // The connection on `fd` ended (or was never kept after all).
    void left(int fd);
    // Every connection ended.
    void clear();
    size_t size() const;

private:
    struct Place {
        int fd;
        std::string address;
        std::chrono::steady_clock::time_point connected;
        std::optional<std::chrono::steady_clock::time_point> last_request;
    };
    void tell_untold(std::chrono::steady_clock::time_point now);

    const size_t room_;
    const PeerKind peers_;
    const Teller tell_;
    mutable std::mutex lock_;
    std::vector<Place> places_;
    ServedAddresses served_;
    FirstOfEachAddress connections_;
    FirstOfEachAddress refusals_;
    FirstOfEachAddress give_ways_;
    std::optional<std::chrono::steady_clock::time_point> untold_since_;
};
