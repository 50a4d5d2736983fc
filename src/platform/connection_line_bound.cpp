// The bound on a server's lines per connection (see connection_line_bound.h).
#include "connection_line_bound.h"

#include <utility>

bool FirstOfEachAddress::first(std::string_view address) {
    if (told_.contains(address)) {
        ++untold_;
        return false;
    }
    // Past the bound, an address new to it is counted too: the set of
    // addresses told stays as small as the served table.
    if (told_.size() >= kBound) {
        ++untold_;
        return false;
    }
    told_.emplace(address);
    return true;
}

size_t FirstOfEachAddress::take_untold() { return std::exchange(untold_, 0); }

std::optional<std::string> ConnectionLines::untold_line(std::chrono::steady_clock::time_point now) {
    if (!untold_since_) {
        untold_since_ = now;
        return std::nullopt;
    }
    if (now - *untold_since_ < kUntoldEvery) return std::nullopt;
    const size_t told_connections = connections.take_untold();
    const size_t told_refusals = refusals.take_untold();
    const size_t told_give_ways = give_ways.take_untold();
    untold_since_ = now;
    if (told_connections + told_refusals + told_give_ways == 0) return std::nullopt;
    return "not logged one by one since the last count: " + std::to_string(told_connections) + " connections, " +
           std::to_string(told_refusals) + " refusals, " + std::to_string(told_give_ways) + " places given way";
}
