// The EIBD bus monitor gateway's listener child: a TCP client of the EIBD
// gateway's notify stream (the section's properties
// HVRA_EIBDBUSMONITOR_EIBD_LOCATIONIP, default 127.0.0.1, and
// HVRA_EIBDBUSMONITOR_EIBD_LOCATIONPORT, default 45221) that takes each
// frame apart and writes it to its parent as one RECDGRAM line of ten
// fields. It sends nothing to the stream and reads nothing from the parent.
//
// The stream carries no delimiter: it is split by each frame's own length
// (eibd_notify_stream.h), so a receive that brings two frames gives two
// lines and a frame cut over two receives gives one.
//
// Ends: an invalid port property, or the stream out of reach after three
// tries 50 milliseconds apart: exit 1; the stream ended, a receive error or
// the parent gone: exit 1; SIGTERM: exit 0. A frame it cannot decode or
// render is dropped with its line.
#pragma once

#include "EIBDBusMonitorGatewayutil.h"

[[noreturn]] void perform_module_eibdbusmonitorlistener_eibd(int notify_endpoint, t_eibdbusmonitorgateway gateway);
