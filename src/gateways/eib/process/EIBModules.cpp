// EIB gateway children (see EIBModules.h).
#include "EIBModules.h"

#include "standin_children.h"

void perform_module_eiblistener_ip_ABB(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_listener("perform_module_eiblistener_ip_ABB", gateway.Name, notify_endpoint);
}
void perform_module_eibspeaker_ip_ABB(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_speaker("perform_module_eibspeaker_ip_ABB", gateway.Name, notify_endpoint);
}
void perform_module_eiblistener_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_listener("perform_module_eiblistener_ip_SIEMENS", gateway.Name, notify_endpoint);
}
void perform_module_eibspeaker_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway) {
    gwskel::standin_speaker("perform_module_eibspeaker_ip_SIEMENS", gateway.Name, notify_endpoint);
}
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
