// The Elkron serial children. The listener holds the panel's line (9600 8N2,
// RTS/CTS, read and write): it answers each polling frame with the module's
// identification frame and recognises the panel's ACK and NAK, a frame only
// when one read brings it whole and alone. The speaker takes the gateway's
// lines (device|command|payload) and only logs them: no command set for the
// panel exists.
//
// Fatal (exit 1): a handler not installed, the port not opened or set up, a
// failed read of the port or of the pipe, a failed write of the answer, a
// malformed line.
#pragma once

#include <cstdint>

#include "elkron_codec.h"
#include "gateway_skeleton.h"

[[noreturn]] void perform_module_elkronlistener_default(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_elkronspeaker_default(int notify_endpoint, gwskel::Section gateway);

// The frame tests under their names: each logs a warning for the first field
// that differs.
uint8_t calculate_elkronframe_checksum(const uint8_t* frame, int length, bool framefrommaster);
int is_elkronpollingframe(const uint8_t* frame, int length);
int is_elkronackframe(const uint8_t* frame, int length);
int is_elkronnakframe(const uint8_t* frame, int length);
int is_elkrondisconnectframe(const uint8_t* frame, int length);

// The queue's tests: they change no queue (nothing in the gateway uses it).
int elkronqueue_enqueueelement(elkron::Queue* q, const uint8_t* frame, int framelen, int frametype, int framesource);
int elkronqueue_dequeueelement(elkron::Queue* q, uint8_t* frame, int* framelen, int frametype, int framesource);
