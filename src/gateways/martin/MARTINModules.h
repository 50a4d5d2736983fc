// The lighting desk's children. The speaker takes one command text per read
// of its pipe ("Command|Type|Payload") and writes the LightJockey's datagram
// on the section's serial line (9600 8N1, write only); any failure, also a
// text of fewer than three fields, ends it with status 1. The listener never
// opens a device: it only sleeps.
//
// Started through start_MARTINListenerDEFAULT and start_MARTINSpeakerDEFAULT;
// the gateway process itself is a placeholder in every build, so nothing
// starts them there.
#pragma once

#include "gateway_skeleton.h"

inline constexpr const char* kMartinSerialDevice = "HVRA_MARTIN_SERIALDEVICE";
inline constexpr const char* kMartinDefaultDevice = "/dev/ttyS1";

[[noreturn]] void perform_module_martinlistener_default(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_martinspeaker_default(int notify_endpoint, gwskel::Section gateway);
