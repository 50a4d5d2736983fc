// libenvdb::db_request of the newer edition (0.0.9, the Hue daemon's): one SQL
// statement run through a database manager's TCP request port on 127.0.0.1
// (main 45168, energy guard 45169), its outcome kept in standard strings and
// maps whose members the caller walks. The whole exchange happens in the
// constructor; every failure leaves a text in last_error, and nothing is
// logged or thrown.
//
// The older edition (db_request.h) has the same name. Each sits in an inline
// namespace of its own, so the two are distinct to the linker, and no source
// includes both (the name would be ambiguous): a daemon links one edition.
//
// Replies are read by the managers' own reader (dbmanager_codec.h), which
// turns the cell escapes back: a comma inside a value stays in its field. A
// reply whose status is not DBMG-000 is an error, not a SELECT without rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework_editions.h"

namespace libenvdb_defs {
inline namespace v009 {
inline constexpr std::string_view version = pellix::kEdition008.db_version;
}
}  // namespace libenvdb_defs

namespace libenvdb {
inline namespace v009 {

class db_request {
public:
    using t_header = std::map<int32_t, std::string>;
    using t_value = std::map<std::string, std::string>;
    using t_mapvalue = std::map<int32_t, t_value>;

    // Runs `query` at once; an empty one is refused as absent.
    db_request(int databaseserviceport, const std::string& query);

    std::string get_last_error() const { return last_error; }
    void set_last_error(const std::string& text) { last_error = text; }
    int64_t get_last_insert_id() const { return last_insert_id; }
    int64_t get_rows_num() const { return rows_num; }
    int64_t get_fields_num() const { return fields_num; }
    std::string get_version() const { return std::string(libenvdb_defs::version); }

    // The kind by the statement's first six characters, without regard to
    // case (leading blanks are not skipped); 0, or -1 with last_error.
    int validate_query(const std::string& query, int32_t& querytype);
    // The non-empty pieces between the separators, in order.
    static std::vector<std::string> split(const std::string& text, char separator);

    // Reads a manager's reply text (from its "Response: " line on) for this
    // request's kind into the members below. Pure: the constructor's last
    // step, reachable on its own for the reply's tests and fuzzing.
    void read_reply(std::string_view reply);

    std::string last_error;    // empty when all went well
    int32_t typeofquery = 0;   // 0 unknown, 1 INSERT, 2 DELETE, 3 UPDATE, 4 SELECT
    int64_t last_insert_id = -1;
    int64_t rows_num = -1;     // data rows of a SELECT; -1 before a reply is read
    int64_t fields_num = -1;   // fields of the last data row; -1 before a reply is read

    // Column position (from 0) to name.
    t_header selectresultheaders;
    t_header::iterator selectresultheadersit;
    // The first data row by column name (a name that comes twice keeps its
    // first value).
    t_value selectresults;
    t_value::iterator selectresultsit;
    // Data row position (from 0) to the row by column name.
    t_mapvalue mapselectresults;
    t_mapvalue::iterator mapselectresultsit;

private:
    void read_select(std::string_view rest);
};

}  // namespace v009
}  // namespace libenvdb
