// One message to every connection a server keeps for a stream (the bridges'
// TCP clients, the EIBD notify service's listeners), each in one send that
// must take it whole at once: a connection too slow for the stream is dropped
// rather than let hold up the others, and one that went is dropped at the
// first message it cannot take.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "connection_places.h"

#include "process_kit.h"

// `bytes` to `fd` in one send that neither waits nor raises SIGPIPE; false
// after "<head> send writing request failed with error '<cause>'" when it
// refused them, or took only some ("only N of M bytes taken").
bool send_whole_at_once(int fd, std::string_view bytes, const char* head);

// `bytes` to each connection of `places` (PeerPlaces of UniqueFd), newest
// first, a short pause after each send so that the stream does not hog the
// loop: `sent(fd)` after each that took them; those that did not are let go
// and handed back in that order, for the server to end (the others keep
// their places).
template <class Places, class Sent>
auto send_to_every(Places& places, std::string_view bytes, const char* head, Sent sent) {
    return places.keep_only([&](const auto& connection) {
        const int fd = descriptor_of(connection);
        const bool taken = send_whole_at_once(fd, bytes, head);
        if (taken) sent(fd);
        prockit::short_pause(std::chrono::microseconds{5});
        return taken;
    });
}
