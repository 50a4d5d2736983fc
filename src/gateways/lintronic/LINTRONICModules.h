// The LINTRONIC gateway's children on a section's serial line (19200 8N1,
// RTS/CTS on, raw): the listener gathers the units' frames and reports each
// received code as "RECDGRAM|<code>"; the speaker turns each command line of
// its pipe into a frame on the line.
//
// Started by the gateway through start_LINTRONICListenerDEFAULT and
// start_LINTRONICSpeakerDEFAULT. Every failure (device, pipe) ends the child
// with status 1, and the gateway's suite check starts it again.
//
// Where they differ from the children as first described:
// - The speaker takes every command line of a read (the gateway ends each
//   with a line feed): two commands that met in one read are both sent.
// - A frame ends at its ">": what follows it in the same read begins the
//   next frame instead of being glued to this one's code.
// - 1023 characters without a ">" are dropped with an error line, and the
//   listener gathers anew.
#pragma once

#include "gateway_skeleton.h"

[[noreturn]] void perform_module_lintroniclistener_default(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_lintronicspeaker_default(int notify_endpoint, gwskel::Section gateway);
