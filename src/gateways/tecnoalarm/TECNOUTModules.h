// The Tecnoalarm gateway's children, a listener and a speaker per section:
// PROG32 on the section's serial line (HVRA_TECNOUT_SERIALDEVICE, else
// /dev/ttyS0; 38400 8E2, raw, reopened every 10 seconds while it fails, with
// COMMOK after each opening and COMMERROR when the line fails), PROGNET on
// the process's one plain TCP connection, PROGNET2 on its one enciphered
// connection (each child with the cipher stream the gateway's last set-up
// handed it). The listeners frame the panel's datagrams (tecnout::Framer)
// and write one RECDGRAM line per good datagram; the speakers turn each line
// of the gateway into one datagram, pausing 20 ms (serial) or 50 ms
// (network) after it.
//
// Started through start_TECNOUTListenerPROG32 ... start_TECNOUTSpeakerPROGNET2.
// A failing pipe, an overflowing assembly buffer, a device error other than
// EIO and a network receive that fails end the child with status 1; the
// gateway starts it again.
//
// Where they differ from the children as first described:
// - A network listener whose panel closed the connection exits (status 1):
//   the gateway opens the connection again before its sections start again.
// - The speaker takes every line of a read, not only the first.
// - No line carries the user code: the hex dumps leave its three bytes out.
#pragma once

#include "gateway_skeleton.h"

[[noreturn]] void perform_module_tecnoutlistener_prog32(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_tecnoutspeaker_prog32(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_tecnoutlistener_prognet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_tecnoutspeaker_prognet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_tecnoutlistener_prognet2(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_tecnoutspeaker_prognet2(int notify_endpoint, gwskel::Section gateway);
