// What a server's PeerPlaces decides apart from its connections (see connection_places.h).
#include "connection_places.h"

#include <utility>

using KeeperClock = PlaceKeeper::Clock;

// `kept_` gets a copy of `tell_`, not of the parameter, which is already moved from by then; this
// relies on `tell_` being declared before `kept_`.
PlaceKeeper::PlaceKeeper(size_t room, PeerKind peers, Teller tell, Teller tell_loss)
    : room_(room), peers_(peers), tell_(std::move(tell)), kept_(tell_, std::move(tell_loss)) {}

PlaceKeeper::Decision PlaceKeeper::decide(std::span<const ConnectionPlace> held, std::string_view address,
                                          KeeperClock::time_point now) {
    Decision decision;
    // Asked before the verdict, so a newcomer that ends up refused also uses up its address's one
    // logged connection line.
    decision.tell_connection = lines_.connections.first(address);
    // A listener that holds a place is being served.
    if (peers_ == PeerKind::MayOnlyListen)
        for (const ConnectionPlace& p : held) note_service(p.address, now);
    // The held listeners are noted first, so the rule compares ranks that include them. The
    // newcomer is noted only in `taken` or `asked`, so a refusal earns it no rank.
    decision.verdict = place_for_newcomer(held, room_, address, served_, peers_, now);
    if (decision.verdict.kind == PlaceVerdict::Kind::Refused) decision.tell_refusal = lines_.refusals.first(address);
    return decision;
}

void PlaceKeeper::taken(std::string_view address, KeeperClock::time_point now) {
    // A listener is served from the moment it is taken; a peer that asks,
    // from its first whole request.
    if (peers_ == PeerKind::MayOnlyListen) note_service(address, now);
}

void PlaceKeeper::asked(std::string_view address, KeeperClock::time_point now) { note_service(address, now); }

void PlaceKeeper::note_service(std::string_view address, KeeperClock::time_point now) {
    if (served_.note_service(address, now)) kept_.ranks_changed();
    kept_.served();
}

void PlaceKeeper::settle(KeeperClock::time_point now) {
    if (const std::optional<std::string> line = lines_.untold_line(now)) tell_(*line);
    // `swept_` is empty until the first call, which therefore sweeps at once. Sweeping comes
    // before the write below, so that lapsed ranks are gone from what is written.
    if (!swept_ || now - *swept_ >= kLapseSweepEvery) {
        swept_ = now;
        if (served_.let_lapse(now)) kept_.ranks_changed();
    }
    if (kept_.due(now)) kept_.write(served_.lapsing_ranks(), now);
}

void PlaceKeeper::keep_on(std::string path, std::span<const std::string> first, KeeperClock::time_point now,
                          KeptRanksFile::WallOf wall_of) {
    KeptRanksFile::Carried carried = kept_.open(std::move(path), now, std::move(wall_of));
    std::vector<ServedAddresses::Carried> ranks = std::move(carried.first);
    // Order in `ranks` is precedence: with A from `carried.first`, B from `first` and C from
    // `carried.kept`, the table is handed A, B, C.
    for (const std::string& address : first) ranks.push_back({address, now, false});
    ranks.insert(ranks.end(), carried.kept.begin(), carried.kept.end());
    served_.rank_before_start(ranks, now);
}
