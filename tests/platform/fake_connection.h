// A connection of PeerPlaces that the place tests name by a number: the
// table and the rule are what they test, so there is nothing to close.
#pragma once

#include "connection_places.h"

namespace placetest {

struct FakeConnection {
    int fd = -1;
    FakeConnection() = default;
    FakeConnection(int number) : fd(number) {}  // NOLINT: the tests write a bare number
};
inline int descriptor_of(const FakeConnection& c) { return c.fd; }
using Places = PeerPlaces<FakeConnection>;

}  // namespace placetest
