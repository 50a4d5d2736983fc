// The lasting file of a server's ranks (connection_places.h): what carries
// the ranks over a start of the server and of the box. One file per server
// and runner in the lasting folder, "<name>.served" (the form of
// served_addresses_codec.h), and beside it the admin's "<name>.first".
//
// "<name>.served" holds every ranked address of the served table (as many as
// the table, ServedAddresses::kBound) in rank order, each with when it was
// last served, and is written whole (lasting_file.h) again when the ranks
// change (a rank earned or let go), at most once every `kRewriteAfterChange`,
// and once every `kRefreshEvery` to carry the times of the latest services
// on: a flood that earns ranks for a day costs the flash one small file every
// few seconds at most, and a quiet server none. A rank whose last service is
// older than kRankLapse when the file is read is not carried over. A file of
// the earlier form (addresses without times) is read with every address
// served at the time of reading, and written again in the new form.
//
// "<name>.first" is the admin's, never written by the daemon: the peers that
// rank first, before every other address and every kept rank, and never
// lapse (the list form of served_addresses_codec.h under "hvra-rank-first 1").
//
// A file that is not there, or is damaged, means none carried over; the
// file is written afresh at the next change. Lines go through the server's
// teller, headed "first served:".
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "served_addresses_table.h"

// The shortest time between two writes of the ranks after a change, and the
// longest between two writes while peers are served.
inline constexpr std::chrono::seconds kRewriteAfterChange{10};
inline constexpr std::chrono::hours kRefreshEvery{1};

class KeptRanksFile {
public:
    using Clock = ServedAddresses::Clock;
    using Wall = std::chrono::system_clock;
    using Teller = std::function<void(const std::string& line)>;
    // The wall time of a steady one, for the file's times. By default the
    // clocks as they are; a test gives a fixed mapping, so that the days it
    // lets pass on the steady clock pass for the file too.
    using WallOf = std::function<Wall::time_point(Clock::time_point)>;
    static Wall::time_point wall_now_of(Clock::time_point at) {
        return Wall::now() - std::chrono::duration_cast<Wall::duration>(Clock::now() - at);
    }
    // `tell_loss`, when given, tells the lines that say a file of ranks was
    // lost (damaged, unreadable, not written), which a server may log at a
    // level of its own; without it `tell` tells them too.
    explicit KeptRanksFile(Teller tell, Teller tell_loss = {})
        : tell_(std::move(tell)), tell_loss_(tell_loss ? std::move(tell_loss) : tell_) {}

    struct Carried {
        std::vector<ServedAddresses::Carried> first;  // the admin's, in its order
        std::vector<ServedAddresses::Carried> kept;   // the file's ranks not lapsed, in their order
    };
    // Keeps the ranks in `path` from now on; what the two files carry over
    // at `now`.
    Carried open(std::string path, Clock::time_point now, WallOf wall_of = wall_now_of);
    bool keeping() const { return !path_.empty(); }
    // The ranks changed at `now`, or a peer was served.
    void ranks_changed() { changed_ = true; }
    void served() { served_ = true; }
    // Whether `ranks` should be written at `now`.
    bool due(Clock::time_point now) const;
    // `ranks` (the lapsing ranks of the table, in their order, with their
    // last service) as the file, at `now`.
    void write(const std::vector<std::pair<std::string, Clock::time_point>>& ranks, Clock::time_point now);

    // Where the admin's file of a server's ranks at `path` is.
    static std::string first_path(const std::string& path);

private:
    Teller tell_;
    Teller tell_loss_;
    WallOf wall_of_ = wall_now_of;
    std::string path_;  // none: nothing kept
    bool changed_ = false;
    bool served_ = false;
    std::optional<Clock::time_point> written_;  // the last write tried
};
