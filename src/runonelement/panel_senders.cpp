#include "panel_senders.h"

#include <strings.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "line_protocol.h"
#include "panel_codes.h"
#include "pess_commands.h"
#include "single_cell.h"
#include "sql_quote.h"
#include "utility.h"

namespace {

// The core's sender does not read the gateway's setting: only the gateway does.
const std::string kTechnolifesecSocket = "/tmp/hvra_variables/sockets/hvra_technolifesecgateway.socket";

// Answers 11 after `line` when the count is not `wanted`; else the client's number.
template <typename Send>
int answer_sent(int connection, int count, int wanted, const char* line, Send send) {
    if (count != wanted) {
        error("%s", line);
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    return fsmcore_response(connection, send());
}

}  // namespace

int fsm_sendtecnoutcommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 4,
                       "FSMCoreFunctions->fsm_sendtecnoutcommanddatagram error too few or too much parameters, "
                       "SectionName, UserCode, Command, Payload are needed",
                       [&] {
                           return tecnoutgateway_local_request(ghvra_tecnoutcommand_socket_file,
                                                               "SENDTECNOUTCOMMANDDATAGRAM", p[0].view(), p[1].view(),
                                                               p[2].view(), p[3].view());
                       });
}

int fsm_sendbentelcommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 4,
                       "FSMCoreFunctions->fsm_sendbentelcommanddatagram error too few or too much parameters, "
                       "SectionName, UserCode, Command, Payload are needed",
                       [&] {
                           return bentelgateway_local_request(ghvra_bentelcommand_socket_file,
                                                              "SENDBENTELCOMMANDDATAGRAM", p[0].view(), p[1].view(),
                                                              p[2].view(), p[3].view());
                       });
}

int fsm_sendhesanxcommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 5,
                       "FSMCoreFunctions->fsm_sendhesanxcommanddatagram error too few or too much parameters, "
                       "SectionName, UserCode, Command, PartitionId,  Payload are needed",
                       [&] {
                           return hesanxgateway_local_request(ghvra_hesanxcommand_socket_file,
                                                              "SENDHESANXCOMMANDDATAGRAM", p[0].view(), p[1].view(),
                                                              p[2].view(), p[3].view(), p[4].view());
                       });
}

int fsm_sendhesaevocommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 6,
                       "FSMCoreFunctions->fsm_sendhesaevocommanddatagram error too few or too much parameters, "
                       "SectionName, UserCode, Header, Command, PartitionId, Payload are needed",
                       [&] {
                           return hesaevogateway_local_request(ghvra_hesaevocommand_socket_file,
                                                               "SENDHESAEVOCOMMANDDATAGRAM", p[0].view(), p[1].view(),
                                                               p[2].view(), p[3].view(), p[4].view(), p[5].view());
                       });
}

int fsm_sendtechnolifeseccommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 4,
                       "FSMCoreFunctions->fsm_sendtechnolifeseccommanddatagram error too few or too much parameters, "
                       "SectionName, Command, Payload are needed",
                       [&] {
                           return technolifesecgateway_local_request(kTechnolifesecSocket,
                                                                     "SENDTECHNOLIFESECCOMMANDDATAGRAM", p[0].view(),
                                                                     p[1].view(), p[2].view(), p[3].view());
                       });
}

int fsm_sendsecurforcecommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 4,
                       "FSMCoreFunctions->fsm_sendsecurforcecommanddatagram error too few or too much parameters, "
                       "SectionName, Command, PartitionID, Payload are needed",
                       [&] {
                           return securforcegateway_local_request(ghvra_securforcecommand_socket_file,
                                                                  "SENDSECURFORCECOMMANDDATAGRAM", p[0].view(),
                                                                  p[1].view(), p[2].view(), p[3].view());
                       });
}

int fsm_sendedpcommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 5,
                       "FSMCoreFunctions->fsm_sendedpcommanddatagram error too few or too much parameters, Function, "
                       "SectionName, ObjectID, ObjectNUM, Command are needed",
                       [&] {
                           return edpgateway_local_request(ghvra_edpcommand_socket_file, p[0].view(), p[1].view(),
                                                           p[4].view(), p[2].view(), p[3].view());
                       });
}

int fsm_sendpesscommanddatagram(int connection, int count, const fsmcodec::Slots& p) {
    return answer_sent(connection, count, 4,
                       "FSMCoreFunctions->fsm_sendpesscommanddatagram error too few or too much parameters, "
                       "SectionName, Function, ObjectID, Payload are needed",
                       [&] {
                           return pessgateway_local_request(ghvra_pesscommand_socket_file, p[0].view(), p[1].view(),
                                                            p[2].view(), p[3].view());
                       });
}

// ---- PESS commands ----------------------------------------------------------------------------

namespace {

constexpr const char* kPessHead = "FSMCoreFunctionPESS->fsm_receivepesscommandrequest";
constexpr int kGrantRefused = 29;
constexpr int kUnknownType = 17;

bool addresses_itself(const std::string& type) {
    return strcasecmp(type.c_str(), "PESS_OUTPUT") == 0 || strcasecmp(type.c_str(), "PESS_PANELFLAG") == 0;
}

}  // namespace

int fsm_receivepesscommandrequest(int connection, int /*count*/, const fsmcodec::Slots& params,
                                  const hvrad_object* object) {
    const auto answer = [&](int code) {
        fsmcore_response(connection, code);
        return code;
    };
    if (object == nullptr) {
        error("%s error: obj parameter is NULL", kPessHead);
        return answer(FSMC_DATABASE_FAILED);
    }
    const long id = object->Id;
    info("[hvrad] Setting value to pess object '%d'... ", static_cast<int>(id));
    std::optional<std::string> command;
    std::string target = std::to_string(id);
    if (addresses_itself(object->Type)) {
        command = retrieve_commandtype(object->Type);
        if (!command) {
            error("%s error: obj type '%s' for object ID '%d' unknown", kPessHead, object->Type.c_str(),
                  static_cast<int>(id));
            return answer(kUnknownType);
        }
    } else {
        // A child's command names the object above it: the area, function,
        // H24 alarm or input whose property the child shows.
        command = retrieve_commandtype(object->Values_Type);
        if (!command) {
            error("%s error: obj values type '%s' for object ID '%d' unknown", kPessHead, object->Values_Type.c_str(),
                  static_cast<int>(id));
            return answer(kUnknownType);
        }
        const std::string tipology = retrieve_panelrelationtype(object->Type).value_or("");
        const int rc = lookup_single_cell("SELECT REL.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION REL WHERE "
                                          "REL.CHILDOBJ_ID = " +
                                              std::to_string(id) + " AND RELATION_WEB_TIPOLOGY=" +
                                              sql_text_literal(tipology) + ";",
                                          14, target);
        if (rc == FSMC_DATABASE_FAILED) {
            error("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
                  "hvrad_object_relation with child id '%d' and relation typology '%s'",
                  kPessHead, id, static_cast<int>(id), tipology.c_str());
            return answer(FSMC_DATABASE_FAILED);
        }
        if (rc == FSMC_NOT_FOUND) {
            error("%s error processing object id %ld: no parent area object defined for area status child id '%d'",
                  kPessHead, id, static_cast<int>(id));
            return answer(FSMC_NOT_FOUND);
        }
    }
    const std::string_view hash = params[ROE_HASHCODE].view();
    if (!lineproto::equals_nocase(params[ROE_CALLSOURCE].view(), "SERVICE") && object->Has_Grant != 0) {
        std::string code;
        extract_hvradsupervisorcodepess(strtol(target.c_str(), nullptr, 10), code);
        // An empty code on either side authorizes nobody. Neither code is
        // ever written to a log.
        if (code.empty() || hash.empty() || !lineproto::equals_nocase(code, hash)) {
            error("%s error processing object id %ld: Wrong hashcode!", kPessHead, id);
            return answer(kGrantRefused);
        }
    }
    std::string section;
    const int section_id = object->CommunicationSection_Id;
    const int rc = lookup_single_cell(
        "SELECT CS.NAME FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.ID = " + std::to_string(section_id) + ";", 6,
        section);
    if (rc == FSMC_DATABASE_FAILED) {
        error("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
              "hvrad_communication_section with id '%d'",
              kPessHead, id, section_id);
        return answer(FSMC_DATABASE_FAILED);
    }
    if (rc == FSMC_NOT_FOUND) {
        error("%s error processing object id %ld: no Communication_Section defined with id '%d'", kPessHead, id,
              section_id);
        return answer(FSMC_NOT_FOUND);
    }
    fsmcodec::Slots slots{};
    if (!slots[0].assign(section) || !slots[1].assign(*command) || !slots[2].assign(target) ||
        !slots[3].assign(params[ROE_PAYLOAD].view()))
        return answer(FSMC_INVALID_VALUE);
    fsm_sendpesscommanddatagram(connection, 4, slots);
    verbose_info("[hvrad] Executed SETVALUE operation on PESS object Id = '%d'", static_cast<int>(id));
    return 0;
}
