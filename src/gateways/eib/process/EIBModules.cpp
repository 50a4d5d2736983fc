// EIB gateway children (see EIBModules.h); the IP children are in EIBModulesIP.cpp.
#include "EIBModules.h"

#include "standin_children.h"

void perform_module_eiblistener_tpuart(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_listener("perform_module_eiblistener_tpuart", gateway.Name, notify_endpoint);
}
void perform_module_eibspeaker_tpuart(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_speaker("perform_module_eibspeaker_tpuart", gateway.Name, notify_endpoint);
}
void perform_module_eiblistener_eibd_tpuart(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_listener("perform_module_eiblistener_eibd_tpuart", gateway.Name, notify_endpoint);
}
void perform_module_eibspeaker_eibd_tpuart(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_speaker("perform_module_eibspeaker_eibd_tpuart", gateway.Name, notify_endpoint);
}
