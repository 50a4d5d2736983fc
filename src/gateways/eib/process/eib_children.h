// What the EIB gateway's listener and speaker children of every kind of bus
// access do alike, over what every bus child does (bus_children.h): a few
// tries at opening their bus access, and a speaker's life over its pipe
// (each command line taken apart). Each kind adds its own bus work:
// eib_ip_children for the KNX IP gateways, EIBModules for TP-UART and eibd.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "bus_children.h"

namespace eibchild {

using buschild::fail;
using buschild::install_signals;
using buschild::write_line;

// Up to three tries of `open_access` (true once open), 5000 microseconds
// apart: a link can refuse while it comes up.
template <class Open>
bool open_with_tries(Open open_access) {
    return buschild::open_with_tries(open_access, 3, std::chrono::microseconds(5000));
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
