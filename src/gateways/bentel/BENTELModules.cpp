// The Bentel gateway's serial children (see BENTELModules.h).
#include "BENTELModules.h"

#include "standin_children.h"

void perform_module_bentellistener_serial(int notify_endpoint, gwskel::Section gateway) {
    gwskel::standin_listener("perform_module_bentellistener_serial", gateway.Name, notify_endpoint);
}

void perform_module_bentelspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    gwskel::standin_speaker("perform_module_bentelspeaker_serial", gateway.Name, notify_endpoint);
}
