// The load polling of the Solvo load managers (see solvo_load_services.h).
#include "gateway_requests.h"
#include "solvo_load_services.h"

#include <optional>
#include <string>

#include "EIBDutil.h"
#include "db_select.h"
#include "dbsettings_gateways.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "gateway_clients.h"
#include "logging.h"
#include "sql_quote.h"

namespace {

// The type of the current-sensor properties a load manager reports its loads on.
constexpr const char* kCurrentSensor = "PDTSensoreCorrente";

}  // namespace

int fsm_updatesolvoload(int connection, int /*count*/, const fsmcodec::Slots& /*params*/) {
    // Without its own address the box has no source for the reads; the
    // blocking function-property client refuses in the same situation, and
    // so does the polling, before it sends anything.
    const std::optional<std::string> own = eibd_read_sourceaddress();
    if (!own) {
        error("FSMCoreFunctions->fsm_updatesolvoload error: no webserver address defined");
        return fsmcore_response(connection, FSMC_DATABASE_FAILED);
    }

    // One row per device: a load manager has a current-sensor row per load.
    const std::string query =
        "SELECT C.NAME, G.DEVICEADDRESS, G.OI, G.PID, G.STARTINDEX, G.NOE FROM " +
        sql_identifier(ghvra_solvogroupaddresses_table_name) +
        " AS G JOIN HVRAD_OBJECT AS O ON G.PROPERTY_ID = O.ID JOIN HVRAD_COMMUNICATION_SECTION AS C ON "
        "O.COMMUNICATIONSECTION_ID = C.ID WHERE G.GROUPOBJECT_ID = -1 AND DPT = " +
        sql_text_literal(kCurrentSensor) + " GROUP BY G.DEVICEADDRESS";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 6, rows,
        {error_line("FSMCoreFunctions->fsm_updatesolvoload error: make_DBManager_local_query failed retrieving all "
                    "load managers"),
         {},
         error_line("FSMCoreFunctions->fsm_updatesolvoload error: dbmanager_parse_query_rows failed")});
    switch (outcome) {
        case SelectOutcome::QueryFailed: return fsmcore_response(connection, FSMC_DATABASE_FAILED);
        case SelectOutcome::SplitFailed: return fsmcore_response(connection, FSMC_ROWS_NOT_PARSABLE);
        case SelectOutcome::NoRows: return fsmcore_response(connection, FSMC_SUCCESS);
        case SelectOutcome::Rows: break;
    }
    // The devices are polled one after the other; a device the gateway
    // refuses does not keep the others from their turn.
    for (int row = 1; row < rows.nrows; ++row)
        solvogateway_local_request(ghvra_solvocommand_socket_file, gwreq::SENDSOLVOPROPERTYREADDATAGRAM, rows.value(row, 0),
                                   *own, rows.value(row, 1), rows.value(row, 2), rows.value(row, 3),
                                   rows.value(row, 4), rows.value(row, 5));
    return fsmcore_response(connection, FSMC_SUCCESS);
}
