// The EDP gateway's link children. Both share the process's one TCP
// connection to the panel: the listener only receives, framing the byte
// stream into datagrams and writing one RECDGRAM line per datagram to the
// gateway; the speaker only sends, turning each RECDGRAM line of its pipe
// into one datagram. They hold no protocol state.
//
// Started by the skeleton through start_EDPListenerETHERNET and
// start_EDPSpeakerETHERNET. Each ends with status 1 on a failure (the panel
// closed the link, a receive or pipe error) and 0 on SIGTERM; the gateway
// restarts the whole link.
//
// Where they differ from the children as first described:
// - The listener receives at most the free room of its 2048-byte assembly
//   buffer, so that no receive can overflow it, and a frame length that
//   could never be satisfied drops a byte and searches again (edp_codec.h).
// - Only the listener of the first section on the connection reads it; the
//   listeners of later sections keep their pipes and wait, so that no
//   datagram is torn between two readers.
// - The speaker sends without SIGPIPE: a panel gone is a failed send logged
//   like any other, and the listener's end of the link restarts the suite.
#pragma once

#include "gateway_skeleton.h"

[[noreturn]] void perform_module_edplistener_ethernet(int notify_endpoint, gwskel::Section gateway);
[[noreturn]] void perform_module_edpspeaker_ethernet(int notify_endpoint, gwskel::Section gateway);
