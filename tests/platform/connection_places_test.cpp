// The give-way rule on lists the test writes, with the times in its hand:
// room, the place that gives way, and refusal, at the edges of the first
// request's grace and of the long silence.
#include "connection_places.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Kind = PlaceVerdict::Kind;

const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
constexpr std::nullopt_t never = std::nullopt;

struct Held {
    const char* address;
    milliseconds connected_ago;
    std::optional<milliseconds> asked_ago;  // its last whole request; never: none since its connect
};

struct NewcomerCase {
    const char* name;
    std::vector<Held> held;
    size_t room;
    const char* newcomer;
    Kind kind;
    size_t at;  // for GiveWay
};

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
    };
    for (const NewcomerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConnectionPlace> held;
        for (const Held& h : c.held) {
            ConnectionPlace p{h.address, now - h.connected_ago, std::nullopt};
            if (h.asked_ago) p.last_request = now - *h.asked_ago;
            held.push_back(p);
        }
        const PlaceVerdict verdict = place_for_newcomer(held, c.room, c.newcomer, now);
        EXPECT_EQ(verdict.kind, c.kind);
        if (c.kind == Kind::GiveWay) {
            EXPECT_EQ(verdict.at, c.at);
        }
    }
}

}  // namespace
