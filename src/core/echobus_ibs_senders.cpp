// The senders themselves are rows of intake_rows.def (bus_intake.h).
#include "echobus_ibs_senders.h"

#include "bus_intake.h"
#include "device_states.h"
#include "eib_datagrams.h"
#include "message_gateways.h"
#include "runonelement.h"
#include "schedule_user_services.h"
#include "utility.h"

void install_runonelement_senders() {
    roe_install_bus_senders({.eibus_set = fsm_sendeibussetdatagram,
                             .eibus_get = fsm_sendeibusgetdatagram,
                             .eibdevice_state = fsm_sendeibdevicecurrentstatechange,
                             .lintronic = fsm_sendlintronicdatagram,
                             .ljmartin = fsm_sendljmartindatagram,
                             .echobus = fsm_sendechobusdatagram,
                             .echobus_noreply = fsm_sendechobusdatagram_noreply,
                             .ibs_set = fsm_sendibssetdatagram,
                             .sms = fsm_sendsmsdatagram,
                             .sms_noreply = fsm_sendsmsdatagram_noreply,
                             .pbx_state = fsm_sendpbxelementcurrentstatechange,
                             .voip_call = fsm_startvoipcall,
                             .user_redirect = fsm_userredirect});
}
