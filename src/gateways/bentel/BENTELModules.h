// The Bentel gateway's serial children, one pair per section whose name
// begins with "BENTELSERIAL", both on the section's device (property
// HVRA_BENTEL_SERIALDEVICE, else /dev/ttyS0) at 57600 8E1, raw, with input
// parity checking. The listener cuts the panel's answers into frames and
// writes one RECDGRAM line per frame (a hold answer never), COMMOK after each
// opening and COMMERROR when the line fails; the speaker turns each command
// line of its pipe into one panel frame.
//
// Started by the gateway through start_BENTELListenerSERIAL and
// start_BENTELSpeakerSERIAL. A device that cannot be opened is tried again
// every 10 seconds (logged at the first try and then every 31st); a failing
// pipe or an unexpected device error ends the child with status 1 and the
// gateway's suite check starts it again.
//
// Where they differ from the children as first described:
// - Bytes after a complete frame stay and are scanned for the next frame
//   (two answers in one read are both handed on); bytes in front of a start
//   byte are dropped; an 0xA8 at the end of a read waits for the byte that
//   tells whether it starts a frame.
// - The speaker takes every command line of a read, not only the first, and
//   an empty field (a client's empty payload or user code) makes a command
//   the frame builder refuses and skips, not a line that ends the speaker.
// - The line the speaker read is never logged: it carries the user code.
#pragma once

#include <string>

#include "gateway_skeleton.h"

[[noreturn]] void perform_module_bentellistener_serial(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_bentelspeaker_serial(int notify_endpoint, gwskel::Section gateway);
