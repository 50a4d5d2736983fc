// The Securforce gateway's children: per section a listener that cuts the
// panel's bytes into datagrams, decodes them and hands them to the gateway as
// pipe lines, and a speaker that turns the gateway's lines into request
// datagrams for the panel. A serial section's children open the section's
// device each (38400 8N1, raw; reopened after 10 seconds when it fails); the
// Ethernet sections' children share the gateway's one TCP link, on which
// every datagram is byte-stuffed, and end (status 1) on any link failure so
// that the gateway restarts their section.
//
// Started by the gateway's launchers (start_SECURFORCEListenerSERIAL ...).
// Fatal: a listener whose section has no SECURFORCE_CENTRAL object, a pipe
// to the gateway that fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gateway_skeleton.h"
#include "panel_children.h"
#include "securforce_codec.h"

inline constexpr const char* kSecurforceDefaultDevice = "/dev/ttyS4";

[[noreturn]] void perform_module_securforcelistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_securforcespeaker_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_securforcelistener_ethernet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_securforcespeaker_ethernet(int notify_endpoint, gwskel::Section gateway);

// What a listener hands the gateway: the word, three characters and two
// texts between bars, and a newline.
std::string build_securforce_pipe_line(std::string_view word, char a, char b, char c, std::string_view d,
                                       std::string_view e);

// The link's bytes into the listener's framer; every datagram found is
// decoded (unstuffed first on the TCP link) and written to the pipe. 0;
// -1 when the pipe refused a line (the device is closed then).
int securforcelistener_internal(int pipe_end, int device, std::span<const uint8_t> bytes, sfcodec::Framer& framer,
                                bool tcp);

// The speaker's buffer of lines from the gateway.
using SecurforceSpeakerLines = panelkids::SpeakerLines;
// The gateway's bytes appended; every complete line sent as a datagram
// (stuffed on the TCP link) with 150 ms after each. 0; -1 when the device
// refused a datagram: its line stays, to be written first once the device
// is open again.
int securforcespeaker_internal(int device, std::span<const char> bytes, SecurforceSpeakerLines& lines, bool tcp);

// 0 with the stuffed (unstuffed) bytes; 2904 for an empty datagram.
int securforce_stuff_datagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& stuffed);
int securforce_unstuff_datagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& unstuffed);
