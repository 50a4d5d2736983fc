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
//     to send one (of those, the address ranked last, then the one connected
//     longest): no master at work.
//  4. Every address holds one place: the place of the address ranked last,
//     if the newcomer's address ranks before it (see "Rank" below). So
//     addresses that keep asking or listening can neither push out nor keep
//     out a peer served before they came, nor after a start of the server. On a server whose peers may only listen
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
// Served: at the ModBus slave a whole request; at the bridges a read of a
// client's bytes; at the bridges and the notify service a connection taken,
// and every connection held whenever a newcomer comes.
//
// Rank: an address earns its rank by being served over time, not by one
// probe: served again `kEarnRank` or more after it was first served, it ranks
// from then on, after every address that earned its rank before it. Ranked
// addresses come before those that have not earned one, and these among
// themselves by their first service; an address missing from the table
// (never served, or let go) ranks last of all. So a host seen once before
// the real peer came ranks before it only until the peer has been served
// for `kEarnRank`. A full table lets go of the address that ranks last, so
// that addresses that keep coming cannot push the peers that were there
// first out of the table either.
//
// Rank outlasts a start: the first `kKeptRanks` addresses to earn their rank
// are kept on lasting storage (`PeerPlaces::keep_on`, one file per server and
// runner, the text of served_addresses_codec.h, written whole and only when
// that list grows), and at the next start they rank before every address of
// that start, in their order, after the addresses the server names as first
// in any case (the ModBus slave's known masters). A file that is not there
// or is damaged means none carried over; the next rank earned writes a fresh
// one. Once the list is full it stays as it is: the earliest peers keep their
// rank for as long as the box keeps the file.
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
//  - Who was served first outlasts a start only through its file: a box
//    whose file is lost, or a peer that first earned its rank after the list
//    was full, starts over among the newcomers.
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
// Served again this long after its first service, an address earns its rank.
inline constexpr std::chrono::seconds kEarnRank{10};
// How many of the addresses that earned their rank first are kept for the
// next start: the earliest few dozen, more than the places of a ModBus slave
// or a bridge.
inline constexpr size_t kKeptRanks = 64;
// How often the count of the lines not logged one by one is told, at most.
inline constexpr std::chrono::seconds kUntoldEvery{30};

// Since when a server has served each address: bounded, in memory.
class ServedAddresses {
public:
    struct Served {
        std::chrono::steady_clock::time_point first;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::duration longest_gap{};
        // Since when it ranks (see the top); none until it earned a rank.
        std::optional<std::chrono::steady_clock::time_point> ranked;
    };
    // Far more masters or listeners than a plant has, and few enough that
    // a full table costs a scan of it only when a new address comes.
    static constexpr size_t kBound = 1024;

    // `address` was served at `now`; true when that earned it its rank.
    bool served(std::string_view address, std::chrono::steady_clock::time_point now);
    // `addresses` rank before every address of this start (whose first
    // service is `now` or later), in their order.
    void rank_before_start(std::span<const std::string> addresses, std::chrono::steady_clock::time_point now);
    // Where `address` stands, for a comparison: smaller ranks first.
    struct Rank {
        int tier;  // 0 the box's own, 1 ranked, 2 first served, 3 not in the table
        std::chrono::steady_clock::time_point since;
        auto operator<=>(const Rank&) const = default;
    };
    Rank rank(std::string_view address) const;
    // The ranked addresses in their order, the first `most`.
    std::vector<std::string> first_ranked(size_t most) const;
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

    // `tell_loss`, when given, tells the lines that say the lasting file was
    // lost (damaged, unreadable, not written), which a server may log at a
    // level of their own; without it `tell` tells them too.
    PeerPlaces(size_t room, PeerKind peers, Teller tell, Teller tell_loss = {});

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
    // The addresses that earned their rank first are kept in `path` on
    // lasting storage; `first` (read before, in their order) and then those
    // of the file rank before every address of this start. Tells through the
    // teller what it found of the file.
    void keep_on(std::string path, std::span<const std::string> first, std::chrono::steady_clock::time_point now);

private:
    struct Place {
        int fd;
        std::string address;
        std::chrono::steady_clock::time_point connected;
        std::optional<std::chrono::steady_clock::time_point> last_request;
    };
    void tell_untold(std::chrono::steady_clock::time_point now);
    // `address` served at `now`: the file written when that grew its list.
    void served(std::string_view address, std::chrono::steady_clock::time_point now);
    void write_kept();

    const size_t room_;
    const PeerKind peers_;
    const Teller tell_;
    const Teller tell_loss_;
    mutable std::mutex lock_;
    std::vector<Place> places_;
    ServedAddresses served_;
    FirstOfEachAddress connections_;
    FirstOfEachAddress refusals_;
    FirstOfEachAddress give_ways_;
    std::optional<std::chrono::steady_clock::time_point> untold_since_;
    std::string kept_path_;  // none: nothing kept
    std::vector<std::string> kept_;
    bool kept_written_ = true;  // false after a write that failed, to be tried again
};
