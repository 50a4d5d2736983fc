// lightlinkd's access to single object rows: column writes and reads of
// HVRAD_OBJECT, a row of HVRA_LOG, and the value report to the core
// (SERVICE_RUNONELEMENT with SETVALUE, which also runs the object's logic,
// where a CURRENT_VALUE write only changes the stored value).
//
// Statements go to the main database manager (45168) through
// libenvdb::db_request, one request per statement, each logged at debug
// "Creating DB_QUERY: %s" first. Text values go in as string literals
// (sql_text_literal), ids as the numbers they read as, column names only
// from HVRAD_OBJECT's own columns. An id is valid when its text reads as a
// long integer above 0. A refusal sends nothing and changes no output.
//
// A write gives true when the manager took it; one it answered with a
// failure status gives false (the error stays in the request, unlogged).
// Only Pellix::RunOnElement may end the process: a core request that throws
// is a lost core, status 1. The functions keep no state; any thread may
// call them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db_request.h"

namespace lightlinkd_db {

inline constexpr int kMainManagerPort = 45168;

// The statement's request after its "Creating DB_QUERY" line (GetObjects'
// ends in a line break); null when making it threw.
std::unique_ptr<libenvdb::db_request> run(const std::string& statement, bool line_break = false);
// The id a text names, or none when it does not read as a number above 0.
std::optional<int64_t> valid_id(const std::string& text);
// Whether `column` is one of HVRAD_OBJECT's columns, spelt as declared.
bool object_column(std::string_view column);
// The only cell of a one-row, one-field answer; none for any other answer.
std::optional<std::string> single_cell(libenvdb::db_request* request);
// A row's cell by column name; empty for a missing or null one.
std::string cell(libenvdb::AssociativeArray<char*>& row, const std::string& column);

}  // namespace lightlinkd_db

namespace Pellix {
// Reports `value` for object `objectId` to the core on behalf of
// `callerId`: true when the core answered FSMC-000.
bool RunOnElement(const std::string& callerId, const std::string& objectId, const std::string& value);
}  // namespace Pellix

using OptionalText = std::optional<std::string>;

// CURRENT_VALUE of one row; none writes an empty text.
bool UpdateCurrentValue(const std::string& id, const OptionalText& value);
// CURRENT_VALUE of the rows of the first `count` ids; a count of 0 is true
// and sends nothing.
bool UpdateCurrentValues(int8_t count, const std::vector<std::string>* ids, const OptionalText& value);
// NAME and/or DESCRIPTION of one row; at least one must be given.
bool UpdateNameDescription(const std::string& id, const OptionalText& name, const OptionalText& description);
// One column of the rows of the listed ids; an empty list is true and sends
// nothing, an id of 0 or less refuses the whole list.
bool UpdateFieldForIds(const std::list<int64_t>* ids, const OptionalText& column, const OptionalText& value);
bool UpdateFieldForIdTexts(int8_t count, const std::vector<std::string>* ids, const OptionalText& column,
                           const OptionalText& value);

// One column of one row; `out` must be empty on entry and gets the text only
// for an answer of exactly one row and one field.
bool GetCurrentValue(const std::string& id, OptionalText& out);
bool GetName(const std::string& id, OptionalText& out);
bool GetDescription(const std::string& id, OptionalText& out);
bool GetMSP(const std::string& id, OptionalText& out);

// The requested columns of the listed objects, one entry per input id in
// input order (empty texts for an id without a row).
struct ObjectColumns {
    std::vector<std::string>* CurrentValue = nullptr;
    std::vector<std::string>* Name = nullptr;
    std::vector<std::string>* Description = nullptr;
    std::vector<std::string>* Optionalp = nullptr;
    std::vector<std::string>* ValuesType = nullptr;
    std::vector<std::string>* MSP = nullptr;
};
bool GetObjects(const std::list<int64_t>& ids, const ObjectColumns& out);

// A row of HVRA_LOG: TYPE "NOTIFY_VIDEO" for type code 2, else
// "SYSTEM_EVENT"; LEVEL "0", "3" or "4". Type code 0 is true and sends
// nothing; a missing or empty message is false.
bool InsertLogRecord(int32_t type, int32_t level, const OptionalText& message, int32_t poster);
