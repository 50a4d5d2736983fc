// The HESA NX gateway's children: per section a listener that unescapes the
// panel's bytes, cuts them into frames and hands each checked frame to the
// gateway as a pipe line, and a speaker that turns the gateway's lines into
// frames for the panel. A serial section's children open its device
// (HVRA_HESANX_SERIALDEVICE, else /dev/ttyS0) at 9600 8N1, raw, and the
// speaker escapes what it writes; an Ethernet section's children use the
// gateway's one TCP connection to the panel, and the speaker sends frames
// unescaped.
//
// Started by the gateway's launchers (start_HESANXListenerSERIAL,
// start_HESANXSpeakerSERIAL, start_HESANXListenerETHERNET,
// start_HESANXSpeakerETHERNET). Fatal (status 1, the gateway restarts the
// child): a device that cannot be opened or set up, a failed read or write,
// an assembly buffer that overflows or holds too many frame starts, a pipe
// line without its message number or payload field.
//
// Where they differ from the children as first described:
// - A frame is handed on as soon as it is whole, and what follows it is kept
//   for the next frame (hesanx_codec.h's Framer).
// - The serial speaker's escaped frame has room for twice the frame.
// - An Ethernet listener whose panel closed the connection ends (closing the
//   connection for every child on it), and the gateway opens the connection
//   again before it starts the children again: reading a closed connection
//   again and again would be a busy loop of warnings.
// - No trace shows a 0x3C message's payload or frame, which carry the user code.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string_view>

#include "gateway_skeleton.h"

inline constexpr const char* kHesanxDefaultDevice = "/dev/ttyS0";
inline constexpr speed_t kHesanxSpeed = B9600;

[[noreturn]] void perform_module_hesanxlistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_hesanxspeaker_serial(int notify_endpoint, gwskel::Section gateway);
// The Ethernet children take the gateway's connection (Gateway::link()).
[[noreturn]] void perform_module_hesanxlistener_ethernet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_hesanxspeaker_ethernet(int notify_endpoint, gwskel::Section gateway);

// "RECDGRAM|ack|number|L|payload\n" written to the gateway; false when the pipe refused it.
bool hesanx_ejectResponseToGateway(int notify_endpoint, bool ack, uint8_t number, std::string_view payloadlen,
                                   std::string_view payload);
