// What the listener and speaker children of the skeleton's gateways do alike
// (the EIB family keeps its own, eib_children.h, for its bus access kinds):
// their handlers, and a speaker's life over its pipe, one command per line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace gwskel {

// SIGSEGV ends the child with "<name> has received a 'Segmentation Fault'
// signal: check code" (status 1), SIGTERM with status 0 (the device closes
// with the process), SIGCHLD raises SIGTERM. A handler that cannot be
// installed ends the child (status 1) after "<head> error: cannot initialize
// <signal> handler".
void install_child_signals(const std::string& head, const std::string& name);

// The whole line written to the gateway's pipe; false with errno set when the
// pipe refuses it.
bool write_to_gateway(int fd, std::string_view line);

// Reads the speaker's pipe for ever and hands each complete line (its line
// feed cut) to `speak`: every line of a read, so a command that came in the
// same read as another is never lost. A failed read, or the end of the pipe
// (the gateway has gone), ends the child with "<head> read failed with error
// '...'" and status 1. A line longer than the 65,536-byte buffer is dropped
// with an error line.
[[noreturn]] void serve_speaker_lines(int pipe_end, const std::string& head,
                                      const std::function<void(const std::string& line)>& speak);

}  // namespace gwskel
