// The give-way rule on lists and tables of served addresses the test writes,
// with the times in its hand: room, the place that gives way, and refusal, at
// the edges of the first request's grace, of the long silence and of an
// address's own pace, for the peers served first and the box's own, on a
// server whose peers ask and on one whose peers may only listen; and the
// table's bound.
#include "connection_places.h"
#include "fake_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using placetest::FakeConnection;
using placetest::Places;

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Kind = PlaceVerdict::Kind;

const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
constexpr std::nullopt_t never = std::nullopt;

// The ranked addresses of a table, in their order.
std::vector<std::string> ranked_names(const ServedAddresses& served) {
    std::vector<std::string> names;
    for (const auto& [address, last] : served.lapsing_ranks()) names.push_back(address);
    return names;
}

struct Held {
    const char* address;
    milliseconds connected_ago;
    std::optional<milliseconds> asked_ago;  // its last whole request; never: none since its connect
};

// What the server remembers of an address.
struct Known {
    const char* address;
    milliseconds first_ago;
    milliseconds longest_gap;
};

struct NewcomerCase {
    const char* name;
    std::vector<Held> held;
    size_t room;
    const char* newcomer;
    Kind kind;
    size_t at;  // for GiveWay
    std::vector<Known> known = {};
    PeerKind peers = PeerKind::Asks;
};

const PeerKind listening = PeerKind::MayOnlyListen;

TEST(ConnectionPlaces, TheNewcomerMeetsTheRule) {
    const NewcomerCase cases[] = {
        // Room.
        {"room left: nobody goes, however quiet or many", {{"A", 90s, never}, {"A", 90s, 80s}}, 3, "A", Kind::Room, 0},
        {"an empty list", {}, 1, "A", Kind::Room, 0},
        // An address holding more than one place.
        {"a host with one takes its own back, not the quieter one of another",
         {{"A", 20s, 10s}, {"B", 20s, 5s}, {"C", 20s, 8s}}, 3, "B", Kind::GiveWay, 1},
        {"the host holding most gives way, not another host's quieter single",
         {{"B", 20s, 10s}, {"A", 20s, 7s}, {"A", 20s, 9s}, {"A", 20s, 8s}}, 4, "C", Kind::GiveWay, 2},
        {"a host with one more place never takes the other host's single",
         {{"A", 20s, 6s}, {"B", 20s, 10s}, {"A", 20s, 8s}, {"A", 20s, 7s}}, 4, "B", Kind::GiveWay, 2},
        {"nor the other host's single that never asked anything",
         {{"A", 20s, 6s}, {"B", 90s, never}, {"A", 20s, 8s}}, 3, "A", Kind::GiveWay, 2},
        {"nor one silent for minutes", {{"A", 20s, 6s}, {"B", 600s, 300s}, {"A", 20s, 8s}}, 3, "A", Kind::GiveWay, 2},
        {"the quietest by its last request, not by its place in the list",
         {{"A", 20s, 5s}, {"A", 20s, 9s}, {"A", 20s, 1s}}, 3, "A", Kind::GiveWay, 1},
        {"one that never asked is quiet since its connect",
         {{"A", 30s, 20s}, {"A", 25s, never}, {"A", 30s, 24s}}, 3, "C", Kind::GiveWay, 1},
        {"two hosts holding most: the quietest of both",
         {{"A", 20s, 6s}, {"B", 20s, 7s}, {"A", 20s, 4s}, {"B", 20s, 3s}}, 4, "C", Kind::GiveWay, 1},
        {"the newcomer's own place ties it with the host holding most",
         {{"A", 20s, 9s}, {"B", 20s, 10s}, {"A", 20s, 7s}, {"C", 20s, 8s}}, 4, "B", Kind::GiveWay, 1},
        {"one place short of a tie: the newcomer's host keeps its own",
         {{"A", 20s, 9s}, {"B", 20s, 10s}, {"A", 20s, 7s}, {"A", 20s, 6s}, {"C", 20s, 8s}}, 5, "B",
         Kind::GiveWay, 0},
        // Every address holds one place.
        {"all asked lately: a new host is refused", {{"A", 60s, 10s}, {"B", 60s, 29s}, {"C", 60s, 2s}}, 3, "D",
         Kind::Refused, 0},
        {"one that never asked goes, not a master quieter by its last request",
         {{"A", 120s, 29s}, {"B", 5s, never}, {"C", 60s, 2s}}, 3, "D", Kind::GiveWay, 1},
        {"of those that never asked, the one connected longest",
         {{"A", 3s, never}, {"B", 120s, 1s}, {"C", 7s, never}, {"D", 5s, never}}, 4, "E", Kind::GiveWay, 2},
        {"one that never asked goes before one silent for minutes",
         {{"A", 600s, 300s}, {"B", 2s, never}}, 2, "C", Kind::GiveWay, 1},
        {"the first request's grace: just past it, the connection goes",
         {{"A", 60s, 10s}, {"B", 1000ms, never}}, 2, "C", Kind::GiveWay, 1},
        {"the first request's grace: within it, the connection stays",
         {{"A", 60s, 10s}, {"B", 999ms, never}}, 2, "C", Kind::Refused, 0},
        {"none asked, all within the grace: refused", {{"A", 500ms, never}, {"B", 900ms, never}}, 2, "C",
         Kind::Refused, 0},
        {"silent for 30 s: it goes", {{"A", 60s, 10s}, {"B", 60s, 30s}}, 2, "C", Kind::GiveWay, 1},
        {"silent for a little under 30 s: refused", {{"A", 60s, 10s}, {"B", 60s, 29999ms}}, 2, "C", Kind::Refused, 0},
        {"of those silent long, the longest", {{"A", 600s, 40s}, {"B", 600s, 300s}, {"C", 600s, 31s}}, 3, "D",
         Kind::GiveWay, 1},
        {"one silent long goes while another is within its grace",
         {{"A", 600s, 45s}, {"B", 500ms, never}}, 2, "C", Kind::GiveWay, 0},
        // Peers served first keep their places and get one against addresses first served later.
        {"served before them all: the place of the address first served latest",
         {{"A", 60s, 5s}, {"B", 60s, 3s}, {"C", 60s, 2s}}, 3, "N", Kind::GiveWay, 1,
         {{"A", 100s, 0s}, {"B", 40s, 0s}, {"C", 50s, 0s}, {"N", 200s, 0s}}},
        {"served after the latest of them: refused", {{"A", 60s, 5s}, {"B", 60s, 3s}}, 2, "N", Kind::Refused, 0,
         {{"A", 100s, 0s}, {"B", 40s, 0s}, {"N", 30s, 0s}}},
        {"served at the same time as the latest: refused", {{"A", 60s, 5s}, {"B", 60s, 3s}}, 2, "N",
         Kind::Refused, 0, {{"A", 100s, 0s}, {"B", 40s, 0s}, {"N", 40s, 0s}}},
        {"never served: refused however early the others came", {{"A", 60s, 5s}, {"B", 60s, 3s}}, 2, "N",
         Kind::Refused, 0, {{"A", 100s, 0s}, {"B", 40s, 0s}}},
        {"an address the table does not hold counts as served latest", {{"A", 60s, 5s}, {"B", 60s, 3s}}, 2, "N",
         Kind::GiveWay, 1, {{"A", 100s, 0s}, {"N", 200s, 0s}}},
        {"of two it does not hold, the one taken latest", {{"A", 60s, 5s}, {"B", 20s, 3s}, {"C", 40s, 1s}}, 3, "N",
         Kind::GiveWay, 1, {{"N", 200s, 0s}}},
        {"one that never asked goes before the one first served latest",
         {{"A", 60s, 5s}, {"B", 60s, 3s}, {"C", 9s, never}}, 3, "N", Kind::GiveWay, 2,
         {{"A", 100s, 0s}, {"B", 40s, 0s}, {"C", 20s, 0s}, {"N", 200s, 0s}}},
        {"of those that never asked, the address never served before one served",
         {{"A", 90s, never}, {"B", 5s, never}}, 2, "N", Kind::GiveWay, 1, {{"A", 300s, 60s}}},
        // A master's own pace.
        {"silent past 30 s but within twice its longest gap: it stays",
         {{"A", 600s, 45s}, {"B", 60s, 2s}}, 2, "N", Kind::Refused, 0, {{"A", 600s, 25s}}},
        {"silent for exactly twice its longest gap: it stays", {{"A", 600s, 50s}, {"B", 60s, 2s}}, 2, "N",
         Kind::Refused, 0, {{"A", 600s, 25s}}},
        {"silent past twice its longest gap: it goes", {{"A", 600s, 51s}, {"B", 60s, 2s}}, 2, "N", Kind::GiveWay, 0,
         {{"A", 600s, 25s}}},
        {"a short longest gap: 30 s are still needed", {{"A", 600s, 29s}, {"B", 60s, 2s}}, 2, "N", Kind::Refused, 0,
         {{"A", 600s, 5s}}},
        {"a short longest gap: 30 s are enough", {{"A", 600s, 30s}, {"B", 60s, 2s}}, 2, "N", Kind::GiveWay, 0,
         {{"A", 600s, 5s}}},
        {"asked once and quiet for a minute: gives way to a master never served",
         {{"A", 70s, 60s}, {"B", 70s, 61s}, {"C", 70s, 59s}}, 3, "N", Kind::GiveWay, 1,
         {{"A", 60s, 0s}, {"B", 61s, 0s}, {"C", 59s, 0s}}},
        {"of those silent long, the longest, not the one first served latest",
         {{"A", 600s, 40s}, {"B", 600s, 300s}}, 2, "N", Kind::GiveWay, 1, {{"A", 500s, 0s}, {"B", 550s, 0s}}},
        // The box's own connections.
        {"the box's own that never asked stays; another's goes",
         {{"127.0.0.1", 120s, never}, {"B", 5s, never}}, 2, "C", Kind::GiveWay, 1},
        {"the box's own silent for minutes stays", {{"127.0.0.1", 600s, 300s}, {"B", 60s, 2s}}, 2, "C",
         Kind::Refused, 0},
        {"the box's own first served latest stays", {{"127.0.0.1", 60s, 2s}, {"B", 60s, 1s}}, 2, "N",
         Kind::GiveWay, 1, {{"127.0.0.1", 10s, 0s}, {"B", 50s, 0s}, {"N", 100s, 0s}}},
        {"the box's own holding most is no busy host to another address",
         {{"127.0.0.1", 60s, 9s}, {"127.0.0.1", 60s, 8s}, {"B", 60s, 2s}}, 3, "C", Kind::Refused, 0},
        {"nor to one of an address that holds a place", {{"127.0.0.1", 60s, 9s}, {"127.0.0.1", 60s, 8s}, {"B", 60s, 2s}},
         3, "B", Kind::GiveWay, 2},
        {"a newcomer from the box itself takes its own quietest",
         {{"127.0.0.1", 60s, 5s}, {"127.0.0.1", 60s, 9s}, {"B", 60s, 20s}}, 3, "127.0.0.1", Kind::GiveWay, 1},
        {"a newcomer from the box itself meets the rule like any",
         {{"127.0.0.1", 60s, never}, {"B", 60s, 2s}}, 2, "127.0.0.1", Kind::GiveWay, 0},
        // Peers that may only listen: a place goes only to an address seen before its holder.
        {"listeners: one seen before them all takes the place of the one first seen latest",
         {{"A", 60s, never}, {"B", 10s, never}, {"C", 30s, never}}, 3, "D", Kind::GiveWay, 1,
         {{"A", 60s, 0s}, {"B", 10s, 0s}, {"C", 30s, 0s}, {"D", 90s, 0s}}, listening},
        {"listeners: one first seen after the latest of them is refused",
         {{"A", 60s, never}, {"B", 10s, never}, {"C", 30s, never}}, 3, "D", Kind::Refused, 0,
         {{"A", 60s, 0s}, {"B", 10s, 0s}, {"C", 30s, 0s}, {"D", 5s, 0s}}, listening},
        {"listeners: one never seen is refused, however long the others are quiet",
         {{"A", 600s, never}, {"B", 600s, 500s}}, 2, "D", Kind::Refused, 0, {{"A", 600s, 0s}, {"B", 600s, 0s}},
         listening},
        {"listeners: even within its first second", {{"A", 60s, never}, {"B", 100ms, never}}, 2, "D", Kind::GiveWay,
         1, {{"A", 60s, 0s}, {"B", 100ms, 0s}, {"D", 200ms, 0s}}, listening},
        {"listeners: first seen, not taken: one back again after the others goes last",
         {{"A", 1s, never}, {"B", 30s, never}}, 2, "D", Kind::GiveWay, 1,
         {{"A", 60s, 0s}, {"B", 30s, 0s}, {"D", 45s, 0s}}, listening},
        {"listeners: one the table does not hold goes first", {{"A", 60s, never}, {"B", 90s, never}}, 2, "D",
         Kind::GiveWay, 1, {{"A", 60s, 0s}, {"D", 90s, 0s}}, listening},
        {"listeners: of two it does not hold, the one taken latest", {{"A", 60s, never}, {"B", 20s, never}}, 2, "D",
         Kind::GiveWay, 1, {{"D", 90s, 0s}}, listening},
        {"listeners: what one sent does not keep its place", {{"A", 60s, 1s}, {"B", 10s, never}}, 2, "D",
         Kind::GiveWay, 0, {{"A", 5s, 0s}, {"B", 10s, 0s}, {"D", 30s, 0s}}, listening},
        {"listeners: nor does an early newcomer need to be known long", {{"A", 60s, never}}, 1, "D", Kind::GiveWay, 0,
         {{"A", 60s, 0s}, {"D", 90s, 0s}}, listening},
        {"listeners: the box's own stays", {{"A", 60s, never}, {"127.0.0.1", 5s, never}}, 2, "D", Kind::GiveWay, 0,
         {{"A", 60s, 0s}, {"127.0.0.1", 5s, 0s}, {"D", 90s, 0s}}, listening},
        {"listeners: the box's own newcomer counts as seen before them all",
         {{"A", 60s, never}, {"B", 10s, never}}, 2, "127.0.0.1", Kind::GiveWay, 1,
         {{"A", 60s, 0s}, {"B", 10s, 0s}}, listening},
        {"listeners: only the box's own: refused", {{"127.0.0.1", 60s, never}, {"127.0.0.1", 5s, never}}, 2, "D",
         Kind::Refused, 0, {{"127.0.0.1", 60s, 0s}, {"D", 90s, 0s}}, listening},
        {"listeners: a host holding most loses its oldest, not the one seen latest",
         {{"A", 50s, never}, {"B", 5s, never}, {"A", 60s, never}}, 3, "D", Kind::GiveWay, 2,
         {{"A", 60s, 0s}, {"B", 5s, 0s}}, listening},
        {"listeners: room", {{"A", 60s, never}}, 2, "D", Kind::Room, 0, {}, listening},
    };
    for (const NewcomerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConnectionPlace> held;
        for (const Held& h : c.held) {
            ConnectionPlace p{h.address, now - h.connected_ago, std::nullopt};
            if (h.asked_ago) p.last_request = now - *h.asked_ago;
            held.push_back(p);
        }
        // Each address first served, then at its longest gap, then as late as it may be.
        ServedAddresses served;
        for (const Known& k : c.known) {
            served.note_service(k.address, now - k.first_ago);
            if (k.longest_gap > 0ms) served.note_service(k.address, now - k.first_ago + k.longest_gap);
        }
        const PlaceVerdict verdict = place_for_newcomer(held, c.room, c.newcomer, served, c.peers, now);
        EXPECT_EQ(verdict.kind, c.kind);
        if (c.kind == Kind::GiveWay) {
            EXPECT_EQ(verdict.at, c.at);
        }
    }
}

TEST(ConnectionPlaces, TheTableKeepsSinceWhenAndTheLongestGap) {
    ServedAddresses served;
    EXPECT_EQ(served.find("A"), nullptr);
    for (milliseconds at : {0ms, milliseconds(20s), milliseconds(22s), milliseconds(30s)}) served.note_service("A", now + at);
    const ServedAddresses::Served* a = served.find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->first_served, now);
    EXPECT_EQ(a->last_served, now + 30s);
    EXPECT_EQ(a->longest_gap, 20s) << "the longest, not the last";
}

// Full, the table lets go of the address first served latest: addresses that
// keep coming take turns in one entry, and those served first stay however
// often the newcomers ask.
TEST(ConnectionPlaces, AFullTableLetsTheAddressFirstServedLatestGo) {
    ServedAddresses served;
    const auto name = [](size_t i) { return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    for (size_t i = 0; i < ServedAddresses::kBound; ++i) served.note_service(name(i), now + milliseconds(i));
    EXPECT_EQ(served.size(), ServedAddresses::kBound);
    const auto later = now + 1h;
    for (size_t i = 0; i < 3 * ServedAddresses::kBound; ++i) {
        const std::string newcomer = "10.9." + std::to_string(i % 300 / 256) + "." + std::to_string(i % 300 % 256);
        served.note_service(newcomer, later + milliseconds(i));
        served.note_service(newcomer, later + milliseconds(i) + 1ms);
    }
    EXPECT_EQ(served.size(), ServedAddresses::kBound);
    for (size_t i = 0; i + 1 < ServedAddresses::kBound; ++i) EXPECT_NE(served.find(name(i)), nullptr) << name(i);
    EXPECT_EQ(served.find(name(ServedAddresses::kBound - 1)), nullptr) << "the one first served latest went";
    // One served before, served again: still its own first time.
    served.note_service(name(0), later + 1h);
    EXPECT_EQ(served.find(name(0))->first_served, now);
}

// A table full of ranked addresses lets the one ranked latest go for a
// newcomer: the ranks changed, and the kept file is to be written again.
TEST(ConnectionPlaces, AFullTableOfRanksTellsThatTheRanksChangedWhenOneGoes) {
    ServedAddresses served;
    const auto name = [](size_t i) { return "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    for (size_t i = 0; i < ServedAddresses::kBound; ++i) served.note_service(name(i), now + milliseconds(i));
    for (size_t i = 0; i < ServedAddresses::kBound; ++i)
        EXPECT_TRUE(served.note_service(name(i), now + kEarnRank + milliseconds(i))) << "earned";
    EXPECT_TRUE(served.note_service("10.3.0.1", now + 1h)) << "a ranked one went";
    EXPECT_EQ(served.find(name(ServedAddresses::kBound - 1)), nullptr) << "the one ranked latest";
    EXPECT_FALSE(served.note_service("10.3.0.2", now + 2h)) << "an unranked one went";
}

// A table of 1024: the 1000th address is still there once all came, and a
// known address served again in a full table lets nobody go, whether it
// earns its rank then, is served again too soon to earn it, or holds it
// already.
TEST(ConnectionPlaces, AFullTableKeepsAThousandAddressesAndTheNewestOnAKnownOnesReturn) {
    ServedAddresses served;
    const auto name = [](size_t i) { return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    for (size_t i = 0; i < 1024; ++i) served.note_service(name(i), now + milliseconds(i));
    EXPECT_EQ(served.size(), 1024u);
    EXPECT_NE(served.find(name(999)), nullptr) << "the 1000th address went";
    const struct {
        size_t address;
        std::chrono::steady_clock::time_point at;
        const char* what;
    } returns[] = {
        {0, now + 1h, "earns its rank"},
        {500, now + 2h, "earns its rank"},
        {1, now + 2s, "too soon to earn a rank"},
        {0, now + 3h, "ranked already"},
    };
    for (const auto& r : returns) {
        served.note_service(name(r.address), r.at);
        EXPECT_EQ(served.size(), 1024u) << r.what;
        EXPECT_NE(served.find(name(1023)), nullptr) << "a known address served again (" << r.what << ") let the newest go";
        EXPECT_EQ(served.find(name(r.address))->last_served, r.at) << r.what;
    }
}

// The list a server keeps through PeerPlaces: what it admits, what it is
// told of requests and of connections that ended, and which lines it logs.
class PlacesOfAServer : public ::testing::Test {
protected:
    std::vector<std::string> told;
    Places places{2, PeerKind::Asks, [this](const std::string& line) { told.push_back(line); }};
};

TEST_F(PlacesOfAServer, AdmitsCutsAndRefusesByTheRule) {
    EXPECT_EQ(places.admit(5, "A", now).kind, Kind::Room);
    EXPECT_EQ(places.admit(6, "B", now).kind, Kind::Room);
    places.asked(5, now + 1s);
    places.asked(6, now + 2s);
    // Both asked lately: a third address is refused.
    Places::Admission third = places.admit(7, "C", now + 3s);
    EXPECT_EQ(third.kind, Kind::Refused);
    EXPECT_EQ(third.held, 2u);
    EXPECT_EQ(places.size(), 2u);
    // A's own second connection takes the place of its quietest: itself.
    const Places::Admission again = places.admit(8, "A", now + 4s);
    ASSERT_EQ(again.kind, Kind::GiveWay);
    EXPECT_EQ(again.cut_fd, 5);
    EXPECT_EQ(again.cut.fd, 5) << "handed back";
    EXPECT_EQ(again.cut_address, "A");
    EXPECT_EQ(again.cut_silence, 3s);
    EXPECT_EQ(places.size(), 2u);
    // One that ended leaves room.
    places.leave(6);
    EXPECT_EQ(places.admit(9, "C", now + 5s).kind, Kind::Room);
    places.leave_all();
    EXPECT_EQ(places.size(), 0u);
}

TEST_F(PlacesOfAServer, TheLinesOfEachAddressAreToldForItsFirstConnectionAndTheRestCounted) {
    EXPECT_TRUE(places.admit(5, "A", now).tell_connection);
    EXPECT_TRUE(places.admit(6, "B", now).tell_connection);
    places.asked(5, now);
    places.asked(6, now);
    const Places::Admission first_refusal = places.admit(7, "C", now);
    EXPECT_TRUE(first_refusal.tell_connection);
    EXPECT_TRUE(first_refusal.tell_verdict);
    for (int i = 0; i < 10; ++i) {
        const Places::Admission later = places.admit(7, "C", now + milliseconds(i));
        EXPECT_FALSE(later.tell_connection) << i;
        EXPECT_FALSE(later.tell_verdict) << i;
    }
    places.leave(6);
    EXPECT_FALSE(places.admit(8, "B", now + 1s).tell_connection) << "B was told of before";
    EXPECT_TRUE(places.admit(9, "F", now + kUntoldEvery - 1ms).tell_connection);
    EXPECT_TRUE(told.empty()) << "the count waits for its time";
    // Half a minute after the first connection, the next one brings the count.
    EXPECT_TRUE(places.admit(10, "D", now + kUntoldEvery).tell_connection);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "not logged one by one since the last count: 11 connections, 10 refusals, 0 places given way");
    // Nothing untold since: no line at the next minute.
    places.admit(11, "E", now + 2 * kUntoldEvery);
    EXPECT_EQ(told.size(), 1u);
}

// An address earns its rank by being served again kEarnRank after its
// first service: a host seen once before a peer ranks before it only until
// the peer has earned its rank, and never after; ranks carried over from
// before a start come first, in their order, after the box's own.
TEST(ConnectionPlaces, AnAddressEarnsItsRankByBeingServedOverTime) {
    ServedAddresses served;
    served.note_service("P", now);  // a probe, seen once
    EXPECT_FALSE(served.note_service("R", now + 5s));
    EXPECT_LT(served.rank("P"), served.rank("R")) << "first service decides among the unranked";
    EXPECT_FALSE(served.note_service("R", now + 5s + kEarnRank - 1ms)) << "not yet";
    EXPECT_TRUE(served.note_service("R", now + 5s + kEarnRank)) << "served over time";
    EXPECT_FALSE(served.note_service("R", now + 5s + 2 * kEarnRank)) << "earned once";
    EXPECT_LT(served.rank("R"), served.rank("P"));
    EXPECT_TRUE(served.note_service("P", now + 1h)) << "the probe back an hour later";
    EXPECT_LT(served.rank("R"), served.rank("P")) << "ranks from when it earned it, after the peer";
    EXPECT_LT(served.rank("P"), served.rank("N")) << "an address never served ranks last";
    EXPECT_LT(served.rank(kOwnBoxAddress), served.rank("R"));
    EXPECT_EQ(ranked_names(served), (std::vector<std::string>{"R", "P"}));

    ServedAddresses started;
    const std::vector<ServedAddresses::Carried> carried{{"B", now}, {"A", now}};
    started.rank_before_start(carried, now);
    started.note_service("C", now);
    started.note_service("C", now + kEarnRank);
    EXPECT_LT(started.rank("B"), started.rank("A"));
    EXPECT_LT(started.rank("A"), started.rank("C"));
    EXPECT_EQ(ranked_names(started), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_FALSE(started.note_service("A", now + 1s)) << "a carried rank is not earned again";
}

// A listener held for kEarnRank earns its rank at the next newcomer, and
// then keeps its place against one first seen before it that never earned
// one; at the ModBus slave only requests count.
TEST_F(PlacesOfAServer, AListenerHeldOverTimeOutranksAHostSeenOnceBeforeIt) {
    Places notify{1, listening, [](const std::string&) {}};
    EXPECT_EQ(notify.admit(5, "P", now).kind, Kind::Room);
    notify.leave(5);
    EXPECT_EQ(notify.admit(6, "R", now + 1s).kind, Kind::Room);
    EXPECT_EQ(notify.admit(7, "P", now + 2s).kind, Kind::GiveWay) << "P first seen before R, neither ranked";
    notify.leave(7);
    EXPECT_EQ(notify.admit(8, "R", now + 3s).kind, Kind::Room);
    EXPECT_EQ(notify.admit(9, "P", now + 3s + kEarnRank).kind, Kind::Refused) << "R held over time ranks first";
}

}  // namespace
