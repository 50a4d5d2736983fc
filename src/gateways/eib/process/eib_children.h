// What the EIB gateway's listener and speaker children of every kind of bus
// access do alike: their signal set-up, their end on a failure, a whole line
// to the gateway, a few tries at opening their bus access, and a speaker's
// life over its pipe (read, reassemble, take each command line apart). Each
// kind adds its own bus work: eib_ip_children for the KNX IP gateways,
// EIBModules for TP-UART and eibd.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace eibchild {

// Every failure of a child ends it with status 1; the gateway restarts it.
[[noreturn]] void fail();

// SIGSEGV and SIGABRT end the child with "<name> has received a 'Segmentation
// Fault' signal: check code" and "<name> has received an 'Abort' signal:
// check code, probably memory <abort_cause>"; SIGTERM ends it with status 0.
// A handler that cannot be installed ends it (status 1) after its line.
void install_signals(const std::string& head, const std::string& name, std::string_view abort_cause);

// The whole line written to the gateway's pipe (short writes continued);
// false with errno set when the pipe refuses it.
bool write_line(int fd, std::string_view line);

// Up to three tries of `open_access` (true once open), 5000 microseconds
// apart: a link can refuse while it comes up.
template <class Open>
bool open_with_tries(Open open_access) {
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::microseconds(5000));
        if (open_access()) return true;
    }
    return false;
}

// One command line from the gateway: "SETVALUE" or "GETVALUE", the group
// address, the EIS type, and the payload (all that follows the third "|").
struct Command {
    std::string request;
    std::string group;
    std::string type;
    std::string payload;
};

// Reads the speaker's pipe for ever: each complete line, taken apart, goes to
// `speak`. A line without its four fields ends the child with "<head> read
// failed parsing '<field>' tag" ("<head> strtok failed parsing 'Payload'
// tag" for the last); a failed read, or the end of the pipe (the gateway is
// gone), ends it with "<head> read failed with error '...'". A line longer
// than the 65,536-byte buffer is dropped with an error line.
[[noreturn]] void serve_commands(int pipe_end, const std::string& head,
                                 const std::function<void(const Command&)>& speak);

}  // namespace eibchild
