// libenvdb::db_request: one SQL statement of a script-runner daemon run
// through a database manager's TCP request port on 127.0.0.1 (main 45168,
// energy guard 45169), and its answer held for the caller: the new row id of
// an INSERT, the rows of a SELECT by position and by column name. The whole
// exchange happens in the constructor; failures leave get_last_error (at
// most 255 characters) and nothing is logged or thrown.
//
// A thin layer over the managers' client (dbmanager_socket_request) and their
// reply readers, which also turn the manager's cell escapes back: a value
// holding a comma stays one cell.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework_editions.h"

namespace libenvdb_defs {
inline constexpr std::string_view version = pellix::kEdition006.db_version;
}

namespace libenvdb {

// A row by column name, in the order the names were added; names compare
// exactly. The values are not owned (a db_request's cells).
template <class T>
class AssociativeArray {
public:
    long Size() const { return static_cast<long>(stack.size()); }
    bool IsItem(const std::string& name) const { return find(name) != nullptr; }
    // false, and nothing changes, when the name is there already: the first
    // of two equal names wins.
    bool AddItem(const std::string& name, T data) {
        if (IsItem(name)) return false;
        stack.push_back({data, name});
        return true;
    }
    // The first entry of that name; a name the row lacks is added with no value.
    T& operator[](const std::string& name) {
        if (_Data* entry = find(name)) return entry->data;
        stack.push_back({T{}, name});
        return stack.back().data;
    }

private:
    struct _Data {
        T data;
        std::string name;
    };
    std::vector<_Data> stack;

    _Data* find(const std::string& name) {
        for (_Data& entry : stack)
            if (entry.name == name) return &entry;
        return nullptr;
    }
    const _Data* find(const std::string& name) const { return const_cast<AssociativeArray*>(this)->find(name); }
};

class db_request {
public:
    static constexpr int last_error_max_length = 256;

    using t_header = std::multimap<int, std::string>;
    using t_value = std::multimap<std::string, std::string>;
    using t_mapvalue = std::multimap<int, AssociativeArray<char*>>;

    db_request(int databaseserviceport, const char* query);
    db_request(const db_request&) = delete;
    db_request& operator=(const db_request&) = delete;

    // Null after a fully successful run.
    const char* get_last_error() const { return last_error ? last_error->c_str() : nullptr; }
    long get_last_insert_id() const { return last_insert_id; }
    long get_rows_num() const { return rows_num; }
    // What the manager client returned (dbmcodec's 308 when no connection
    // was made), 0 once a reply came: callers that must tell a manager that
    // is gone from a refused statement read it beside get_last_error.
    int get_client_status() const { return client_status; }
    long get_fields_num() const { return fields_num; }
    const char* get_version() const;

    // Column position (from 0) to column name.
    t_header selectresultheaders;
    t_header::iterator selectresultheadersit;
    // Every cell of every row as (column name, value); holds the values the
    // row maps point at, for the life of the object.
    t_value selectresults;
    t_value::iterator selectresultsit;
    // Data row index (from 0) to the row by column name.
    t_mapvalue mapselectresults;
    t_mapvalue::iterator mapselectresultsit;

private:
    std::optional<std::string> last_error;
    int32_t typeofquery = 0;  // 1 INSERT, 2 DELETE, 3 UPDATE, 4 SELECT
    int32_t last_insert_id = -1;
    int32_t rows_num = -1;
    int32_t fields_num = -1;
    int32_t client_status = 0;

    int validate_query(const char* query, int32_t& querytype);
    void read_insert(std::string_view payload);
    void read_select(std::string_view payload);
    void set_last_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace libenvdb
