#include "solvo_technolife_senders.h"

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "utility.h"

namespace {

enum class Answer { Caller, Nobody };

// The count check, the gateway call, and the answer when the sender gives one.
template <typename Call>
int forward(int connection, int count, std::initializer_list<int> counts, const char* count_fault, Answer answer,
            Call call) {
    bool fits = false;
    for (const int c : counts) fits = fits || c == count;
    const int rc = fits ? call() : FSMC_WRONG_PARAMETER_COUNT;
    if (!fits) error("%s", count_fault);
    // No connection: a further copy of a request whose caller is answered once.
    return answer == Answer::Caller && connection >= 0 ? fsmcore_response(connection, rc) : rc;
}

}  // namespace

int fsm_sendtechnolifedomcommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {5, 6},
                   "FSMCoreFunctions->fsm_sendtechnolifedomcommanddatagram error too few or too much parameters, "
                   "SectionName, ObjectId, DeviceId, CommandType, Payload are needed",
                   Answer::Caller, [&] {
                       return technolifedomgateway_local_request(
                           ghvra_technolifedomcommand_socket_file, "SENDTECHNOLIFEdomDATAGRAM", p[0].view(),
                           p[1].view(), p[2].view(), p[3].view(), p[4].view(), count == 6 ? p[5].view() : "");
                   });
}

int fsm_sendsolvoobjectvaluedatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {4},
                   "FSMCoreFunctions->fsm_sendsolvoobjectvaluedatagram error too few or too much parameters, "
                   "SectionName, Array_Index, ObjectId, Payload are needed",
                   Answer::Caller, [&] {
                       return solvogateway_local_request(ghvra_solvocommand_socket_file, "SENDSOLVOOBJECTVALUEDATAGRAM",
                                                         p[0].view(), p[1].view(), p[2].view(), p[3].view());
                   });
}

int fsm_sendsolvoaudioobjectvaluedatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {4},
                   "FSMCoreFunctions->fsm_sendsolvoaudioobjectvaluedatagram error too few or too much parameters, "
                   "SectionName, Array_Index, ObjectId, Payload are needed",
                   Answer::Caller, [&] {
                       return solvoaudiogateway_local_request(ghvra_solvoaudiocommand_socket_file,
                                                              "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM", p[0].view(),
                                                              p[1].view(), p[2].view(), p[3].view());
                   });
}

int fsm_alignsolvoobjectvalue(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {3},
                   "FSMCoreFunctions->fsm_alignsolvoobjectvalue error too few or too much parameters, SectionName "
                   "(useless), ObjectId, Payload are needed",
                   Answer::Nobody, [&] {
                       return solvogateway_local_request(ghvra_solvocommand_socket_file, "ALIGNSOLVOOBJECTVALUE",
                                                         p[0].view(), p[1].view(), p[2].view());
                   });
}

int fsm_alignsolvoaudioobjectvalue(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {3},
                   "FSMCoreFunctions->fsm_alignsolvoaudioobjectvalue error too few or too much parameters, "
                   "SectionName (useless), ObjectId, Payload are needed",
                   Answer::Nobody, [&] {
                       return solvoaudiogateway_local_request(ghvra_solvoaudiocommand_socket_file,
                                                              "ALIGNSOLVOAUDIOOBJECTVALUE", p[0].view(), p[1].view(),
                                                              p[2].view());
                   });
}

int fsm_sendsolvogroupvaluereaddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {2},
                   "FSMCoreFunctions->fsm_sendsolvogroupvaluereaddatagram error too few or too much parameters, "
                   "SectionName, GroupAddress are needed",
                   Answer::Caller, [&] {
                       return solvogateway_local_request(ghvra_solvocommand_socket_file,
                                                         "SENDSOLVOGROUPVALUEREADDATAGRAM", p[0].view(), p[1].view());
                   });
}

int fsm_sendsolvopropertyreaddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {7},
                   "FSMCoreFunctions->fsm_sendsolvopropertyreaddatagram error too few or too much parameters: Section "
                   "Name, Source Address, Destination Address, Object Index, Property ID, Start Index, Element Count",
                   Answer::Caller, [&] {
                       info("FSMCoreFunctions->fsm_sendsolvopropertyreaddatagram sending request property "
                               "%s-%s-%s-%s-%s-%s-%s",
                               p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(),
                               p[6].c_str());
                       return solvogateway_local_request(ghvra_solvocommand_socket_file,
                                                         "SENDSOLVOPROPERTYREADDATAGRAM", p[0].view(), p[1].view(),
                                                         p[2].view(), p[3].view(), p[4].view(), p[5].view(),
                                                         p[6].view());
                   });
}

int fsm_sendsaipartializationsetvaluedatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {4},
                   "FSMCoreFunctions->fsm_sendsaipartializationsetvaluedatagram error too few or too much parameters, "
                   "SectionName, Pin,  Partialization ID, Payload are needed",
                   Answer::Caller, [&] {
                       return saigateway_local_request(ghvra_saicommand_socket_file, "SENDSAIPARTIALIZATIONSETVALUE",
                                                       p[0].view(), p[1].view(), p[2].view(), p[3].view());
                   });
}

int fsm_alignsaipartializationvalue(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {4},
                   "FSMCoreFunctions->fsm_alignsaipartializationvalue error too few or too much parameters, "
                   "SectionName (useless), Pin, Partialization Id, Payload are needed",
                   Answer::Nobody, [&] {
                       return saigateway_local_request(ghvra_saicommand_socket_file, "ALIGNSAIPARTIALIZATIONVALUE",
                                                       p[0].view(), p[1].view(), p[2].view(), p[3].view());
                   });
}

int fsm_sendsaipartializationgetvaluedatagram(int connection, int count, const fsmcodec::Slots& p) {
    return forward(connection, count, {2},
                   "FSMCoreFunctions->fsm_sendsaipartializationgetvaluedatagram error too few or too much parameters, "
                   "SectionName, Pin,  Partialization ID, Payload are needed",
                   Answer::Caller, [&] {
                       return saigateway_local_request(ghvra_saicommand_socket_file, "SENDSAIPARTIALIZATIONGETVALUE",
                                                       p[0].view(), p[1].view());
                   });
}
