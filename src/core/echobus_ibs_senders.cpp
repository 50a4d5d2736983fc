// The core's services that the run-on-element engine hands over to.
#include "echobus_ibs_senders.h"

#include "device_states.h"
#include "runonelement.h"
#include "schedule_user_services.h"

void install_runonelement_senders() {
    roe_install_bus_senders({.eibdevice_state = fsm_sendeibdevicecurrentstatechange,
                             .pbx_state = fsm_sendpbxelementcurrentstatechange,
                             .voip_call = fsm_startvoipcall,
                             .user_redirect = fsm_userredirect});
}
