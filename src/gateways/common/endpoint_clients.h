// The clients a gateway's endpoint takes and keeps for a stream: the
// bridges' TCP clients (ports 10011 and 2101) and the EIBD notify service's
// listeners. One accept body for both: the connection accepted, handed to
// its places (connection_places.h: room, give way, refuse, by the rank of
// its address), refused or taken with the gateway's own lines, and watched
// in the gateway's loop from then on.
//
// Every client is read as soon as it is readable: a read of none (the peer
// closed) or a failed read gives its place back at once, so that a peer that
// closed does not hold a place until the next failed send, which on a quiet
// bus never comes. What a client sends goes to the gateway's `on_bytes`
// (the bridges' speaker); a gateway whose clients only listen drops it.
//
// Only the gateway's loop touches it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connection_places.h"
#include "gateway_skeleton.h"
#include "unique_fd.h"

namespace gwskel {

class EndpointClients {
public:
    // The gateway's lines around its clients, which differ by family.
    struct Texts {
        // The head of every line ("EIBDGatewayutil->perform_EIBDGateway"),
        // asked for at each send: a text that outlives the call, not a copy.
        std::function<const char*()> head;
        // The refusal says "accept failed '<shown_room + 1>' clients number
        // is greater than max client number supported(<shown_room>)".
        int shown_room;
        // The give-way line tells how long the cut client was silent.
        bool tells_silence;
        // A line with the count of the clients held at each one taken.
        bool tells_count;
    };
    // Bytes read from the client on `fd`.
    using OnBytes = std::function<void(Gateway& gateway, int fd, std::span<const char> bytes)>;
    // `read_bytes`: how much one read of a client takes (the family's, known
    // when the gateway runs). `reads_requests`: a read of a client's bytes is a request for the
    // place rule (the bridges), else the bytes say nothing of the client.
    EndpointClients(size_t room, Texts texts, std::function<size_t()> read_bytes, bool reads_requests,
                    OnBytes on_bytes);

    // The endpoint `listening` is readable.
    void accept(Gateway& gateway, int listening);
    // `bytes` to every client, newest first; one that cannot take them whole
    // now is dropped. `sent(fd)` after each that took them.
    void send(Gateway& gateway, std::string_view bytes, const std::function<void(int fd)>& sent);
    // The ranks kept in `path` (kept_ranks_file.h).
    void keep_on(std::string path);
    // In a forked child: closes its copies of the clients' descriptors, so
    // that a dropped client sees its stream end.
    void close_in_child() const;
    size_t size() const { return places_.size(); }

private:
    void read(Gateway& gateway, int fd);
    void drop(Gateway& gateway, int fd);

    PeerPlaces<UniqueFd> places_;
    const Texts texts_;
    const std::function<size_t()> read_bytes_;
    const bool reads_requests_;
    const OnBytes on_bytes_;
    std::vector<char> read_buffer_;
};

}  // namespace gwskel
