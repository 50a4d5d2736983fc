// The EIBD gateway's bus-monitor child: it opens a virtual bus monitor on
// the KNX daemon and writes every frame whose check octet holds to its
// parent as "RECDGRAM|UNCODED|UNCODED|<frame as upper-case hex>\n". It
// reads nothing from the parent and sends nothing to the bus. The daemon out
// of reach after three tries, or the monitor refused: exit 1; the
// connection lost or the parent gone: exit 0; SIGTERM: exit 0.
#pragma once

#include "EIBDGatewayutil.h"

[[noreturn]] void perform_module_busmonitor_eibd_tpuart(int notify_endpoint, t_eibdgateway gateway);
