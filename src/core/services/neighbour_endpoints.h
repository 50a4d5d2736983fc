// The core's discovery endpoint, served in the core's own process (log texts
// "FSMCoreutil->perform_FSMCore"): every valid search request is answered
// with a search response to the discovery group; every valid search response
// records the answering box in the neighbour list, as an offline neighbour.
// Nothing here stops the core: a datagram that fails a step is logged and
// dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "dbmanager_clients.h"
#include "unique_fd.h"

class ServerLoop;

// The discovery socket joined to the group (-1 after a logged failure).
int open_m2m_discovery_endpoint();

// The discovery socket as one entry of the core's loop. Datagrams are
// handled one after the other, each to its end, but a search response's
// neighbour lookup does not hold the loop: while the main manager answers
// it, the entry waits on the query's connection instead of the socket, and
// the loop serves the local and neighbour sockets meanwhile (a flood of
// responses would otherwise leave every local client waiting out one round
// trip to the manager per datagram). The next datagram is read once the
// lookup's reply came and its row was posted.
class DiscoveryEndpoint {
public:
    DiscoveryEndpoint(ServerLoop& loop, UniqueFd socket, int nonquery_fifo);
    ~DiscoveryEndpoint();
    DiscoveryEndpoint(const DiscoveryEndpoint&) = delete;
    DiscoveryEndpoint& operator=(const DiscoveryEndpoint&) = delete;

    // In a forked servant: closes the socket and a lookup's connection,
    // which the core keeps.
    void forget_after_fork();

private:
    struct Lookup;
    ServerLoop& loop_;
    UniqueFd socket_;
    int nonquery_fifo_;
    int watched_;  // the descriptor of the loop's entry: the socket, or the lookup's connection
    std::unique_ptr<Lookup> lookup_;

    void ready();
    void receive_datagram();
    void lookup_answered(bool expired);
    void watch(int fd);
};
