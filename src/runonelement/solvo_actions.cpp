// The Solvo object actions: values of Solvo bus objects (SOLVOOBJ), SAI
// partializations (SOLVOIDX) and the event and climate programming objects.
// Bus writes and reads go through the core's Solvo, Solvo audio and SAI
// senders; the values written reach the model when a gateway reports them.
// The SAI PIN travels in the HashCode parameter and goes into no log line.
#include <strings.h>

#include <string>

#include "db_select.h"
#include "dbsettings_gateways.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "gateway_senders.h"
#include "runonelement.h"
#include "SOLVOClimaProgrammingFunctions.h"
#include "SOLVOEventProgrammingFunctions.h"
#include "sql_quote.h"
#include "logging.h"

namespace {

constexpr long kSaiPartialization = -2;

bool is(std::string_view text, const char* word) {
    return strcasecmp(std::string(text).c_str(), word) == 0;
}

enum class SolvoLink { Solvo, Audio, Other };
SolvoLink link_of(const std::string& section) {
    if (is(section, "SOLVOEIBD")) return SolvoLink::Solvo;
    if (is(section, "SOLVOAUDIOEIBD")) return SolvoLink::Audio;
    return SolvoLink::Other;
}

void log_not_solvo(const RoeRequest& request, const std::string& section) {
    error("%s error processing object id %ld: Communication_Section defined with id '%d' and name '%s' does not support "
          "the object type '%s'",
          kRoeHead, request.object_id, request.object->CommunicationSection_Id, section.c_str(),
          request.object->Type.c_str());
}

// `query`'s rows of `columns` cells; false after logging and replying 13 or 16.
bool rows_of(const RoeRequest& request, const std::string& query, int columns, queryrows& rows,
             const std::string& failed_text, const std::string& none_text) {
    const SelectLine failed{LineLevel::Error, failed_text};
    const SelectOutcome found =
        select_rows_logged(query, columns, rows, {failed, {LineLevel::Error, none_text}, failed}, DataRow::Needed);
    if (found == SelectOutcome::Rows) return true;
    roe_reply(request, SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_DATABASE_FAILED}.of(found));
    return false;
}

std::string object_text(const RoeRequest& request, const char* format) {
    char line[512];
    snprintf(line, sizeof line, format, kRoeHead, request.object_id, request.object->CommunicationSection_Id);
    return line;
}

// An align: the sender answers nobody; its number, logged when not 0, is the reply.
void align_and_reply(const RoeRequest& request, RoeGatewaySender align, std::initializer_list<std::string_view> values,
                     const char* done_line) {
    fsmcodec::Slots slots{};
    int filled = 0;
    if (!roe_fill_slots(request, values, slots, filled)) {
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const int rc = align(-1, filled, slots);
    if (rc != 0)
        error("FSMCoreFunctions->fsm_runoenelement error processing object id %ld: cannot send request of value "
              "alignment onto fsmcommand socket. The return value is %d",
              request.object_id, rc);
    else
        verbose_info(done_line, request.object_id);
    roe_reply(request, rc);
}

void solvoobj_set(const RoeRequest& request) {
    const long id = request.object_id;
    const int section_id = request.object->CommunicationSection_Id;
    const std::string query =
        "SELECT SOLVOO.ARRAY_INDEX, CS.NAME FROM HVRAD_SOLVO_OBJECTS SOLVOO, HVRAD_COMMUNICATION_SECTION CS WHERE "
        "SOLVOO.OBJECT_ID = " +
        std::to_string(id) + " AND CS.ID = " + std::to_string(section_id) +
        " AND SOLVOO.DPT <>'DPTInfoClimaReport' AND SOLVOO.DPT <> 'DPTFancoilInfoClimaReport' AND SOLVOO.DPT <> "
        "'DPTClimaForcedOff' AND SOLVOO.DPT <> 'DPTLoadManagerForcedOff';";
    const std::string optionals(request.param(ROE_OPTIONALS));
    if (!is(optionals, "NO-OPTIONALS") && !is(optionals, "SYNCDB")) {
        error("%s error processing object id %ld: unrecognized optional parameter '%s'", kRoeHead, id, optionals.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    queryrows rows;
    if (!rows_of(request, query, 2, rows,
                 object_text(request, "%s error processing object id %ld: make_DBManager_local_query failed retriving "
                                      "information about array_index, hvrad_communication_section with id '%d'"),
                 object_text(request, "%s error processing object id %ld: no Array_Index, Communication_Section "
                                      "defined with id '%d'")))
        return;
    const std::string object_id(request.param(ROE_OBJECTID));
    const std::string payload(request.param(ROE_PAYLOAD));
    if (is(optionals, "SYNCDB")) {
        info("[hvrad] Align value to SolvoObject object '%ld'... ", id);
        if (roe_core_request(request, fsmreq::UPDATETESOLVOOBJECTSTATUS, {object_id, payload}) != 0) {
            roe_reply(request, FSMC_DATABASE_FAILED);
            return;
        }
        const std::string section = rows.value(1, 1);
        const SolvoLink link = link_of(section);
        if (link == SolvoLink::Other) {
            log_not_solvo(request, section);
            roe_reply(request, FSMC_NOT_FOUND);
            return;
        }
        align_and_reply(request,
                        link == SolvoLink::Solvo ? fsm_alignsolvoobjectvalue : fsm_alignsolvoaudioobjectvalue,
                        {"NO-VALUE", object_id, payload},
                        "[hvrad] Executed SETVALUE (align) operation on SOLVOOBJECT Id = '%ld'");
        return;
    }
    verbose_info("[hvrad] Setting value to SolvoObject object '%ld'... ", id);
    for (int row = 1; row < rows.nrows; ++row) {
        const std::string section = rows.value(row, 1);
        const SolvoLink link = link_of(section);
        if (link == SolvoLink::Other) {
            log_not_solvo(request, section);
            if (row == 1) roe_reply(request, FSMC_NOT_FOUND);
            return;
        }
        const auto sender =
            link == SolvoLink::Solvo ? fsm_sendsolvoobjectvaluedatagram : fsm_sendsolvoaudioobjectvaluedatagram;
        // Views into locals that outlive the list (a view of value()'s returned copy would dangle).
        const std::string index = rows.value(row, 0);
        const std::initializer_list<std::string_view> values = {section, index, object_id, payload};
        if (row == 1) {
            roe_gateway_command(request, sender, values);
        } else {
            // The caller has its answer: the further rows go out unanswered.
            fsmcodec::Slots slots{};
            int filled = 0;
            if (roe_fill_slots(request, values, slots, filled)) sender(-1, filled, slots);
        }
        verbose_info("[hvrad] Executed SETVALUE operation on SOLVOOBJECT Id = '%ld'", id);
    }
}

void solvoobj_get(const RoeRequest& request) {
    verbose_info("[hvrad] Getting value to SolvoObject object '%ld' (sync read)... ", request.object_id);
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    roe_gateway_command(request, fsm_sendsolvogroupvaluereaddatagram, {section, request.object->Msp});
    verbose_info("[hvrad] Executed GETVALUE operation on SolvoObject Id = '%d'", static_cast<int>(request.object_id));
}

void solvoobj_propread(const RoeRequest& request) {
    const long id = request.object_id;
    verbose_info("[hvrad] Sending a property read to SolvoObject object '%ld' (sync read)... ", id);
    // The data point type comes from the caller and the table from a setting:
    // both go into the statement quoted, never as statement text.
    const std::string query =
        "SELECT CS.NAME, SOLVOG.DEVICEADDRESS, SOLVOG.OI, SOLVOG.PID, SOLVOG.STARTINDEX, SOLVOG.NOE FROM "
        "HVRAD_COMMUNICATION_SECTION CS, " +
        sql_identifier(ghvra_solvogroupaddresses_table_name) + " AS SOLVOG WHERE CS.ID = " +
        std::to_string(request.object->CommunicationSection_Id) + " AND SOLVOG.OBJECT_ID = '" + std::to_string(id) +
        "' AND SOLVOG.DPT = " + sql_text_literal(request.param(ROE_OPTIONALS)) + " AND SOLVOG.GROUPOBJECT_ID = -1;";
    queryrows rows;
    if (!rows_of(request, query, 6, rows,
                 object_text(request, "%s error processing object id %ld: make_DBManager_local_query failed retriving "
                                      "information about hvrad_communication_section with id '%d'"),
                 object_text(request, "%s error processing object id %ld: no Communication_Section defined with id "
                                      "'%d'")))
        return;
    // The gateway sends with its own bus address whatever this slot says.
    roe_gateway_command(request, fsm_sendsolvopropertyreaddatagram,
                        {rows.value(1, 0), "NO-VALUE", rows.value(1, 1), rows.value(1, 2), rows.value(1, 3),
                         rows.value(1, 4), rows.value(1, 5)});
    verbose_info("[hvrad] Executed PROPERTY READ operation on SolvoObject Id = '%d'", static_cast<int>(id));
}

void solvoobj_resetmemoryflag(const RoeRequest& request) {
    const long id = request.object_id;
    verbose_info("[hvrad] Reset radio FM memory flag value to SolvoObject object '%ld'... ", id);
    const int rc = roe_core_request(request, fsmreq::UPDATETESOLVOOBJECTSTATUS,
                                    {request.param(ROE_OBJECTID), request.param(ROE_PAYLOAD)});
    if (rc == 0) verbose_info("[hvrad] Executed Reset radio FM memory flag operation on SOLVOOBJECT Id = '%ld'", id);
    roe_reply(request, rc);
}

}  // namespace

void roe_solvoobj(RoeRequest& request) {
    switch (request.code) {
        case 800: solvoobj_set(request); return;
        case 810: solvoobj_get(request); return;
        case 811: solvoobj_propread(request); return;
        case 812: solvoobj_resetmemoryflag(request); return;
        default: roe_reply(request, FSMC_NOT_IMPLEMENTED);
    }
}

void roe_solvoidx_setvalue(RoeRequest& request) {
    const long id = request.object_id;
    if (request.object->Status_Id != kSaiPartialization) {
        error("%s error processing object id %ld: object is not a SAI Partialization", kRoeHead, id);
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const std::string optionals(request.param(ROE_OPTIONALS));
    const std::string_view pin = request.param(ROE_HASHCODE);
    const bool no_pin = is(pin, "NO-HASHCODE");
    if (is(optionals, "SYNCDB")) {
        if (no_pin) {
            error("%s SETVALUE (align) operation on SOLVOIDX [ SAI Partialization ] error processing object id %ld: no "
                  "hascode",
                  kRoeHead, id);
            roe_reply(request, 29);
            return;
        }
        info("[hvrad] Align value to SolvoIdx [ SAI Partialization ] object '%ld'... ", id);
        const std::string query =
            "SELECT O.ID FROM HVRAD_OBJECT AS O JOIN HVRAD_OBJECT_RELATION AS R ON R.CHILDOBJ_ID=O.ID WHERE "
            "O.TYPE='SOLVOOBJ' AND R.PARENTOBJ_ID='" +
            std::to_string(id) +
            "' AND R.RELATION_WEB_TIPOLOGY='SOLVO_IDXOBJ_RELATION' AND R.OPTIONAL LIKE "
            "\"tag_complex_element='state'%\";";
        queryrows rows;
        if (!rows_of(request, query, 1, rows,
                     object_text(request, "%s error processing object id %ld: make_DBManager_local_query failed "
                                          "retriving information about the state object of section '%d'"),
                     object_text(request, "%s error processing object id %ld: no state object related (section "
                                          "'%d')")))
            return;
        align_and_reply(request, fsm_alignsaipartializationvalue,
                        {"NO-VALUE", pin, request.param(ROE_OBJECTID), request.param(ROE_PAYLOAD)},
                        "[hvrad] Executed SETVALUE (align) operation on SOLVOIDX [ SAI Partialization ] Id = '%ld'");
        return;
    }
    if (!is(optionals, "NO-OPTIONALS")) {
        error("%s error processing object id %ld: unrecognized optional parameter '%s'", kRoeHead, id, optionals.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    if (no_pin) {
        error("%s SETVALUE operation: error processing  SOLVOIDX [ SAI Partialization ] object id %ld: no hascode",
              kRoeHead, id);
        roe_reply(request, 29);
        return;
    }
    verbose_info("[hvrad] Setting value to SolvoIdx object '%ld' [SAI Partialization command] ... ", id);
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    roe_gateway_command(request, fsm_sendsaipartializationsetvaluedatagram,
                        {section, pin, request.param(ROE_OBJECTID), request.param(ROE_PAYLOAD)});
    verbose_info("[hvrad] Executed SETVALUE operation on SOLVOIDX [ SAI Partialization ] Id = '%ld'", id);
}

void roe_solvoidx_getvalue(RoeRequest& request) {
    const long id = request.object_id;
    if (request.object->Status_Id != kSaiPartialization) {
        error("%s GETVALUE operation: error processing object SolvoIdx [ SAI Partialization ] id %ld: object is not a "
              "SAI Partialization",
              kRoeHead, id);
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    verbose_info("[hvrad] Getting value to SolvoIDX object '%ld' [ SAI Partialization ]... ", id);
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    // Without a PIN the request still goes out: the SAI gateway judges it.
    roe_gateway_command(request, fsm_sendsaipartializationgetvaluedatagram, {section, request.param(ROE_HASHCODE)});
    verbose_info("[hvrad] Executed GETVALUE operation on SolvoIdx [ SAI Partialization ] Id = '%d'",
                 static_cast<int>(id));
}

// 900, 910, 915, 916 (event programming) and 920, 930 (climate programming).
void roe_solvo_programming(RoeRequest& request) {
    struct Step {
        int code;
        const char* name;
        bool climate;
    };
    static constexpr Step kSteps[] = {{900, "Event Status Set", false},      {910, "Event Status Get", false},
                                      {915, "Event Timing Type Get", false}, {916, "Event Force Output Set", false},
                                      {920, "Temperature Value Set", true},  {930, "Temperature Value Get", true}};
    const Step* step = nullptr;
    for (const auto& s : kSteps)
        if (s.code == request.code) step = &s;
    if (step == nullptr) {
        roe_reply(request, FSMC_NOT_IMPLEMENTED);
        return;
    }
    verbose_info("[hvrad] (SOLVO) %s operation on object '%d'... ", step->name, static_cast<int>(request.object_id));
    const auto slots = request.all_slots();
    const int rc = step->climate ? solvoclimateprogramming_runonelementwrap(request.object_id, request.object.get(),
                                                                           ROE_PARAM_COUNT, *slots)
                                 : solvoeventprogramming_runonelementwrap(request.object_id, request.object.get(),
                                                                          ROE_PARAM_COUNT, *slots);
    if (rc != 0)
        error("FSMCoreFunctions->fsm_runonelement error processing object id %ld: cannot execute %s. The return value "
              "is %d",
              request.object_id,
              step->climate ? "solvoclimaprogramming_runonelementwrap" : "solvoeventprogramming_runonelementwrap", rc);
    else
        info("[hvrad] (SOLVO) %s operation completed successfully", step->name);
    roe_reply(request, rc);
}
