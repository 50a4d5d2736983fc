// The four children of a Solvo section, each a process of its own joined to
// the gateway by one pipe (started by the gateway suite, SolvoGatewayutil.h):
// - the listener reads the bus-monitor stream over TCP and writes one
//   RECDGRAM line per accepted frame to the gateway;
// - the speaker takes SETVALUE and GETVALUE lines and sends group telegrams;
// - the property-read manager takes PROPREAD lines and sends property reads,
//   paced by device;
// - the function-property manager takes FUNCPROPCOMMAND and FUNCPROPSTATEREAD
//   lines and sends function-property telegrams, paced.
// The children keep no record of what they sent: answers come back through
// the listener as ordinary frames.
//
// Fatal (status 1, the gateway restarts the child): a handler that cannot be
// installed, a bad port, a stream that cannot be reached in three tries or
// that ends, a failed pipe read or write, a malformed or unknown line, a
// telegram the daemon refuses. SIGTERM ends a child at once with status 0.
//
// Where this differs from the children as first described:
// - The listener splits the stream into frames by their length field
//   (NotifyStreamReader): a receive may bring two frames or half of one. A
//   frame of more than 40 bytes is dropped with a warning.
// - A speaker or manager line that would overflow its 65,536-byte buffer is
//   dropped with an error line; the end of its pipe (the gateway is gone)
//   ends it as a failed read.
#pragma once

#include <chrono>
#include <string_view>

#include "knx_line_children.h"
#include "solvo_bus_link.h"

[[noreturn]] void perform_module_solvolistener_eibd(int notify_endpoint, t_solvogateway gateway);
[[noreturn]] void perform_module_solvospeaker_eibd(int notify_endpoint, t_solvogateway gateway);
[[noreturn]] void perform_module_solvopropertyreadmanager_eibd(int notify_endpoint, t_solvogateway gateway);
[[noreturn]] void perform_module_solvofunctionpropertymanager_eibd(int notify_endpoint, t_solvogateway gateway);

// The listener and speaker bodies by line: the bus line's, or the audio
// line's with its link, keys and texts ("SolvoAUDIOModules->",
// SolvoAUDIOModules.h holds their entry functions).
enum class SolvoLine { Bus, Audio };
[[noreturn]] void solvo_listener_body(SolvoLine line, int notify_endpoint, const t_solvogateway& gateway);
[[noreturn]] void solvo_speaker_body(SolvoLine line, int notify_endpoint, const t_solvogateway& gateway);

// The section properties the children read.
inline constexpr const char* kSolvoLocationIpKey = "HVRA_SOLVO_EIBD_LOCATIONIP";
inline constexpr const char* kSolvoLocationPortKey = "HVRA_SOLVO_EIBD_LOCATIONPORT";
inline constexpr const char* kSolvoLocationUrlKey = "HVRA_SOLVO_EIBD_LOCATIONURL";
inline constexpr const char* kSolvoAudioLocationIpKey = "HVRA_SOLVOAUDIO_EIBD_LOCATIONIP";
inline constexpr const char* kSolvoAudioLocationPortKey = "HVRA_SOLVOAUDIO_EIBD_LOCATIONPORT";
inline constexpr const char* kSolvoAudioLocationUrlKey = "HVRA_SOLVOAUDIO_EIBD_LOCATIONURL";
// The bus-monitor service's port when a section names none.
inline constexpr int kSolvoDefaultBusMonitorPort = knxchild::kDefaultBusMonitorPort;
// The longest frame the listener passes on.
inline constexpr size_t kSolvoFrameMaxBytes = 40;

// How a child that sends spaces its telegrams (knx_line_children.h).
using SolvoPacing = knxchild::Pacing;
inline constexpr SolvoPacing kPropertyReadPacing{std::chrono::milliseconds(500), std::chrono::milliseconds(50), {}};
inline constexpr SolvoPacing kFunctionPropertyPacing{{}, {}, std::chrono::milliseconds(50)};

// The wait before a line to `destination`; `previous` (the device of the
// line before, "0.0.0" at start, compared without case) takes the new one.
std::chrono::microseconds solvo_wait_before(const SolvoPacing& pacing, std::string& previous,
                                            std::string_view destination);
