#include "audio_senders.h"

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "utility.h"

namespace {

// 11 after `line` when the count is not `wanted`; else the gateway's code.
template <typename Send>
int checked_send(int count, int wanted, const char* line, Send send) {
    if (count != wanted) {
        error("%s", line);
        return FSMC_WRONG_PARAMETER_COUNT;
    }
    return send();
}

int vivaldi_short(std::string_view function, int count, const fsmcodec::Slots& p, const char* line) {
    return checked_send(count, 3, line, [&] {
        return vivaldigateway_local_request(ghvra_vivaldicommand_socket_file, function, p[0].view(), p[1].view(),
                                            p[2].view(), "", "", "", "", "", "", "", "");
    });
}

int tutondo_send(int (*client)(const std::string&, std::string_view, std::string_view, std::string_view,
                               std::string_view, std::string_view),
                 const std::string& socket, int count, const fsmcodec::Slots& p, const char* line) {
    return checked_send(count, 4, line, [&] {
        return client(socket, "SENDTUTONDOSETDATAGRAM", p[0].view(), p[1].view(), p[2].view(), p[3].view());
    });
}

}  // namespace

int fsm_sendvivaldisetdatagram(int connection, int count, const fsmcodec::Slots& p) {
    return fsmcore_answer(connection,
                    checked_send(count, 11,
                                 "FSMCoreFunctions->fsm_sendvivaldisetdatagram error too few or too much parameters, "
                                 "SectionName, GioveNumber, RC20Number, OnOff, Volume, High, Low, Channel, CD, "
                                 "Track, Tuner are needed",
                                 [&] {
                                     return vivaldigateway_local_request(
                                         ghvra_vivaldicommand_socket_file, "SENDVIVALDISETDATAGRAM", p[0].view(),
                                         p[1].view(), p[2].view(), p[3].view(), p[4].view(), p[5].view(),
                                         p[6].view(), p[7].view(), p[8].view(), p[9].view(), p[10].view());
                                 }));
}

int fsm_sendvivaldiplayscenedatagram(int connection, int count, const fsmcodec::Slots& p) {
    return fsmcore_answer(connection, vivaldi_short("SENDVIVALDIPLAYSCENEDATAGRAM", count, p,
                                              "FSMCoreFunctions->fsm_sendvivaldiplayscenedatagram error too few or "
                                              "too much parameters, SectionName, GioveNumber, SceneNumber are needed"));
}

int fsm_sendvivaldiplayircodedatagram(int connection, int count, const fsmcodec::Slots& p) {
    return fsmcore_answer(connection, vivaldi_short("SENDVIVALDIPLAYIRCODEDATAGRAM", count, p,
                                              "FSMCoreFunctions->fsm_sendvivaldiplayircodedatagram error too few or "
                                              "too much parameters, SectionName, GioveNumber, IRCodeNumber are needed"));
}

int fsm_sendvivaldirecordircodedatagram(int count, const fsmcodec::Slots& p) {
    return vivaldi_short("SENDVIVALDIRECORDIRCODEDATAGRAM", count, p,
                         "FSMCoreFunctions->fsm_sendvivaldirecordircodedatagram error too few or too much parameters, "
                         "SectionName, GioveNumber, IRCodeNumber are needed");
}

int fsm_sendtutondosetdatagram(int connection, int count, const fsmcodec::Slots& p) {
    return fsmcore_answer(connection, tutondo_send(tutondogateway_local_request, ghvra_tutondocommand_socket_file, count, p,
                                             "FSMCoreFunctions->fsm_sendtutondosetdatagram error too few or too much "
                                             "parameters, SectionName, ZoneNumber, Command, Payload are needed"));
}

int fsm_sendtutondomondotsetdatagram(int connection, int count, const fsmcodec::Slots& p) {
    return fsmcore_answer(connection,
                    tutondo_send(tutondomondotgateway_local_request, ghvra_tutondomondotcommand_socket_file, count, p,
                                 "FSMCoreFunctions->fsm_sendtutondomondotsetdatagram error too few or too much "
                                 "parameters, SectionName, ZoneNumber, Command, Payload are needed"));
}
