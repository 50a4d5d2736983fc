// A SETVALUE on a PESS object (see pess_actions.h).
#include "pess_actions.h"

#include <strings.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "gateway_senders.h"
#include "line_protocol.h"
#include "panel_codes.h"
#include "pess_commands.h"
#include "runonelement.h"
#include "single_cell.h"
#include "sql_quote.h"
#include "logging.h"

namespace {

constexpr const char* kPessHead = "FSMCoreFunctionPESS->fsm_receivepesscommandrequest";
constexpr int kPessGrantRefused = 29;
constexpr int kPessUnknownType = 17;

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
            return answer(kPessUnknownType);
        }
    } else {
        // A child's command names the object above it: the area, function,
        // H24 alarm or input whose property the child shows.
        command = retrieve_commandtype(object->Values_Type);
        if (!command) {
            error("%s error: obj values type '%s' for object ID '%d' unknown", kPessHead, object->Values_Type.c_str(),
                  static_cast<int>(id));
            return answer(kPessUnknownType);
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
            return answer(kPessGrantRefused);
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
