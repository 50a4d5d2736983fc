// A server's kept ranks on lasting storage (/etc/hvrad, a folder of the
// sandbox): read at the start (the written form and the earlier one) and
// ranked after the addresses the admin and the server name first, a damaged
// file meaning none, the file written whole again when the ranks change and
// a failed write tried again; a rank held only while it goes on being
// served, so that a flood's addresses that went rank before nobody a week
// later, at the same start or the next.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connection_places.h"
#include "fake_connection.h"
#include "lasting_file.h"
#include "served_addresses_codec.h"
#include "testsupport.h"

namespace {

using placetest::FakeConnection;
using placetest::Places;

using namespace std::chrono_literals;
using Kind = PlaceVerdict::Kind;

const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
const std::string kPath = "/etc/hvrad/test_7.served";

class KeptPlaces : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        std::filesystem::remove_all(kPath);
        std::filesystem::remove_all(kFirst);
    }
    std::string file() const {
        const LastingRead read = read_lasting_file(kPath, 1 << 16);
        return read.outcome == LastingRead::Outcome::Read ? read.text : "<none>";
    }
    // The file's addresses in their order, each checked to carry a time.
    std::vector<std::string> kept() const {
        const auto ranks = decode_served_addresses(file(), ServedAddresses::kBound);
        if (!ranks) return {"<damaged>"};
        std::vector<std::string> addresses;
        for (const KeptRank& r : *ranks) addresses.push_back(r.last_served ? r.address : "<no time>");
        return addresses;
    }
    std::vector<std::string> told;
    Places places{1, PeerKind::MayOnlyListen, [this](const std::string& line) { told.push_back(line); }};
    static inline const std::string kFirst = "/etc/hvrad/test_7.first";
};

// The wall time of a steady one the tests write: the days they let pass
// on the steady clock pass for the file too.
KeptRanksFile::Wall::time_point test_wall(std::chrono::steady_clock::time_point at) {
    return KeptRanksFile::Wall::time_point{} + std::chrono::hours(24 * 365 * 56) +
           std::chrono::duration_cast<KeptRanksFile::Wall::duration>(at - now);
}

// The wall clock's seconds `ago` from now, as the file writes them.
int64_t seconds_ago(std::chrono::seconds ago) {
    return std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() - ago).time_since_epoch())
        .count();
}

TEST_F(KeptPlaces, RanksReadAtTheStartComeAfterThoseNamedFirstAndBeforeEveryNewcomer) {
    hvratest::write_file(kPath, "hvra-first-served 1\n10.0.0.2\n10.0.0.3\n", 0600);
    const std::vector<std::string> first{"10.0.0.9"};
    places.keep_on(kPath, first, now);
    ASSERT_EQ(told, std::vector<std::string>{"first served: 2 read from " + kPath});
    // A newcomer of this start holds the one place; each carried address
    // takes it in turn from the one ranked after it, never the other way.
    EXPECT_EQ(places.admit(5, "10.0.0.50", now + 1s).kind, Kind::Room);
    EXPECT_EQ(places.admit(6, "10.0.0.3", now + 2s).kind, Kind::GiveWay);
    EXPECT_EQ(places.admit(7, "10.0.0.50", now + 3s).kind, Kind::Refused);
    EXPECT_EQ(places.admit(8, "10.0.0.2", now + 4s).kind, Kind::GiveWay);
    EXPECT_EQ(places.admit(9, "10.0.0.3", now + 5s).kind, Kind::Refused);
    EXPECT_EQ(places.admit(10, "10.0.0.9", now + 6s).kind, Kind::GiveWay);
    EXPECT_EQ(places.admit(11, "10.0.0.2", now + 7s).kind, Kind::Refused);
    // The earlier form is written again in the new one at the first service,
    // its addresses served when it was read; the server's own first are its
    // own to keep.
    EXPECT_EQ(kept(), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
}

TEST_F(KeptPlaces, ThePeersTheAdminNamesRankFirstAndTheFileIsNeverWritten) {
    const std::string named = std::string(kRankFirstHeader) + "10.0.0.8\n";
    hvratest::write_file(kFirst, named, 0600);
    hvratest::write_file(kPath, "hvra-first-served 2\n10.0.0.2 " + std::to_string(seconds_ago(1h)) + "\n", 0600);
    const std::vector<std::string> first{"10.0.0.9"};
    places.keep_on(kPath, first, now);
    EXPECT_EQ(told, (std::vector<std::string>{"first served: 1 read from " + kPath,
                                              "first served: 1 named to rank first in " + kFirst}));
    EXPECT_EQ(places.admit(5, "10.0.0.2", now).kind, Kind::Room);
    EXPECT_EQ(places.admit(6, "10.0.0.9", now + 1s).kind, Kind::GiveWay) << "the server's own before the kept";
    EXPECT_EQ(places.admit(7, "10.0.0.8", now + 2s).kind, Kind::GiveWay) << "the admin's before the server's";
    EXPECT_EQ(places.admit(8, "10.0.0.9", now + 3s).kind, Kind::Refused);
    // Away for longer than a rank lasts, the admin's still ranks first.
    places.leave(7);
    EXPECT_EQ(places.admit(9, "10.0.0.50", now + kRankLapse + 1h).kind, Kind::Room);
    EXPECT_EQ(places.admit(10, "10.0.0.8", now + kRankLapse + 2h).kind, Kind::GiveWay);
    EXPECT_EQ(file().find("10.0.0.8"), std::string::npos) << file();
    const LastingRead again = read_lasting_file(kFirst, 1 << 16);
    EXPECT_EQ(again.text, named);

    told.clear();
    hvratest::write_file(kFirst, "hvra-rank-first 1\n10.0.0.8", 0600);
    Places next{1, PeerKind::MayOnlyListen, [this](const std::string& line) { told.push_back(line); }};
    next.keep_on(kPath, {}, now);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "first served: " + kFirst + " is damaged, none named to rank first");
}

TEST_F(KeptPlaces, TheFileIsWrittenWholeWhenTheRanksChangeAndADamagedOneMeansNone) {
    hvratest::write_file(kPath, "hvra-first-served 1\n10.0.0.2\n10.0.", 0600);
    places.keep_on(kPath, {}, now);
    ASSERT_EQ(told, std::vector<std::string>{"first served: " + kPath + " is damaged, none carried over"});
    EXPECT_EQ(places.admit(5, "10.0.0.4", now).kind, Kind::Room);
    EXPECT_EQ(kept(), std::vector<std::string>{}) << "written afresh at the first service";
    places.leave(5);
    EXPECT_EQ(places.admit(6, "10.0.0.2", now + 1s).kind, Kind::Room);
    EXPECT_EQ(places.admit(7, "10.0.0.4", now + 2s).kind, Kind::GiveWay) << "nothing carried: first seen first";
    // First served at 0 s and held since 2 s: at the next newcomer from 10 s
    // on it has earned its rank, and the file is written.
    EXPECT_EQ(places.admit(8, "10.0.0.5", now + kEarnRank).kind, Kind::Refused);
    EXPECT_EQ(kept(), std::vector<std::string>{"10.0.0.4"});
    // Unchanged, the ranks are written again once an hour only.
    std::filesystem::remove(kPath);
    EXPECT_EQ(places.admit(8, "10.0.0.5", now + 3 * kEarnRank).kind, Kind::Refused);
    EXPECT_EQ(file(), "<none>") << "written again without a change";
    EXPECT_EQ(places.admit(8, "10.0.0.5", now + kEarnRank + kRefreshEvery).kind, Kind::Refused);
    EXPECT_EQ(kept(), std::vector<std::string>{"10.0.0.4"}) << "not written again in the hour";
    struct stat st{};
    ASSERT_EQ(stat(kPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Read back at the next start.
    Places next{1, PeerKind::MayOnlyListen, [](const std::string&) {}};
    next.keep_on(kPath, {}, now + 1h);
    EXPECT_EQ(next.admit(5, "10.0.0.5", now + 1h).kind, Kind::Room);
    EXPECT_EQ(next.admit(6, "10.0.0.4", now + 1h + 1s).kind, Kind::GiveWay);
}

TEST_F(KeptPlaces, AWriteThatFailedIsTriedAgainAtALaterService) {
    places.keep_on(kPath, {}, now);
    ASSERT_EQ(told, std::vector<std::string>{"first served: none kept yet in " + kPath});
    // A folder at the name: the rename over it fails.
    std::filesystem::create_directory(kPath);
    places.admit(5, "10.0.0.4", now);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find("first served: cannot write " + kPath + " ("), std::string::npos) << told[1];
    places.admit(6, "10.0.0.5", now + kEarnRank);
    EXPECT_EQ(told.size(), 3u) << "tried again after the bound";
    std::filesystem::remove_all(kPath);
    places.admit(7, "10.0.0.5", now + kEarnRank + 1s);
    EXPECT_EQ(file(), "<none>") << "not before the bound";
    places.admit(8, "10.0.0.5", now + 2 * kEarnRank);
    EXPECT_EQ(kept(), std::vector<std::string>{"10.0.0.4"});
}

// The file holds every rank of the table, not a first few dozen: a flood of
// addresses that earned their ranks leaves the master that came after it a
// rank of its own, and once the flood has not been served for a week its
// ranks lapse, in memory and in the file, so that after a start the master
// ranks before the flood's addresses that come back.
TEST_F(KeptPlaces, AFloodsRanksLapseAWeekAfterItsEndAndTheMasterThatCameAfterRanksFirst) {
    Places asking{32, PeerKind::Asks, [this](const std::string& line) { told.push_back(line); }};
    asking.keep_on(kPath, {}, now, test_wall);
    const auto flood = [](int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); };
    const std::string master = "127.9.0.1";
    constexpr int kFlood = 300;
    // Each flood address guesses twice, kEarnRank apart, and goes.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kFlood; ++i) {
            const auto at = now + round * (kEarnRank + 1s) + std::chrono::milliseconds(i);
            asking.admit(100 + i, flood(i), at);
            asking.asked(100 + i, at);
            asking.leave(100 + i);
        }
    // The master comes after the flood's end, and polls every ten minutes for eight days.
    const auto came = now + 1min;
    asking.admit(7, master, came);
    for (auto at = came; at < came + kRankLapse + 24h; at += 10min) asking.asked(7, at);
    const auto later = came + kRankLapse + 24h;
    EXPECT_EQ(kept(), std::vector<std::string>{master}) << "the flood's ranks lapsed, the master's was kept";

    // Killed, started again: the flood's addresses hold every place and poll.
    Places next{32, PeerKind::Asks, [](const std::string&) {}};
    next.keep_on(kPath, {}, later, test_wall);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(next.admit(100 + i, flood(i), later + 1s).kind, Kind::Room);
        next.asked(100 + i, later + 2s);
    }
    const auto polled = next.admit(7, master, later + 3s);
    EXPECT_EQ(polled.kind, Kind::GiveWay) << "the master is served after the start";
}

// The same over a start: a file whose flood addresses were last served more
// than a week ago carries only the peers served since.
TEST_F(KeptPlaces, RanksNotServedForAWeekAreNotCarriedOver) {
    std::string text = "hvra-first-served 2\n";
    for (int i = 1; i <= 64; ++i) text += "127.1.0." + std::to_string(i) + " " + std::to_string(seconds_ago(8 * 24h)) + "\n";
    text += "127.9.0.1 " + std::to_string(seconds_ago(1h)) + "\n";
    hvratest::write_file(kPath, text, 0600);
    Places asking{1, PeerKind::Asks, [this](const std::string& line) { told.push_back(line); }};
    asking.keep_on(kPath, {}, now);
    EXPECT_EQ(told, std::vector<std::string>{"first served: 1 read from " + kPath +
                                             ", 64 not served for a week let go"});
    ASSERT_EQ(asking.admit(5, "127.1.0.1", now).kind, Kind::Room);
    asking.asked(5, now);
    EXPECT_EQ(asking.admit(6, "127.9.0.1", now + 1s).kind, Kind::GiveWay);
    EXPECT_EQ(kept(), std::vector<std::string>{"127.9.0.1"});
}

// A time to come in the file (a clock set back since) counts as served at
// the reading: the rank lapses a week after it, not a week after that time.
TEST_F(KeptPlaces, ATimeToComeCountsAsServedWhenRead) {
    hvratest::write_file(kPath, "hvra-first-served 2\n127.9.0.1 " + std::to_string(seconds_ago(-30 * 24h)) + "\n",
                         0600);
    Places asking{1, PeerKind::Asks, [this](const std::string& line) { told.push_back(line); }};
    asking.keep_on(kPath, {}, now);
    EXPECT_EQ(told, std::vector<std::string>{"first served: 1 read from " + kPath});
    asking.admit(5, "127.1.0.1", now + kRankLapse + 1h);
    EXPECT_EQ(kept(), std::vector<std::string>{}) << "lapsed a week after the reading";
}

// Ranks that do not change are written again while their peers are served,
// so that a peer served all week is read back after a kill, not let go for
// the time of its first rank.
TEST_F(KeptPlaces, TheTimesOfRanksServedOnAreWrittenAgainHourly) {
    Places asking{1, PeerKind::Asks, [](const std::string&) {}};
    asking.keep_on(kPath, {}, now, test_wall);
    asking.admit(5, "127.9.0.1", now);
    for (auto at = now; at < now + kRankLapse + 24h; at += 10min) asking.asked(5, at);
    Places next{1, PeerKind::Asks, [this](const std::string& line) { told.push_back(line); }};
    next.keep_on(kPath, {}, now + kRankLapse + 24h, test_wall);
    EXPECT_EQ(told, std::vector<std::string>{"first served: 1 read from " + kPath});
}

// A bridge's filler, there before the peer's first 10 s, earns its ranks
// before the peer; once it has been gone for a week, its addresses rank
// after the peer, which keeps its place against all of them, before and
// after a start.
TEST_F(KeptPlaces, APeerKeepsItsPlaceOnceTheFillerThatRankedBeforeItIsGone) {
    Places bridge{16, PeerKind::MayOnlyListen, [](const std::string&) {}};
    bridge.keep_on(kPath, {}, now, test_wall);
    const auto filler = [](int i) { return "127.2.0." + std::to_string(i + 1); };
    const std::string peer = "127.9.0.2";
    for (int i = 0; i < 64; ++i) {
        bridge.admit(100 + i, filler(i), now + std::chrono::milliseconds(i));
        bridge.leave(100 + i);
    }
    ASSERT_EQ(bridge.admit(7, peer, now + 1s).kind, Kind::Room);
    for (int i = 0; i < 64; ++i) {
        bridge.admit(100 + i, filler(i), now + 10500ms + std::chrono::milliseconds(i));
        bridge.leave(100 + i);
    }
    bridge.admit(200, "127.3.0.1", now + 12300ms);  // the peer, held, earns its rank after the filler's
    bridge.leave(200);
    // The filler is gone; the peer stays, and is served at each newcomer (a daily one).
    for (auto at = now + 1h; at < now + kRankLapse + 2 * 24h; at += 24h) {
        bridge.admit(200, "127.3.0.1", at);
        bridge.leave(200);
    }
    const auto later = now + kRankLapse + 2 * 24h;
    int refused = 0;
    for (int i = 0; i < 16; ++i) refused += bridge.admit(100 + i, filler(i), later + std::chrono::seconds(i)).kind == Kind::Refused;
    EXPECT_TRUE(bridge.holds(7)) << "the peer kept its place";
    EXPECT_EQ(refused, 1) << "the filler takes the 15 free places, and no more";
    // After a start the same.
    Places next{16, PeerKind::MayOnlyListen, [](const std::string&) {}};
    next.keep_on(kPath, {}, later + 1min, test_wall);
    for (int i = 0; i < 16; ++i) next.admit(100 + i, filler(i), later + 1min + std::chrono::seconds(i));
    EXPECT_EQ(next.admit(7, peer, later + 2min).kind, Kind::GiveWay) << "the peer gets its place";
}

}  // namespace
