// The accept half of the servers that keep their LAN peers' connections
// between exchanges: the ModBus slave's masters (daemons/alarmbusd), the
// bridges' clients (src/gateways/bridge, ports 10011 and 2101) and the EIBD
// notify service's listeners (src/gateways/eib/process). Each keeps one
// `PeerPlaces`, which owns its connections: the server hands it each
// connection it accepts (`admit`), and takes back the one to end, the
// newcomer refused or the connection whose place it took; it says when a
// connection sent a whole request (`asked`) and takes a connection back when
// it ended (`leave`). The server keeps no list of its own.
//
// What it is made of, one file each:
//  - the table of the addresses served and their ranks (served_addresses_table.h);
//  - the place rule: room, give way, refuse (connection_place_rule.h);
//  - the bound on the lines per connection (connection_line_bound.h);
//  - the ranks kept on lasting storage for the next start (kept_ranks_file.h).
//
// A service, which earns and keeps a rank: at the ModBus slave a whole
// request; at the bridges a read of a client's bytes; at the bridges and the
// notify service a connection taken, and every connection held whenever a
// newcomer comes (a listener that holds a place is being served).
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection_line_bound.h"
#include "connection_place_rule.h"
#include "kept_ranks_file.h"
#include "served_addresses_table.h"
#include "unique_fd.h"

// The descriptor of a connection a server hands to PeerPlaces: a UniqueFd,
// or a record of the server's own that owns one (the ModBus slave's, shared
// with its read thread) with a `descriptor_of` of its own.
inline int descriptor_of(const UniqueFd& fd) { return fd.get(); }

// What PeerPlaces decides, apart from the connections it holds: the served
// table, the rule, the lines' bound and the kept file. Not safe on its own:
// every call runs under the lock of the PeerPlaces that holds it.
class PlaceKeeper {
public:
    using Clock = std::chrono::steady_clock;
    // A line of its own (the count of lines not logged one by one, the kept
    // file's), given to the server to log as it logs.
    using Teller = std::function<void(const std::string& line)>;

    // `tell_loss`: see KeptRanksFile.
    PlaceKeeper(size_t room, PeerKind peers, Teller tell, Teller tell_loss = {});

    struct Decision {
        PlaceVerdict verdict;
        bool tell_connection = false;  // the first connection of its address in this start
        bool tell_refusal = false;     // Refused: the first refusal of its address in this start
    };
    // A newcomer from `address` at the places `held`: the held listeners
    // served, and its verdict.
    Decision decide(std::span<const ConnectionPlace> held, std::string_view address, Clock::time_point now);
    // The connection of `address` gives its place way: true the first time in this start.
    bool gives_way(std::string_view address) { return lines_.give_ways.first(address); }
    // The newcomer from `address` was taken.
    void taken(std::string_view address, Clock::time_point now);
    // A whole request from `address`.
    void asked(std::string_view address, Clock::time_point now);
    // After each of the above: the lines' count told, the lapsed ranks let
    // go, the kept file written when due.
    void settle(Clock::time_point now);
    void keep_on(std::string path, std::span<const std::string> first, Clock::time_point now,
                 KeptRanksFile::WallOf wall_of);
    const ServedAddresses& served() const { return served_; }

private:
    void note_service(std::string_view address, Clock::time_point now);
    // How often the table is swept for lapsed ranks: days matter, not seconds.
    static constexpr std::chrono::minutes kLapseSweepEvery{1};

    const size_t room_;
    const PeerKind peers_;
    const Teller tell_;
    ServedAddresses served_;
    ConnectionLines lines_;
    KeptRanksFile kept_;
    std::optional<Clock::time_point> swept_;
};

// One server's connections and their places (see the top of this header).
// Safe to call from several threads.
template <class Connection>
class PeerPlaces {
public:
    using Clock = std::chrono::steady_clock;
    using Teller = PlaceKeeper::Teller;

    // `tell_loss`, when given, tells the lines that say the file of ranks was
    // lost (damaged, unreadable, not written), which a server may log at a
    // level of its own; without it `tell` tells them too.
    PeerPlaces(size_t room, PeerKind peers, Teller tell, Teller tell_loss = {})
        : keeper_(room, peers, std::move(tell), std::move(tell_loss)) {}

    struct Admission {
        PlaceVerdict::Kind kind = PlaceVerdict::Kind::Room;
        // Refused: the newcomer, handed back for the server to end.
        Connection refused{};
        // GiveWay: the connection whose place it took, handed back for the
        // server to end; its descriptor, its address and since when it is
        // quiet (its last whole request, or its connect).
        Connection cut{};
        int cut_fd = -1;
        std::string cut_address;
        Clock::duration cut_silence{};
        // The first connection of its address in this start: its lines are logged.
        bool tell_connection = false;
        // The first refusal of its address, or the first place that the
        // cut connection's address gives way, in this start: that line is
        // logged.
        bool tell_verdict = false;
        size_t held = 0;  // the places held when it came
    };
    // The newcomer `connection` from `address`: taken (Room; GiveWay, in the
    // place of `cut`) or refused.
    Admission admit(Connection connection, std::string_view address, Clock::time_point now) {
        const std::lock_guard hold(lock_);
        Admission admission;
        admission.held = places_.size();
        std::vector<ConnectionPlace> held;
        held.reserve(places_.size());
        for (const Place& p : places_) held.push_back({p.address, p.connected, p.last_request});
        const PlaceKeeper::Decision decision = keeper_.decide(held, address, now);
        admission.kind = decision.verdict.kind;
        admission.tell_connection = decision.tell_connection;
        if (decision.verdict.kind == PlaceVerdict::Kind::Refused) {
            admission.tell_verdict = decision.tell_refusal;
            admission.refused = std::move(connection);
        } else {
            if (decision.verdict.kind == PlaceVerdict::Kind::GiveWay) {
                Place& cut = places_[decision.verdict.at];
                admission.cut_fd = cut.fd;
                admission.cut_address = cut.address;
                admission.cut_silence = now - cut.last_request.value_or(cut.connected);
                admission.tell_verdict = keeper_.gives_way(cut.address);
                admission.cut = std::move(cut.connection);
                places_.erase(places_.begin() + static_cast<std::ptrdiff_t>(decision.verdict.at));
            }
            keeper_.taken(address, now);
            const int fd = descriptor_of(connection);
            places_.push_back({std::move(connection), fd, std::string(address), now, std::nullopt});
        }
        keeper_.settle(now);
        return admission;
    }
    // A whole request on `fd`.
    void asked(int fd, Clock::time_point now) {
        const std::lock_guard hold(lock_);
        if (Place* p = find_held(fd)) {
            p->last_request = now;
            keeper_.asked(p->address, now);
            keeper_.settle(now);
        }
    }
    // The connection on `fd` ended: handed back (none when it holds no place).
    Connection leave(int fd) {
        const std::lock_guard hold(lock_);
        for (auto p = places_.begin(); p != places_.end(); ++p) {
            if (p->fd != fd) continue;
            Connection gone = std::move(p->connection);
            places_.erase(p);
            return gone;
        }
        return Connection{};
    }
    // Every connection ended: handed back, newest first.
    std::vector<Connection> leave_all() {
        const std::lock_guard hold(lock_);
        std::vector<Connection> gone;
        for (auto p = places_.rbegin(); p != places_.rend(); ++p) gone.push_back(std::move(p->connection));
        places_.clear();
        return gone;
    }
    // `keep(connection)` for each, newest first; those it does not keep are
    // let go and handed back, in that order.
    template <class Keep>
    std::vector<Connection> keep_only(Keep keep) {
        const std::lock_guard hold(lock_);
        std::vector<Connection> gone;
        for (size_t i = places_.size(); i-- > 0;) {
            if (keep(std::as_const(places_[i].connection))) continue;
            gone.push_back(std::move(places_[i].connection));
            places_.erase(places_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return gone;
    }
    // `f(connection)` for each, newest first.
    template <class Each>
    void each(Each f) const {
        const std::lock_guard hold(lock_);
        for (auto p = places_.rbegin(); p != places_.rend(); ++p) f(std::as_const(p->connection));
    }
    // For a record the server shares (the ModBus slave's): the one on `fd`
    // (none when it holds no place), and a copy of each, newest first.
    Connection find(int fd) const
        requires std::copyable<Connection>
    {
        const std::lock_guard hold(lock_);
        for (const Place& p : places_)
            if (p.fd == fd) return p.connection;
        return Connection{};
    }
    std::vector<Connection> copies() const
        requires std::copyable<Connection>
    {
        std::vector<Connection> out;
        each([&](const Connection& c) { out.push_back(c); });
        return out;
    }
    bool holds(int fd) const {
        const std::lock_guard hold(lock_);
        for (const Place& p : places_)
            if (p.fd == fd) return true;
        return false;
    }
    size_t size() const {
        const std::lock_guard hold(lock_);
        return places_.size();
    }
    // The ranks are kept in `path` on lasting storage (kept_ranks_file.h);
    // the admin's first, then `first` (the server's own, read before, in
    // their order: the ModBus slave's known masters), then those of the file
    // rank before every address of this start. Tells through the teller what
    // it found of the files. `wall_of`: the file's times (kept_ranks_file.h).
    void keep_on(std::string path, std::span<const std::string> first, Clock::time_point now,
                 KeptRanksFile::WallOf wall_of = KeptRanksFile::wall_now_of) {
        const std::lock_guard hold(lock_);
        keeper_.keep_on(std::move(path), first, now, std::move(wall_of));
    }

private:
    struct Place {
        Connection connection;
        int fd;
        std::string address;
        Clock::time_point connected;
        std::optional<Clock::time_point> last_request;
    };
    // Needs `lock_` held.
    Place* find_held(int fd) {
        for (Place& p : places_)
            if (p.fd == fd) return &p;
        return nullptr;
    }

    // Guards `places_` and `keeper_`: every public call takes it for its
    // whole length, so that a newcomer's verdict, the cut it names and the
    // list it changes are one step against the other threads (the ModBus
    // slave's accept and read threads); the private `find_held` and every
    // call into `keeper_` run with it held and never take it themselves.
    mutable std::mutex lock_;
    std::vector<Place> places_;  // oldest first
    PlaceKeeper keeper_;
};
