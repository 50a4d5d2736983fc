// The ECHOBUS children on a section's serial line (19200 8N1, raw). The
// listener gathers the modules' 5-byte datagrams, decodes them and hands the
// gateway one "RECDGRAM|<event line>" line per reported slot; the speaker
// turns each "SETVALUE|DeviceType|CardNumber|CommandType|PortNumber|Value"
// line of its pipe into a datagram on the line, 500 ms apart.
//
// Started through start_ECHOBUSListenerSERIAL and start_ECHOBUSSpeakerSERIAL;
// the gateway process is a placeholder in every build, so nothing starts them
// there. A device or pipe failure ends a child with status 1.
//
// Where they differ from the children as first described: the listener
// drops bytes before a start byte at once (kept, they filled its buffer and
// ended it, for good once the restart limit was reached); the speaker takes
// every line of a read (a second line of one read was lost).
#pragma once

#include <chrono>

#include "gateway_skeleton.h"

inline constexpr const char* kEchobusSerialDevice = "HVRA_ECHOBUS_SERIALDEVICE";
inline constexpr const char* kEchobusDefaultDevice = "/dev/ttyS0";
inline constexpr std::chrono::microseconds kEchobusSpeakerPause{500000};

[[noreturn]] void perform_module_echobuslistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_echobusspeaker_serial(int notify_endpoint, gwskel::Section gateway);
