// The user objects of PNL10 panels attached to this box: each panel gets a
// user in the shared group of ordinary users, renamed when it attaches again
// and removed with its relations when it detaches. Run in the core's parent
// (they query the database synchronously), or called directly without a
// client, when they answer nothing and give their code.
#include <string>

#include "fsmcore_client.h"
#include "db_select.h"
#include "dbmanager_clients.h"
#include "envutil.h"
#include "fsmcore_codes.h"
#include "neighbour_services.h"
#include "sql_quote.h"
#include "logging.h"
#include "whole_number.h"

namespace {

// The panel user's name and trusted address are composed whole within these
// characters; a value that does not fit is refused, never cut.
constexpr size_t kPanelTextMax = 127;

int reply(int connection, int code) { return connection < 0 ? code : fsmcore_response(connection, code); }


// NAME and OPTIONALP of the user object of a panel; false when one is too long.
bool panel_texts(const char* fn, const std::string& name, const std::string& ip, std::string& user_name,
                 std::string& optionalp) {
    user_name = "PNL10-" + name;
    optionalp = "trusted_ip='" + ip + "'";
    if (user_name.size() <= kPanelTextMax && optionalp.size() <= kPanelTextMax) return true;
    error("FSMCoreFunctions->%s error: panel name or address longer than %zu characters, refused", fn, kPanelTextMax);
    return false;
}

// One whole-number id from a single-row query: 0 and the id, or the code.
int single_id(const char* fn, const std::string& query, int columns, long ids[2]) {
    queryrows rows;
    const SelectOutcome found =
        select_rows_logged(query, columns, rows,
                           {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed", fn),
                            {},
                            error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", fn)});
    if (found != SelectOutcome::Rows)
        return SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_ROWS_NOT_PARSABLE}.of(found);
    if (rows.nrows > 2) {
        error("FSMCoreFunctions->%s error: more than one row found", fn);
        return FSMC_ROWS_NOT_PARSABLE;
    }
    for (int c = 0; c < columns; ++c) {
        const NumberRead id = whole_number(rows.value(1, c), NumberRule::Digits32);
        if (!id.ok() || id.value <= 0) {
            error("FSMCoreFunctions->%s error: id '%s' is not a valid number", fn, rows.value(1, c).c_str());
            return FSMC_ROWS_NOT_PARSABLE;
        }
        ids[c] = id.value;
    }
    return FSMC_SUCCESS;
}

int post(const char* fn, int fifo, const std::string& statement) {
    // On the FIFO a line feed ends a statement.
    if (dbmanager_post_nonquery(fifo, statement + "\n") >= 0) return FSMC_SUCCESS;
    error("FSMCoreFunctions->%s error: dbmanager_post_nonquery failed", fn);
    return FSMC_DATABASE_FAILED;
}

int user_of_neighbour(const char* fn, const std::string& uid, long ids[2]) {
    return single_id(fn,
                     "SELECT HOST_USERID, HOST_USERGROUPID FROM HVRAD_NEIGHBOUR WHERE HOST_UID = " + sql_text_literal(uid) + ";",
                     2, ids);
}

}  // namespace

int fsm_insertpnl10userandgroup4neighbourelement(int connection, int /*count*/, const fsmcodec::Slots& params,
                                                 int nonquery_fifo) {
    constexpr const char* fn = "fsm_insertpnl10userandgroup4neighbourelement";
    const std::string ip = params[0].c_str();
    const std::string uid = params[1].c_str();
    std::string user_name;
    std::string optionalp;
    if (!panel_texts(fn, params[2].c_str(), ip, user_name, optionalp)) return reply(connection, FSMC_INVALID_VALUE);

    long group[1] = {0};
    const int found = single_id(fn,
                                "SELECT ID FROM HVRAD_OBJECT WHERE NAME = '_HVRA_DBCONSTANT_USERGROUP_USER' AND "
                                "TYPE = 'USERGROUP';",
                                1, group);
    if (found != FSMC_SUCCESS) {
        if (found == FSMC_NOT_FOUND) error("FSMCoreFunctions->%s error: users' group not found", fn);
        return reply(connection, found);
    }
    // The synchronous insert gives the new id itself: no lookup by name can
    // miss a row that the FIFO has not applied yet.
    int user_id = 0;
    const int inserted = dbmanager_insert_request(
        ghvra_database_internet_port,
        "INSERT INTO HVRAD_OBJECT (NAME, TYPE, IS_VISIBLE, MSP, OPTIONALP, PHPCLASS, OWNED_BY) VALUES (" +
            sql_text_literal(user_name) + ", 'USER', '1', '', " + sql_text_literal(optionalp) + ", 'hvraUser', 'M2M')",
        user_id);
    if (inserted != 0 || user_id <= 0) {
        error("FSMCoreFunctions->%s error: dbmanager_insert_request failed with %d", fn, inserted);
        return reply(connection, FSMC_DATABASE_FAILED);
    }
    // Both ids in one statement: the manager runs one statement per post.
    int rc = post(fn, nonquery_fifo,
                  "UPDATE HVRAD_NEIGHBOUR SET HOST_USERID = " + std::to_string(user_id) +
                      ", HOST_USERGROUPID = " + std::to_string(group[0]) + " WHERE HOST_UID = " + sql_text_literal(uid) + ";");
    if (rc == FSMC_SUCCESS)
        rc = post(fn, nonquery_fifo,
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES (" +
                      std::to_string(group[0]) + ", " + std::to_string(user_id) + ", 'USERGROUP_RELATION');");
    return reply(connection, rc);
}

int fsm_updatepnl10userandgroup4neighbourelement(int connection, int /*count*/, const fsmcodec::Slots& params,
                                                 int nonquery_fifo) {
    constexpr const char* fn = "fsm_updatepnl10userandgroup4neighbourelement";
    const std::string uid = params[1].c_str();
    std::string user_name;
    std::string optionalp;
    if (!panel_texts(fn, params[2].c_str(), params[0].c_str(), user_name, optionalp))
        return reply(connection, FSMC_INVALID_VALUE);
    long ids[2] = {0, 0};
    const int found = user_of_neighbour(fn, uid, ids);
    if (found != FSMC_SUCCESS) {
        if (found == FSMC_NOT_FOUND)
            error("FSMCoreFunctions->%s error: user object for neighbour UID '%s' has not been found", fn, uid.c_str());
        return reply(connection, found);
    }
    return reply(connection, post(fn, nonquery_fifo,
                                  "UPDATE HVRAD_OBJECT SET NAME = " + sql_text_literal(user_name) + ", OPTIONALP = " +
                                      sql_text_literal(optionalp) + " WHERE ID = " + std::to_string(ids[0]) + ";"));
}

int fsm_deletepnl10userandgroup4neighbourelement(int connection, int /*count*/, const fsmcodec::Slots& params,
                                                 int nonquery_fifo) {
    constexpr const char* fn = "fsm_deletepnl10userandgroup4neighbourelement";
    const std::string uid = params[0].c_str();
    long ids[2] = {0, 0};
    const int found = user_of_neighbour(fn, uid, ids);
    if (found != FSMC_SUCCESS) {
        if (found == FSMC_NOT_FOUND)
            error("FSMCoreFunctions->%s error: user and usergroup object for neighbour UID '%s' has not been found", fn,
                  uid.c_str());
        return reply(connection, found);
    }
    const std::string user = std::to_string(ids[0]);
    int rc = post(fn, nonquery_fifo,
                  "DELETE FROM HVRAD_OBJECT_RELATION WHERE PARENTOBJ_ID = " + user + " OR CHILDOBJ_ID = " + user + ";");
    if (rc == FSMC_SUCCESS) rc = post(fn, nonquery_fifo, "DELETE FROM HVRAD_OBJECT WHERE ID = " + user + ";");
    return reply(connection, rc);
}
