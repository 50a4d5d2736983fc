// The newer edition's client of the database managers (see the header).
#include "db_request_strings.h"

#include <algorithm>
#include <sstream>

#include "dbmanager_clients.h"
#include "db_request_kinds.h"
#include "dbmanager_codec.h"
#include "whole_number.h"

namespace libenvdb {
inline namespace v009 {

using namespace kinds;

namespace {

constexpr size_t kKindLength = 6;  // this edition reads the kind from the statement's first six characters

}  // namespace

db_request::db_request(int databaseserviceport, const std::string& query) {
    if (!served_port(databaseserviceport)) {
        std::ostringstream text;
        text << "db_request::db_request error database service port <" << databaseserviceport << "> unsupported"
             << std::endl;
        last_error = text.str();
        return;
    }
    if (query.empty()) {
        last_error = "db_request::db_request error query is NULL";
        return;
    }
    int32_t type = 0;
    if (validate_query(query, type) != 0) {
        std::ostringstream text;
        text << "db_request::db_request error cannot validate <" << query << "> as SQL query, nested error is <"
             << last_error << ">" << std::endl;
        last_error = text.str();
        return;
    }
    typeofquery = type;
    if (typeofquery < 1 || typeofquery > static_cast<int32_t>(std::size(kKinds))) {
        std::ostringstream text;
        text << "db_request::db_request error unrecognized type of query <" << typeofquery << "> between supported"
             << std::endl;
        last_error = text.str();
        return;
    }
    std::string length_line, status, payload_length, payload;
    const int sent = dbmanager_socket_request(databaseserviceport, std::string(dbmcodec::kDmlSql),
                                              std::string(kKinds[typeofquery - 1]), std::to_string(query.size()),
                                              query, length_line, status, payload_length, payload);
    if (sent != 0) {
        std::ostringstream text;
        text << "db_request::db_request error calling dbmanager_socket_request <" << sent << "> " << std::endl;
        last_error = text.str();
        return;
    }
    read_reply(payload);
}

int db_request::validate_query(const std::string& query, int32_t& querytype) {
    if (query.empty()) {
        last_error = "db_request::validate_query error query is NULL";
        return -1;
    }
    querytype = kind_of(std::string_view(query).substr(0, kKindLength));
    if (querytype != 0) return 0;
    std::ostringstream text;
    text << "db_request::validate_query error query <" << query << "> is not in recognizable format" << std::endl;
    last_error = text.str();
    return -1;
}

std::vector<std::string> db_request::split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void db_request::read_reply(std::string_view reply) {
    lineproto::LineCursor lines(reply);
    const std::string_view status_line = lines.next().value_or(std::string_view());
    const auto status = lineproto::tag_value(status_line, dbmcodec::kTagResponse);
    // The manager answers a statement it could not run with its failure code
    // and nothing else: read past, a refused SELECT would look like one
    // without rows and a failed INSERT like one without an id.
    if (!status || *status != dbmcodec::kSuccessStatus) {
        std::ostringstream text;
        text << "db_request::db_request error dbmanager answered <" << status_line << ">" << std::endl;
        last_error = text.str();
        return;
    }
    if (typeofquery == kInsert) {
        while (const auto line = lines.next()) {
            const auto id_text = lineproto::tag_value(*line, dbmcodec::kTagLastInsertedId);
            if (!id_text) continue;
            const NumberRead id = whole_number(*id_text, NumberRule::DigitsLong);
            if (!id) {
                std::ostringstream text;
                text << "db_request::db_request error last inserted id <" << *id_text
                     << "> from db-manager is not a valid number" << std::endl;
                last_error = text.str();
                return;
            }
            last_insert_id = id.value;
            return;
        }
        return;
    }
    if (typeofquery == kSelect) read_select(lines.rest());
}

void db_request::read_select(std::string_view rest) {
    rows_num = 0;
    fields_num = 0;
    lineproto::LineCursor lines(rest);
    const auto count_text = lineproto::tag_value(lines.next().value_or(std::string_view()), dbmcodec::kTagNextRows);
    if (!count_text) return;
    const NumberRead count = whole_number(*count_text, NumberRule::Digits32);
    if (!count) {
        rows_num = -1;
        fields_num = -1;
        std::ostringstream text;
        text << "db_request::db_request error numrows-tag <" << *count_text << "> from db-manager is not a valid number"
             << std::endl;
        last_error = text.str();
        return;
    }
    const int64_t n = count.value;
    if (n < 1) return;
    // Every line is checked before any result is kept: a reply cut short
    // leaves an error and no half-filled maps.
    std::vector<queryrows> cells;
    for (int64_t i = 0; i < n; ++i) {
        const auto line = lines.next();
        if (!line || line->size() < dbmcodec::kRowTagLength) {
            rows_num = -1;
            fields_num = -1;
            std::ostringstream text;
            text << "db_request::db_request error row " << i + 1 << " of " << n << " from db-manager is <"
                 << line.value_or(std::string_view()) << ">, shorter than its tag" << std::endl;
            last_error = text.str();
            return;
        }
        const std::string_view row = line->substr(dbmcodec::kRowTagLength);
        const int fields = row.empty() ? 0 : static_cast<int>(std::count(row.begin(), row.end(), ',')) + 1;
        dbmcodec::split_query_rows(row, 1, fields, cells.emplace_back());
    }
    for (int c = 0; c < cells[0].ncols; ++c) selectresultheaders.emplace(c, cells[0].value(0, c));
    for (size_t r = 1; r < cells.size(); ++r) {
        t_value values;
        for (int c = 0; c < cells[r].ncols; ++c) {
            const auto name = selectresultheaders.find(c);
            // A field beyond the column names has no name to go by.
            if (name == selectresultheaders.end()) continue;
            values.emplace(name->second, cells[r].value(0, c));
        }
        selectresults.insert(values.begin(), values.end());
        mapselectresults.emplace(static_cast<int32_t>(r - 1), std::move(values));
    }
    rows_num = n - 1;
    fields_num = cells.size() > 1 ? cells.back().ncols : 0;
}

}  // namespace v009
}  // namespace libenvdb
