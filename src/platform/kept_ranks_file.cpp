// The lasting file of a server's ranks (see kept_ranks_file.h).
#include "kept_ranks_file.h"

#include <cstring>

#include "lasting_file.h"
#include "served_addresses_codec.h"

using KeptClock = KeptRanksFile::Clock;
using KeptWall = KeptRanksFile::Wall;

namespace {

// A line of 15 + 1 + 20 + 1 bytes at the most.
constexpr size_t kMostBytes = 40 * ServedAddresses::kBound + 64;

// The steady time of a wall time read back: its age at `now`, a time to
// come counted as now (a clock set back).
KeptClock::time_point steady_of(int64_t seconds, KeptWall::time_point wall_now, KeptClock::time_point now) {
    // With the wall clock at 1000 s, a saved 400 gives an age of 600 s and so a time 600 s before
    // `now`. A saved 1200 gives minus 200 s, which is raised to zero: without that the rank would
    // lie in the future and lapse late.
    const auto age = wall_now - KeptWall::time_point(std::chrono::seconds(seconds));
    return now - std::max(std::chrono::duration_cast<KeptClock::duration>(age), KeptClock::duration::zero());
}

}  // namespace

std::string KeptRanksFile::first_path(const std::string& path) {
    constexpr std::string_view kServed = ".served";
    // "/x/a.served" gives "/x/a.first"; a path without the ending, "/x/a", gives the same.
    if (std::string_view(path).ends_with(kServed)) return path.substr(0, path.size() - kServed.size()) + ".first";
    return path + ".first";
}

KeptRanksFile::Carried KeptRanksFile::open(std::string path, KeptClock::time_point now, WallOf wall_of) {
    path_ = std::move(path);
    wall_of_ = std::move(wall_of);
    Carried carried;
    // Taken once, so that all ranks of the file are aged against the same pair of clock readings.
    const KeptWall::time_point wall_now = wall_of_(now);
    if (const LastingLeftovers leftovers = remove_cut_writes(path_); leftovers.removed > 0)
        tell_("first served: temporary files of a cut write of " + path_ + " removed: " +
              std::to_string(leftovers.removed));
    const LastingRead read = read_lasting_file(path_, kMostBytes);
    std::optional<std::vector<KeptRank>> kept;
    // Text the decoder rejects leaves `kept` empty although the read succeeded, and so ends in the
    // last branch below, with the files read_lasting_file itself refuses.
    if (read.outcome == LastingRead::Outcome::Read) kept = decode_served_addresses(read.text, ServedAddresses::kBound);
    if (kept) {
        size_t lapsed = 0;
        bool earlier_form = false;
        for (const KeptRank& rank : *kept) {
            // One address without a time is enough to have the whole file written again. Such an
            // address counts as served now, so it cannot lapse in this pass.
            earlier_form = earlier_form || !rank.last_served;
            const KeptClock::time_point last = rank.last_served ? steady_of(*rank.last_served, wall_now, now) : now;
            // A rank aged exactly kRankLapse is let go too.
            if (now - last >= kRankLapse) {
                ++lapsed;
                continue;
            }
            carried.kept.push_back({rank.address, last, true});
        }
        tell_("first served: " + std::to_string(carried.kept.size()) + " read from " + path_ +
              (lapsed > 0 ? ", " + std::to_string(lapsed) + " not served for a week let go" : std::string()));
        // What was read differs from what should be on disk, so the next due() asks for a write
        // without waiting for a rank to change.
        changed_ = earlier_form || lapsed > 0;
    } else if (read.outcome == LastingRead::Outcome::Missing) {
        tell_("first served: none kept yet in " + path_);
    } else if (read.outcome == LastingRead::Outcome::Unreadable) {
        tell_loss_("first served: cannot read " + path_ + " (" + std::strerror(read.error) + "), none carried over");
    } else {
        tell_loss_("first served: " + path_ + " is damaged, none carried over");
    }
    // Damaged or unreadable: written afresh at the next change.
    written_.reset();
    // Read whatever became of the ranks file, so a damaged one does not cost the admin's list. A
    // missing list is the usual case and passes without a line.
    const std::string first = first_path(path_);
    const LastingRead named = read_lasting_file(first, kMostBytes);
    if (named.outcome == LastingRead::Outcome::Read) {
        if (const auto addresses = decode_address_list(named.text, kRankFirstHeader, ServedAddresses::kBound)) {
            for (const std::string& address : *addresses) carried.first.push_back({address, now, false});
            tell_("first served: " + std::to_string(addresses->size()) + " named to rank first in " + first);
        } else {
            tell_loss_("first served: " + first + " is damaged, none named to rank first");
        }
    } else if (named.outcome == LastingRead::Outcome::Unreadable) {
        tell_loss_("first served: cannot read " + first + " (" + std::strerror(named.error) + "), none named to rank first");
    } else if (named.outcome == LastingRead::Outcome::Damaged) {
        tell_loss_("first served: " + first + " is damaged, none named to rank first");
    }
    return carried;
}

bool KeptRanksFile::due(KeptClock::time_point now) const {
    if (path_.empty()) return false;
    // The first of a start at once: a file of the earlier form or a damaged
    // one is written in the new form at the first service.
    if (!written_) return changed_ || served_;
    // After a change 4 s past the last try, the write is due at 10 s. With services alone it waits
    // the full hour, and with neither flag set it never comes due.
    return changed_ ? now - *written_ >= kRewriteAfterChange : served_ && now - *written_ >= kRefreshEvery;
}

void KeptRanksFile::write(const std::vector<std::pair<std::string, KeptClock::time_point>>& ranks, KeptClock::time_point now) {
    std::vector<KeptRank> kept;
    kept.reserve(ranks.size());
    for (const auto& [address, last] : ranks) {
        // Steady times mean nothing after a restart of the box, so the file holds wall seconds,
        // which steady_of turns back at the next open.
        const auto wall = wall_of_(last);
        kept.push_back({address, std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count()});
    }
    // Set before the outcome is known: a failed try also starts the interval, so a full or broken
    // disk is not tried again at every service.
    written_ = now;
    const LastingWrite written = write_lasting_file(path_, encode_served_addresses(kept));
    if (!written) {
        // The flags stay set on this path, which is what makes due() ask again. A failed sync of
        // the folder lands here as well, though the new file already has its name by then.
        tell_loss_("first served: cannot write " + path_ + " (" + std::strerror(written.error) + "), at its " +
              lasting_step_text(written.failed) + "; tried again at a later service");
        return;
    }
    // Cleared only once the file is written and synced, so no change is forgotten after a failure.
    changed_ = false;
    served_ = false;
}
