// The bound on a server's log lines per connection (connection_places.h):
// its lines for each connection (the ModBus slave's buffer sizes, a refusal,
// a place given way) are logged for the first connection of each address in
// a start that has them; the rest are counted, and their count is told once
// every `kUntoldEvery` at the next connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// How often the count of the lines not logged one by one is told, at most.
inline constexpr std::chrono::seconds kUntoldEvery{30};

// Which lines of one kind are logged one by one: those of the first
// connection of each address in a start (of at most `kBound` addresses, as
// many as the served table holds; the rest are counted from the first).
class FirstOfEachAddress {
public:
    static constexpr size_t kBound = 1024;
    // True the first time `address` comes; false (and counted) after.
    bool first(std::string_view address);
    // The count since the last take.
    size_t take_untold();

private:
    std::set<std::string, std::less<>> told_;
    size_t untold_ = 0;
};

// The three kinds of a server's lines per connection, and when their counts
// are told.
class ConnectionLines {
public:
    FirstOfEachAddress connections;
    FirstOfEachAddress refusals;
    FirstOfEachAddress give_ways;
    // The line that tells the counts, when one is due at `now` and any was
    // not logged.
    std::optional<std::string> untold_line(std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> untold_since_;
};
