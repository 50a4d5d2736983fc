// The IBS gateway's children on the CAN adapter's serial line (115200 8N1,
// raw; HVRA_IBS_SERIALDEVICE, default /dev/ttyUSB0): per section a listener
// that cuts DLE/STX frames out of the adapter's bytes and hands each module
// message to the gateway as a "RECDGRAM|src|dst|type|6|data" line, and a
// speaker that turns the gateway's SETVALUE lines into frames, 10 ms apart so
// that frames of several commands never interleave on the adapter.
//
// Started by the gateway through start_IBSListenerSERIAL and
// start_IBSSpeakerSERIAL. Fatal (status 1, the gateway restarts them): a
// device that cannot be opened or set up, a failed device read or write, a
// pipe from the gateway that fails or ends, a speaker line without a field.
//
// Where they differ from the children as first described: the frame scan's
// (ibs_codec.h); a speaker line longer than its 65,536-byte buffer is dropped
// with an error line.
#pragma once

#include "IBSutil.h"

[[noreturn]] void perform_module_ibslistener_CAN_SERIAL(int notify_endpoint, t_ibsgateway gateway);
[[noreturn]] void perform_module_ibsspeaker_CAN_SERIAL(int notify_endpoint, t_ibsgateway gateway);
