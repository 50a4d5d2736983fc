// The Tutondo gateway's children on a section's serial line (9600 8N1, no
// flow control, raw): the listener gathers the central's replies and hands
// each known status to the gateway as "RECDGRAM|<status>|<command>|<zone>|
// <third>|<value>"; the speaker turns each "SETRAWVALUE|<hex>" line of its
// pipe into bytes on the line.
//
// Started by the gateway through start_TUTONDOListenerMRSERIAL and
// start_TUTONDOSpeakerMRSERIAL. Every failure (device, pipe) ends the child
// with status 1, and the gateway's suite check starts it again.
//
// Where they differ from the children as first described:
// - The listener handles every complete reply in its buffer before it reads
//   again (a second reply of one read waited for the next read, which might
//   never come).
// - The speaker sends every line of a read (the second was lost).
#pragma once

#include <string>

#include "TUTONDOutil.h"

[[noreturn]] void perform_module_tutondolistener_MRSerial(int notify_endpoint, t_tutondogateway gateway);
[[noreturn]] void perform_module_tutondospeaker_MRSerial(int notify_endpoint, t_tutondogateway gateway);

// The listener's work on one reply frame: its line for the gateway, or ""
// after its own log line when the reply is not passed on.
std::string tutondo_listener_line(std::span<const uint8_t> frame, const std::string& encode);
