// The bridge children: per section a listener that relays every read of the
// bus link to the gateway as one pipe line, and a speaker that writes the
// bytes of every line from the gateway to the bus link. The link is the
// section's serial port (each child opens it in its own direction) or the
// gateway's one TCP connection to a bus device (Gateway::link()). Written
// once over the family record; the twin's bodies are in BRIDGEPESSModules.
//
// Fatal (exit 1, the gateway restarts the child): a handler not installed,
// the port not opened or set up, a failed read of the link, the link's end
// (a device that closed its connection: the gateway opens the link anew
// before it starts the child again), a failed pipe write or read, a
// malformed line.
#pragma once

#include <string>

#include "bridge_family.h"
#include "gateway_skeleton.h"
#include "serial.h"

namespace bridge {

// The section's serial settings, each absent or malformed one with its line and its default.
SerialInfo serial_info(const Family& family, const gwskel::Section& gateway);
// The same, into the out-parameters of the families' getserialinfo faces.
void serial_info_into(const Family& family, const gwskel::Section& gateway, std::string& device, int& baud,
                      int& databits, int& stopbits, char& parity, int& hwcontrol, int& swcontrol);

[[noreturn]] void listener_serial(const Family& family, int notify_endpoint, const gwskel::Section& gateway);
[[noreturn]] void speaker_serial(const Family& family, int notify_endpoint, const gwskel::Section& gateway);
[[noreturn]] void listener_ethernet(const Family& family, int notify_endpoint, int connection_handler);
[[noreturn]] void speaker_ethernet(const Family& family, int notify_endpoint, int connection_handler);

// The two relay loops over an opened link.
[[noreturn]] void relay_from_bus(const Family& family, int connection_handler, int notify_endpoint);
[[noreturn]] void relay_to_bus(const Family& family, int connection_handler, int notify_endpoint);

}  // namespace bridge

void bridgemodules_getserialinfo(const gwskel::Section& gateway, std::string& device, int& baud, int& databits,
                                 int& stopbits, char& parity, int& hwcontrol, int& swcontrol);

[[noreturn]] void perform_module_bridgelistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bridgespeaker_serial(int notify_endpoint, gwskel::Section gateway);
// The Ethernet children take the gateway's link as their connection.
[[noreturn]] void perform_module_bridgelistener_ethernet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bridgespeaker_ethernet(int notify_endpoint, gwskel::Section gateway);
