// The daemons' client of the database managers (see the header).
#include "db_request.h"

#include <algorithm>
#include <cstdarg>

#include "Cstylecode.h"
#include "dbmanager_clients.h"
#include "db_request_kinds.h"
#include "dbmanager_codec.h"
#include "memory.h"
#include "whole_number.h"

namespace libenvdb {

using namespace kinds;

db_request::db_request(int databaseserviceport, const char* query) {
    if (!served_port(databaseserviceport)) {
        set_last_error("db_request::db_request error database service port <%d> unsupported", databaseserviceport);
        return;
    }
    if (query == nullptr) {
        set_last_error("db_request::db_request error query is NULL");
        return;
    }
    int32_t type = 0;
    if (validate_query(query, type) != 0) {
        const std::string nested = last_error.value_or("");
        set_last_error("db_request::db_request error cannot validate <%s> as SQL query, nested error is <%s>", query,
                       nested.c_str());
        return;
    }
    typeofquery = type;
    const std::string statement(query);
    std::string length_line, status, payload_length, payload;
    const int sent = dbmanager_socket_request(databaseserviceport, std::string(dbmcodec::kDmlSql),
                                              std::string(kKinds[type - 1]), std::to_string(statement.size()),
                                              statement, length_line, status, payload_length, payload);
    client_status = sent;
    if (sent != 0) {
        set_last_error("db_request::db_request error calling dbmanager_socket_request <%d>", sent);
        return;
    }
    // A statement the database refused answers another status than DBMG-000:
    // without this check a failed SELECT would look like one without rows.
    const std::string_view first = lineproto::first_line(payload);
    const auto answered = lineproto::tag_value(first, dbmcodec::kTagResponse);
    if (answered && *answered != dbmcodec::kSuccessStatus) {
        set_last_error("db_request::db_request error dbmanager answered <%.*s> to <%s>",
                       static_cast<int>(answered->size()), answered->data(), query);
        return;
    }
    if (typeofquery == kInsert) read_insert(payload);
    if (typeofquery == kSelect) read_select(payload);
}

const char* db_request::get_version() const { return pellix::edition().db_version.data(); }

// The kind is the statement's first word: a word found anywhere in the text
// would take an UPDATE that sets a value holding "select" for a SELECT.
int db_request::validate_query(const char* query, int32_t& querytype) {
    if (query == nullptr) {
        set_last_error("db_request::validate_query error query is NULL");
        return -1;
    }
    std::string_view text(query);
    const size_t start = text.find_first_not_of(" \t\r\n");
    text = start == std::string_view::npos ? std::string_view() : text.substr(start);
    const std::string_view word = text.substr(0, text.find_first_of(" \t\r\n("));
    if (const int32_t kind = kind_of(word); kind != 0) {
        querytype = kind;
        return 0;
    }
    set_last_error("db_request::validate_query error query <%s> is not in recognizable format", query);
    return -1;
}

void db_request::read_insert(std::string_view payload) {
    lineproto::LineCursor lines(payload);
    while (const auto line = lines.next()) {
        if (!line->starts_with(dbmcodec::kTagLastInsertedId)) continue;
        // Blanks and quotes before the number and anything after it are
        // skipped, as the manager's other clients read the line.
        std::string rest(*line);
        cutqueryparamto(rest, dbmcodec::kTagLastInsertedId.size());
        const NumberRead id = whole_number(rest, NumberRule::Leading32);
        if (!id) {
            set_last_error("db_request::db_request error calling strtol to convert last_insert_id <%s> to number",
                           rest.c_str());
            last_insert_id = -1;
            return;
        }
        last_insert_id = static_cast<int32_t>(id.value);
        return;
    }
}

void db_request::read_select(std::string_view payload) {
    queryresults reply;
    switch (dbmcodec::parse_query_reply(payload, reply)) {
        case dbmcodec::QueryReplyError::None: break;
        case dbmcodec::QueryReplyError::Empty:
            set_last_error("db_request::db_request error getting responsestatus-tag from db-manager, tag is <%s>, "
                           "qryresults is <%.*s>",
                           "(null)", static_cast<int>(payload.size()), payload.data());
            return;
        case dbmcodec::QueryReplyError::NoNextRows:
            set_last_error("db_request::db_request error getting numrows-tag from db-manager, tag is <%s>, "
                           "qryresults is <%.*s>",
                           "(null)", static_cast<int>(payload.size()), payload.data());
            return;
        case dbmcodec::QueryReplyError::BadNextRows: {
            lineproto::LineCursor lines(payload);
            lines.next();
            const std::string_view tag = lines.next().value_or("");
            const std::string_view number = tag.substr(std::min(tag.size(), dbmcodec::kTagNextRows.size()));
            set_last_error("db_request::db_request error numrows-tag <%.*s> from db-manager is not a valid number",
                           static_cast<int>(number.size()), number.data());
            return;
        }
    }
    if (reply.TotalRows < 1) {
        rows_num = 0;
        fields_num = 0;
        return;
    }
    const std::string_view rows(reply.Rows);
    const std::string_view header = rows.substr(0, rows.find(dbmcodec::kRecordSeparator));
    const int fields = header.empty() ? 0 : static_cast<int>(std::count(header.begin(), header.end(), ',')) + 1;
    queryrows cells;
    dbmcodec::split_query_rows(reply.Rows, reply.TotalRows, fields, cells);
    for (int c = 0; c < fields; ++c) selectresultheaders.emplace(c, cells.value(0, c));
    for (int r = 1; r < reply.TotalRows; ++r) {
        AssociativeArray<char*> row;
        for (int c = 0; c < fields; ++c) {
            const std::string& name = selectresultheaders.find(c)->second;
            // The multimap's nodes never move: the row map may point at them.
            auto cell = selectresults.emplace(name, cells.value(r, c));
            row.AddItem(name, cell->second.data());
        }
        mapselectresults.emplace(r - 1, std::move(row));
    }
    fields_num = fields;
    rows_num = reply.TotalRows - 1;
}

void db_request::set_last_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    format_last_error(last_error, last_error_max_length, format, ap);
    va_end(ap);
}

}  // namespace libenvdb
