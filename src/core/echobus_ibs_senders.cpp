#include "echobus_ibs_senders.h"

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "device_states.h"
#include "eib_datagrams.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "message_gateways.h"
#include "runonelement.h"
#include "solvo_technolife_senders.h"
#include "utility.h"

namespace {

int send_echobus(const fsmcodec::Slots& p) {
    return echobusgateway_local_request(ghvra_echobuscommand_socket_file, "SENDECHOBUSDATAGRAM", p[0].view(),
                                        p[1].view(), p[2].view(), p[3].view(), p[4].view(), p[5].view());
}

}  // namespace

int fsm_sendechobusdatagram(int connection, int count, const fsmcodec::Slots& params) {
    if (count != 6) {
        error("FSMCoreFunctions->fsm_sendechobusdatagram error too few or too much parameters, SectionName, "
              "DeviceType, CardNumber, CommandType, PortNumber, Payload are needed");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    return fsmcore_response(connection, send_echobus(params));
}

int fsm_sendechobusdatagram_noreply(int /*connection*/, int count, const fsmcodec::Slots& params) {
    if (count != 6) {
        error("FSMCoreFunctions->fsm_sendechobusdatagram_noreply error too few or too much parameters, SectionName, "
              "DeviceType, CardNumber, CommandType, PortNumber, Payload are needed");
        return FSMC_WRONG_PARAMETER_COUNT;
    }
    return send_echobus(params);
}

int fsm_sendibssetdatagram(int connection, int count, const fsmcodec::Slots& params) {
    if (count != 6) {
        error("FSMCoreFunctions->fsm_sendibssetdatagram error too few or too much parameters, SectionName, "
              "DestinationDevice, DestinationChannel, DestinationType, DataType, Payload are needed");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    return fsmcore_response(connection, ibsgateway_local_request(ghvra_ibscommand_socket_file, "SENDIBSSETDATAGRAM",
                                                                 params[0].view(), params[1].view(), params[2].view(),
                                                                 params[3].view(), params[4].view(), params[5].view()));
}

void install_runonelement_senders() {
    roe_install_bus_senders({.eibus_set = fsm_sendeibussetdatagram,
                             .eibus_get = fsm_sendeibusgetdatagram,
                             .eibdevice_state = fsm_sendeibdevicecurrentstatechange,
                             .lintronic = fsm_sendlintronicdatagram,
                             .ljmartin = fsm_sendljmartindatagram,
                             .echobus = fsm_sendechobusdatagram,
                             .echobus_noreply = fsm_sendechobusdatagram_noreply,
                             .ibs_set = fsm_sendibssetdatagram,
                             .technolifedom = fsm_sendtechnolifedomcommanddatagram,
                             .solvo_object = fsm_sendsolvoobjectvaluedatagram,
                             .solvoaudio_object = fsm_sendsolvoaudioobjectvaluedatagram,
                             .solvo_align = fsm_alignsolvoobjectvalue,
                             .solvoaudio_align = fsm_alignsolvoaudioobjectvalue,
                             .solvo_groupread = fsm_sendsolvogroupvaluereaddatagram,
                             .solvo_propertyread = fsm_sendsolvopropertyreaddatagram,
                             .sai_set = fsm_sendsaipartializationsetvaluedatagram,
                             .sai_align = fsm_alignsaipartializationvalue,
                             .sai_get = fsm_sendsaipartializationgetvaluedatagram});
}
