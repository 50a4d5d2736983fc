// Since when, and until when, a server has served each of its peers'
// addresses, and the rank that service earns (see connection_places.h for
// the servers that keep one). Bounded, in memory; pure (every call is told
// the time, so a test sets the clock).
//
// Three times of an address, named apart:
//  - first served: its first service in this start (or carried over);
//  - served again: a service `kEarnRank` or more after the first, which earns
//    it its rank (`ranked_since`);
//  - last served: its latest service, which keeps the rank.
// What counts as a service is the server's (connection_places.h).
//
// Rank: an address earns its rank by being served over time, not by one
// probe, and keeps it only while it goes on being served: served again
// `kEarnRank` or more after it was first served, it ranks from then on,
// after every address that earned its rank before it; not served for
// `kRankLapse`, it is let go (`let_lapse`), rank and all, and starts over
// as a newcomer when it comes again. Ranked addresses come before those that
// have not earned one, and these among themselves by their first service;
// an address missing from the table ranks last of all. So a host seen once
// before the real peer came ranks before it only until the peer has been
// served for `kEarnRank`, and a flood of addresses that ended ranks before
// nobody a week later. A full table lets go of the address that ranks last,
// so that addresses that keep coming cannot push the peers that were there
// first out of the table either. The box's own address ranks before all.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The box's own address, as the servers write it.
inline constexpr std::string_view kOwnBoxAddress = "127.0.0.1";
// Served again this long after its first service, an address earns its rank.
inline constexpr std::chrono::seconds kEarnRank{10};
// Not served for this long, an address loses its rank. A week: longer than a
// plant's masters are off over a long weekend or a holiday, or a SCADA PC
// waits for its repair, so that a real peer's rank outlasts its usual
// pauses; short enough that the addresses of a flood that ended rank before
// nobody within a week. The peers that must rank first however long they
// are away are named by the admin (kept_ranks_file.h).
inline constexpr std::chrono::hours kRankLapse{7 * 24};

class ServedAddresses {
public:
    using Clock = std::chrono::steady_clock;
    struct Served {
        Clock::time_point first_served;
        Clock::time_point last_served;
        Clock::duration longest_gap{};
        // Since when it ranks; none until it was served again after kEarnRank.
        std::optional<Clock::time_point> ranked_since;
        // False for the peers named to rank first: their rank never lapses.
        bool lapses = true;
    };
    // Far more masters or listeners than a plant has, and few enough that
    // a full table costs a scan of it only when a new address comes.
    static constexpr size_t kBound = 1024;

    // `address` was served at `now`; true when the ranks changed by it (it
    // earned its rank, or a full table let a ranked address go for it).
    bool note_service(std::string_view address, Clock::time_point now);
    // An address carried over from before this start, in rank order.
    struct Carried {
        std::string address;
        Clock::time_point last_served;
        bool lapses = true;
    };
    // `carried` rank before every address of this start (whose first
    // service is `now` or later), in their order.
    void rank_before_start(std::span<const Carried> carried, Clock::time_point now);
    // Lets go of every address not served for kRankLapse (the peers named
    // first excepted); true when a ranked one went.
    bool let_lapse(Clock::time_point now);
    // Where `address` stands, for a comparison: smaller ranks first.
    struct Rank {
        int tier;  // 0 the box's own, 1 ranked, 2 first served, 3 not in the table
        Clock::time_point since;
        auto operator<=>(const Rank&) const = default;
    };
    Rank rank(std::string_view address) const;
    // The ranked addresses that lapse, in their order, with their last service.
    std::vector<std::pair<std::string, Clock::time_point>> lapsing_ranks() const;
    const Served* find(std::string_view address) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, Served, std::less<>> entries_;
};
