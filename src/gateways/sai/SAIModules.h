// The five children of a SAI section, each a process of its own joined to
// the gateway by one pipe (started by the gateway suite, SAIGatewayutil.h),
// on the KNX line children's bodies (knx_line_children.h):
// - the listener reads the bus-monitor stream over TCP and writes one
//   RECDGRAM line per accepted frame, with its frame-type word;
// - the speaker takes SETVALUE, GETVALUE, PHYSICALADDRESSRESPONSE and
//   DEVICEDESCRIPTORRESPONSE lines and sends group telegrams and the
//   device answers;
// - the property-read manager takes PROPREAD lines, pausing after each;
// - the property-write manager takes PROPRESPONSE lines;
// - the function-property manager takes FUNCPROPCOMMAND and
//   FUNCPROPSTATEREAD lines, pausing after each (no start-up kind starts it).
//
// Where this differs from the children as first described:
// - No PIN reaches a log: a SETVALUE line of DPTSAIEnable logs its payload as
//   "Not-Printed", and so does the listener for a group telegram with that
//   type's seven bytes, in its received and decoded lines. The pipe lines
//   are unchanged.
// - The listener splits the stream into frames by their length field and
//   logs each frame it received (not each receive); a
//   frame over the 144-byte frame buffer (288 hex digits) is dropped with a
//   warning.
// - A chunk that would overflow the 65,536-byte line buffer drops the
//   incomplete line with an error line; the end of the pipe ends the child
//   as a failed read.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "knx_line_children.h"
#include "sai_plant.h"

[[noreturn]] void perform_module_sailistener_eibd(int notify_endpoint, t_saigateway gateway);
[[noreturn]] void perform_module_saispeaker_eibd(int notify_endpoint, t_saigateway gateway);
[[noreturn]] void perform_module_saipropertyreadmanager_eibd(int notify_endpoint, t_saigateway gateway);
[[noreturn]] void perform_module_saipropertywritemanager_eibd(int notify_endpoint, t_saigateway gateway);
[[noreturn]] void perform_module_saifunctionpropertymanager_eibd(int notify_endpoint, t_saigateway gateway);

// The section properties the children read.
inline constexpr const char* kSaiLocationIpKey = "HVRA_SAI_EIBD_LOCATIONIP";
inline constexpr const char* kSaiLocationPortKey = "HVRA_SAI_EIBD_LOCATIONPORT";
inline constexpr const char* kSaiLocationUrlKey = "HVRA_SAI_EIBD_LOCATIONURL";

// The managers that pause wait this long after each telegram.
inline constexpr std::chrono::microseconds kSaiManagerPause{500};

// The listener's step from one frame of the stream to its RECDGRAM line
// (none for a frame skipped or not converted, after its lines), secret for
// a group payload of DPTSAIEnable's length.
knxchild::FrameLine sai_listener_frame_line(const std::string& head, std::span<const uint8_t> frame,
                                            std::string_view received);
