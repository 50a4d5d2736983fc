// The HESA EVO gateway's children: per section a listener that cuts the
// panel's bytes into datagrams and hands each to the gateway as a pipe line,
// and a speaker that turns the gateway's lines into datagrams for the panel.
// Both open the section's serial device (HVRA_HESAEVO_SERIALDEVICE, else
// /dev/ttyS0) at 2400 8N1, raw; the speaker only writes it, the answers come
// back through the listener.
//
// Started by the gateway's launchers (start_HESAEVOListenerSERIAL,
// start_HESAEVOSpeakerSERIAL). Fatal (status 1, the gateway restarts the
// child): a device that cannot be opened or set up, a failed device read or
// write, a pipe that fails, a listener buffer that overflows, a pipe line
// without its fields.
//
// Where they differ from the children as first described:
// - A frame is handed on as soon as it is whole, and what follows it is kept
//   for the next frame (hesaevo_codec.h's Framer): two frames of one read
//   both reach the gateway.
// - No trace shows an area command's payload, which ends with the user code.
#pragma once

#include <string>
#include <string_view>

#include "gateway_skeleton.h"

inline constexpr const char* kHesaevoDefaultDevice = "/dev/ttyS0";

[[noreturn]] void perform_module_hesaevolistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_hesaevospeaker_serial(int notify_endpoint, gwskel::Section gateway);

// "RECDGRAM|H|C|len|payload\n" written to the gateway; false when the pipe refused it.
bool hesaevo_ejectResponseToGateway(int notify_endpoint, char header, char command, std::string_view payloadlen,
                                    std::string_view payload);
