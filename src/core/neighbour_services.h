// The neighbour services the web service and the command-line client call
// (log texts "FSMCoreFunctions->..."), run in servants of the local socket.
#pragma once

#include "request_codec.h"

// SERVICE_SEARCH4NEIGHBOURS (IPM2MMulticast, M2MPort): sends a search request
// to the group, waits the request's wait time while this core's loop records
// the answers, and replies the neighbour list "address|port|status|last
// access,..." (cut with "..." at 511 characters), or "Unknown-NeighbourList"
// with 11 (count), 12 (a bad address, port or wait time, a search that cannot
// be built or sent), 13 (query failed), 14 (rows not parsable), 16 (no row).
int fsm_servicesearch4neighbours(int connection, int count, const fsmcodec::Slots& params, int waittime);

// The longest a search waits for answers, whatever its wait time asks: its
// caller gives up on the reply before that.
inline constexpr int kSearchWaitMaxSeconds = 300;
