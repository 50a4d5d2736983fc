// The Technolife security gateway's children: per section a listener that
// cuts the panel's bytes into frames by header and central type, unpacks them
// and hands them to the gateway as pipe lines, and a speaker that turns the
// gateway's lines into 7-byte frames for the panel, 150 ms apart. A serial
// section's children open the section's device each (9600 8N1, raw; reopened
// after 10 seconds when it fails); the Ethernet sections' children share the
// gateway's one TCP link and end (status 1) on any link failure so that the
// gateway restarts their section.
//
// Started by the gateway's launchers (start_TECHNOLIFEsecListenerSERIAL ...).
// Fatal: a listener whose section has no TECHNOLIFEsec_CENTRAL object, a pipe
// to the gateway that fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gateway_skeleton.h"
#include "panel_children.h"
#include "technolifesec_codec.h"

inline constexpr const char* kTechnolifesecDefaultDevice = "/dev/ttyS0";

[[noreturn]] void perform_module_technolifeseclistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_technolifesecspeaker_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_technolifeseclistener_ethernet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_technolifesecspeaker_ethernet(int notify_endpoint, gwskel::Section gateway);

// What a listener hands the gateway: the word, three characters and two
// texts between bars, and a newline.
std::string build_technolifesec_pipe_line(std::string_view word, char a, char b, char c, std::string_view d,
                                       std::string_view e);

// The link's bytes into the listener's framer; every frame found is
// unpacked and written to the pipe, a frame that does not unpack logged
// under `head`. 0; -1 when the pipe refused a line (the device is closed then).
int technolifeseclistener_internal(int pipe_end, int device, std::span<const uint8_t> bytes, tlscodec::Framer& framer,
                                   const std::string& head);

// The speaker's buffer of lines from the gateway.
using TechnolifesecSpeakerLines = panelkids::SpeakerLines;
// The gateway's bytes appended; every complete line sent as a frame with
// 150 ms after each, logged under `head`. 0; -1 when the device refused a
// frame: its line stays, to be written first once the device is open again.
int technolifesecspeaker_internal(int device, std::span<const char> bytes, TechnolifesecSpeakerLines& lines,
                                  const std::string& head);

