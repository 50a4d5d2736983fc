// The give-way rule on lists the test writes, with the times in its hand:
// room, refusal when everyone holds one place, and which place gives way.
#include "connection_places.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::seconds;
using Kind = PlaceVerdict::Kind;

const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

struct Held {
    const char* address;
    int last_request;  // seconds after t0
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
        {"room left: nobody goes, however quiet or many", {{"A", 0}, {"A", 1}}, 3, "A", Kind::Room, 0},
        {"an empty list", {}, 1, "A", Kind::Room, 0},
        {"full of single places: a new host is refused", {{"A", 0}, {"B", 1}, {"C", 2}}, 3, "D", Kind::Refused, 0},
        {"full of single places: a host with one takes its own back, not the quieter one of another",
         {{"A", 0}, {"B", 5}, {"C", 2}}, 3, "B", Kind::GiveWay, 1},
        {"the host holding most gives way, not another host's quieter single",
         {{"B", 0}, {"A", 3}, {"A", 1}, {"A", 2}}, 4, "C", Kind::GiveWay, 2},
        {"a host with one more place never takes the other host's single",
         {{"A", 4}, {"B", 0}, {"A", 2}, {"A", 3}}, 4, "B", Kind::GiveWay, 2},
        {"the quietest by its last request, not by its place in the list",
         {{"A", 5}, {"A", 1}, {"A", 9}}, 3, "A", Kind::GiveWay, 1},
        {"two hosts holding most: the quietest of both", {{"A", 4}, {"B", 3}, {"A", 6}, {"B", 7}}, 4, "C",
         Kind::GiveWay, 1},
        {"the newcomer's own place ties it with the host holding most",
         {{"A", 1}, {"B", 0}, {"A", 3}, {"C", 2}}, 4, "B", Kind::GiveWay, 1},
        {"one place short of a tie: the newcomer's host keeps its own",
         {{"A", 1}, {"B", 0}, {"A", 3}, {"A", 4}, {"C", 2}}, 5, "B", Kind::GiveWay, 0},
    };
    for (const NewcomerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConnectionPlace> held;
        for (const Held& h : c.held) held.push_back({h.address, t0 + seconds(h.last_request)});
        const PlaceVerdict verdict = place_for_newcomer(held, c.room, c.newcomer);
        EXPECT_EQ(verdict.kind, c.kind);
        if (c.kind == Kind::GiveWay) {
            EXPECT_EQ(verdict.at, c.at);
        }
    }
}

}  // namespace
