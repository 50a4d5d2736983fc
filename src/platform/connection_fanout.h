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

#include "process_kit.h"

// `bytes` to `fd` in one send that neither waits nor raises SIGPIPE; false
// after "<head> send writing request failed with error '<cause>'" when it
// refused them, or took only some ("only N of M bytes taken").
bool send_whole_at_once(int fd, std::string_view bytes, const char* head);

// `bytes` to each connection of `connections` in order (each a record with a
// UniqueFd `fd`), a short pause after each send so that the stream does not
// hog the loop: `sent(fd)` after each that took them; one that did not is
// handed to `leaving` (the server lets go of its watch) and taken out of the
// list, whose order the others keep.
template <class Connection, class Leaving, class Sent>
void send_to_every(std::vector<Connection>& connections, std::string_view bytes, const char* head, Leaving leaving,
                   Sent sent) {
    for (size_t i = 0; i < connections.size();) {
        const int fd = connections[i].fd.get();
        if (send_whole_at_once(fd, bytes, head)) {
            sent(fd);
            ++i;
        } else {
            leaving(connections[i]);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        prockit::short_pause(std::chrono::microseconds{5});
    }
}
