// The Vivaldi gateway's children on a section's serial line (38400 8N1, no
// flow control, raw): the listener reads the GIOVE central's answers and
// hands each event to the gateway as "RECDGRAM|READRESPONSE|<nine values>",
// "RECDGRAM|STATUSCHANGE|<rc20>" or "RECDGRAM|RECORDIRCODERESPONSE|<ir>";
// the speaker turns each "SETRAWVALUE|<hex>" line of its pipe into a frame on
// the line.
//
// Started by the gateway through start_VIVALDIListenerDEFAULT and
// start_VIVALDISpeakerDEFAULT. Every failure (device, pipe) ends the child
// with status 1, and the gateway's suite check starts it again.
//
// Where they differ from the children as first described:
// - The listener examines every complete answer in its buffer before it reads
//   again (a second answer of one read waited for bytes that might never
//   come); bytes that would pass its 4096-byte buffer discard the buffer.
// - The speaker sends every line of a read (the later ones were lost).
#pragma once

#include <string>
#include <vector>

#include "VIVALDIutil.h"

[[noreturn]] void perform_module_vivaldilistener_default(int notify_endpoint, t_vivaldigateway gateway);
[[noreturn]] void perform_module_vivaldispeaker_default(int notify_endpoint, t_vivaldigateway gateway);

// The listener's work on one read of the device: the lines for the gateway,
// in order, after the log lines of every answer.
std::vector<std::string> vivaldi_listener_lines(vivaldi::FrameReader& reader, std::span<const uint8_t> bytes);
