// The two bridge families as data: the general bridge (bus word "bridge",
// TCP port 10011) and its twin for PESS panels ("bridgepess", port 2101).
// Every operation of the family is written once over this record; the
// log-named files of each twin (BRIDGE..., BRIDGEPESS...) hold its named
// entry points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bridge {

struct Family {
    std::string_view upper;             // "BRIDGE": heads ("BRIDGEModules->"), section type, messages
    std::string_view lower;             // "bridge": function names ("perform_module_bridgelistener")
    std::string_view serial_keyword;    // "BRIDGESERIAL"
    std::string_view ethernet_keyword;  // "BRIDGEETHERNET"
    std::string_view property_table;    // "HVRA_BRIDGE_CONFIGURATION"
    const char* default_device;         // the serial device of a section that names none
    int default_baud;
    size_t read_bytes;      // taken by one read of the bus link, a pipe or a client
    bool pause_after_line;  // 5 microseconds after each listener line
    int port;               // the TCP client service
    bool nodelay;           // TCP_NODELAY on the client service
    bool verbose_send_line; // the speaker's "Sending datagram" line at verbose level (else info)
    bool bus_line;          // the speaker's line after each write to the bus

    // "HVRA_BRIDGE_" + suffix: the family's property keys.
    std::string key(std::string_view suffix) const {
        return "HVRA_" + std::string(upper) + "_" + std::string(suffix);
    }
    // "BRIDGEModules->perform_module_bridge" + what: the children's heads.
    std::string modules_head(std::string_view what) const {
        return std::string(upper) + "Modules->perform_module_" + std::string(lower) + std::string(what);
    }
};

inline constexpr Family kBridge{"BRIDGE", "bridge", "BRIDGESERIAL", "BRIDGEETHERNET", "HVRA_BRIDGE_CONFIGURATION",
                                "/dev/ttyS0", 9600, 1024, false, 10011, false, false, true};
inline constexpr Family kBridgePess{"BRIDGEPESS", "bridgepess", "BRIDGEPESSSERIAL", "BRIDGEPESSETHERNET",
                                    "HVRA_BRIDGEPESS_CONFIGURATION", "/dev/ttyS3", 38400, 512, true, 2101, true,
                                    true, false};

inline std::string text(std::string_view view) { return std::string(view); }

// The most TCP clients a bridge holds.
inline constexpr int kMaxClients = 16;

}  // namespace bridge
