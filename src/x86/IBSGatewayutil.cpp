// The IBS gateway's process body in the x86 build ("IBSGateway", started by
// start_IBSGateway): src/gateways/ibs's traits on the gateway skeleton, with
// nothing of its own to add; the other builds keep that folder's
// unsupported-in-this-version body.
#include "IBSGatewayutil.h"

#include "gateway_skeleton.h"

void perform_IBSGateway(pid_t /*watchdog_process*/) {
    static gwskel::Gateway gateway(ibs_gateway_traits());
    gateway.run();
}
