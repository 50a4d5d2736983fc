// What both editions of the daemons' database client (db_request.h,
// db_request_strings.h) take alike: the two managers they may call and the
// statement kinds, whose word is also the request's type on the wire.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "line_protocol.h"

namespace libenvdb::kinds {

inline constexpr int kMainManagerPort = 45168;
inline constexpr int kEnergyGuardManagerPort = 45169;

// A client is made for the main manager or the energy guard's, no other.
constexpr bool served_port(int port) { return port == kMainManagerPort || port == kEnergyGuardManagerPort; }

// The statement kinds by type number (from 1).
inline constexpr std::string_view kKinds[] = {"INSERT", "DELETE", "UPDATE", "SELECT"};
inline constexpr int32_t kInsert = 1;
inline constexpr int32_t kSelect = 4;

// The type number of a kind's word in any case, or 0 for none.
inline int32_t kind_of(std::string_view word) {
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (lineproto::equals_nocase(word, kKinds[i])) return static_cast<int32_t>(i + 1);
    return 0;
}

}  // namespace libenvdb::kinds
