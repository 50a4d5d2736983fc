// SMS and infrared receivers (see message_gateways.h).
#include "message_gateways.h"

#include <string>

#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "object_intake.h"
#include "related_events.h"
#include "logging.h"

int fsm_receivesmsdatagram(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string phone(params[0].view());
    const std::string message(params[1].view());
    verbose_info("[hvrad] Receiving datagram from SMSTOOLGateway: SmartPhoneID->'%s', IncomingMsg->'%s'",
                 phone.c_str(), message.c_str());
    const int replied = fsmcore_response(connection, FSMC_SUCCESS);
    verbose_info("[hvrad] Processing incoming SMS command...");
    // What the message asks is the phone object's COMMAND operation; a phone
    // that names no object ends there as 16, which counts as processed.
    const int rc = send_runonelement(phone, "COMMAND", message, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE");
    if (rc == FSMC_SUCCESS || rc == FSMC_NOT_FOUND)
        verbose_info("[hvrad] SMS command processed successfully");
    else
        error("FSMCoreFunctions->fsm_receivesmsdatagram error processing object id %s: cannot send request '%s' onto "
              "fsmcommand socket. The return value is %d",
              phone.c_str(), fsmreq::SERVICE_RUNONELEMENT.data(), rc);
    return replied;
}

int fsm_receivelintronicdatagram(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string id_text(params[0].view());
    const std::string payload(params[1].view());
    verbose_info("[hvrad] Receiving datagram from LINTRONICGateway: ObjectID->'%s', Payload->'%s'", id_text.c_str(),
                 payload.c_str());
    int replied = 0;
    const auto object = load_and_answer(connection, id_text, replied);
    if (!object) return replied;
    const long id = object->Id;
    if (object->Track_Flag == 1) fsmcore_inserttrack(id, payload);
    // An infrared code has no state to compare a condition with: only the
    // unconditioned relations fire.
    FiringPolicy policy;
    policy.handler = "fsm_receivelintronicdatagram";
    policy.log_id = id;
    policy.parent_is_boolean = false;
    fire_related_objects(id, payload, policy);
    return replied;
}
