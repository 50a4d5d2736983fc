// The core's discovery endpoint, served in the core's own process (log texts
// "FSMCoreutil->perform_FSMCore"): every valid search request is answered
// with a search response to the discovery group; every valid search response
// records the answering box in the neighbour list, as an offline neighbour.
// Nothing here stops the core: a datagram that fails a step is logged and
// dropped.
#pragma once

#include <cstdint>
#include <span>

// The discovery socket joined to the group (-1 after a logged failure).
int open_m2m_discovery_endpoint();
// Receives one datagram from `socket` and handles it to its end.
void serve_m2m_discovery_datagram(int socket, int nonquery_fifo);
// The handling of one received datagram (split out for the benchmark).
void handle_m2m_datagram(std::span<const uint8_t> datagram, int socket, int nonquery_fifo);
