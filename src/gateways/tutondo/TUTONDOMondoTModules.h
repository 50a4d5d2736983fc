// The MondoT gateway's children. A "TUTONDOMONDOTSERIAL" section talks to the
// central on a serial line (115200 8N1, no flow control, raw) in the ASCII
// form; a "TUTONDOMONDOTNET" section over UDP in the MondoT-Net form: the
// listener bound to the section's port on every address and taking only the
// central's datagrams, the speaker on a port of its own sending to the
// central's address and port. Both listeners hand each status the gateway
// knows as "RECDGRAM|<status>|<command>|<number>|<length>|<payload>"; both
// speakers turn each "SETRAWVALUE|<hex>" line into one frame (one datagram,
// 500 µs apart, on the network).
//
// Started by the gateway through the launchers start_TUTONDOListenerMondoT...
// and start_TUTONDOSpeakerMondoT... Every failure (device, socket, pipe, a
// net_port below 1024) ends the child with status 1; the gateway's suite
// check starts it again.
//
// Where they differ from the children as first described:
// - The serial listener forwards every complete frame it holds before it
//   reads again (a second frame of one read waited for the next read).
// - The serial speaker sends every line of a read: the gateway writes its
//   two poll lines in one idle step, and the second was lost.
// - A net_port above 65535 is refused like one below 1024, and an address
//   that is not dotted decimal ends the children with the address error line
//   (no frame could ever reach it).
#pragma once

#include <span>
#include <string>

#include "TUTONDOMondoTutil.h"

inline constexpr const char* kTutondoNetAddress = "HVRA_TUTONDO_NET_ADDRESS";
inline constexpr const char* kTutondoNetPort = "HVRA_TUTONDO_NET_PORT";
// The central's address when the section names none: the address the
// MondoT-Net central takes out of the box on the installer's network.
inline constexpr const char* kTutondoDefaultNetAddress = "192.168.1.250";
inline constexpr int kTutondoDefaultNetPort = 53280;

[[noreturn]] void perform_module_tutondolistener_MondoTSerial(int notify_endpoint, t_tutondogateway gateway);
[[noreturn]] void perform_module_tutondospeaker_MondoTSerial(int notify_endpoint, t_tutondogateway gateway);
[[noreturn]] void perform_module_tutondolistener_MondoTNet(int notify_endpoint, t_tutondogateway gateway);
[[noreturn]] void perform_module_tutondospeaker_MondoTNet(int notify_endpoint, t_tutondogateway gateway);

// The serial listener's work on one frame: its line for the gateway, or ""
// after its own log line when the frame is not passed on.
std::string mondot_serial_listener_line(std::span<const uint8_t> frame);
// The network listener's work on one framed datagram, the same way.
std::string mondot_network_listener_line(const mondot::NetworkFramer::Framed& framed);
