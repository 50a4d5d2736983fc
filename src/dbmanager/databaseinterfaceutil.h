// The database facade every manager process calls: each function checks the
// configured database type (HVRA_DATABASE_TYPE; only "standard", SQLite, is
// served in this build) and hands over to sqliteutil. The two storage checks
// run at a manager's start, before its database is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqliteutil.h"

int hvra_database_connect(const std::string& database);
int hvra_database_execute_nonquery(const std::string& query, int& retcodefromdatabase);
// A statement the caller keeps when it fails for lack of space (see
// hvra_database_is_full): no failure line for that failure, the others logged.
int hvra_database_execute_nonquery_unless_full(const std::string& query, int& retcodefromdatabase);
bool hvra_database_is_full(int code);
int hvra_database_execute_query(const std::string& query, sqlite_table& presults, int& nr, int& nc,
                                int& retcodefromdatabase);
// Statements of one FIFO drain; see hvra_sqlite_execute_nonquery_batch. A
// refused type reports every statement as failed with -1.
void hvra_database_execute_nonquery_batch(const std::vector<std::string_view>& statements,
                                          const std::function<bool(size_t index, int code)>& failed);
// A caller's text: exactly one statement that the connection's guard lets
// through (and, when `reading`, one that only reads), checked before anything
// runs; see hvra_sqlite_check_caller_text. Fails, without a line, for a
// refused database type: the run that follows logs it.
SingleStatement hvra_database_check_caller_text(const std::string& sql, bool reading);
// The check of a reading text and its run in one; see
// hvra_sqlite_read_caller_text. Fails, without a line and with nothing run,
// for a refused database type, as the check does.
SingleStatement hvra_database_read_caller_text(std::string_view sql, RowSink& rows, int& retcodefromdatabase);
// Runs that one statement and nothing after it.
int hvra_database_execute_single(const std::string& sql, int& retcodefromdatabase);
// Runs a TRANSACTION text statement by statement; see hvra_sqlite_execute_statements.
int hvra_database_execute_statements(const std::string& sql, int& retcodefromdatabase);
int hvra_database_free_query(sqlite_table& presults);
int32_t hvra_database_get_last_rowid();
int hvra_database_disconnect();
int hvra_database_setbusytimeout(int milliseconds);
// In a process forked from a manager: lets go of the connections it inherited
// (see hvra_sqlite_leave_inherited_connections).
void hvra_database_leave_inherited_connections();

// 0 when the folder of `database` exists or was made (one level), -1 otherwise.
int hvra_database_pathcheck(const std::string& database);
// 0 when the mount table names `resource`, -2 when it does not, -1 when the
// check could not be made.
int hvra_database_externalresourcecheck(const std::string& resource);
