// The TECHNOLIFEdom gateway's bus children: per section a listener that cuts
// five-byte datagrams out of the bus by their start bytes, decodes them and
// hands each reported value to the gateway as a "RECDGRAM|<six fields>" line,
// and a speaker that turns the gateway's seven-field command lines into
// datagrams on the bus, 200 ms apart. A serial section's children each open
// the line (HVRA_TECHNOLIFEdom_SERIALDEVICE, default /dev/ttyS0, 19200 8N1,
// raw) and open it again every 10 s after a failure, the listener telling the
// gateway COMMOK and COMMERROR; an Ethernet section's children use the
// connection the gateway opened and end with status 1 on its first failure,
// for the gateway to reconnect and start the section again.
//
// Started by the gateway through the launchers start_TECHNOLIFEdomListenerSERIAL
// ... (src/gateways/common/bus_child_launchers.h). Fatal: a pipe that fails or
// ends (the gateway is gone), an unexpected device error, a full assembly
// buffer, any failure of an Ethernet child's connection.
//
// Where they differ from the children as first described: the stream
// cutting's (technolifedom_stream.h).
#pragma once

#include <string>
#include <string_view>

#include "technolifedom_plant.h"

inline constexpr const char* kTechnolifedomSerialDevice = "HVRA_TECHNOLIFEdom_SERIALDEVICE";
inline constexpr const char* kTechnolifedomDefaultDevice = "/dev/ttyS0";

[[noreturn]] void perform_module_technolifedomlistener_serial(int notify_endpoint, t_technolifedomgateway gateway);
[[noreturn]] void perform_module_technolifedomspeaker_serial(int notify_endpoint, t_technolifedomgateway gateway);
// `link`: the connection the gateway opened for the section.
[[noreturn]] void perform_module_technolifedomlistener_ethernet(int notify_endpoint, t_technolifedomgateway gateway,
                                                                int link);
[[noreturn]] void perform_module_technolifedomspeaker_ethernet(int notify_endpoint, t_technolifedomgateway gateway,
                                                               int link);

// "<word>|<text>\n": a listener's pipe line.
std::string build_technolifedom_pipeline(std::string_view word, std::string_view text);
