// Object and relation loaders and the number checks of requests and rows.
// Every loader runs one SELECT on the main database manager's query socket,
// splits the reply into cells and fills new records; the caller owns them.
#include "object_loading.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "dbmanager_clients.h"
#include "sql_quote.h"
#include "textconv.h"
#include "logging.h"

namespace {

constexpr const char* kObjectColumns =
    "SELECT O.ID, O.NAME, O.DESCRIPTION, O.TYPE, O.MIN_VALUE, O.MAX_VALUE, O.CURRENT_VALUE, O.VALUES_TYPE, "
    "O.STATUS_ID, O.IS_READABLE, O.IS_WRITABLE, O.IS_VISIBLE, O.IS_STOPPABLE, O.MSP, O.OPTIONALP, "
    "O.COMMUNICATIONSECTION_ID, ";
constexpr int kObjectColumnCount = 21;
constexpr int kBrowserColumnCount = 17;
constexpr int kRelationColumnCount = 8;

// ---- Query and split ------------------------------------------------------------

enum class Fetch { Ok, QueryFailed, NotFound, Unsplittable };

// Runs `query` and splits its rows into `ncols` cells. A reply with no data
// row (the header alone included) or a status other than DBMG-000 is NotFound.
Fetch fetch_rows(const std::string& query, int ncols, int& total_rows, queryrows& cells) {
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query(query, results) != 0 || !results) return Fetch::QueryFailed;
    if (results->TotalRows < 2 || strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0)
        return Fetch::NotFound;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, ncols, cells) != 0) return Fetch::Unsplittable;
    total_rows = results->TotalRows;
    return Fetch::Ok;
}

// ---- Number texts ---------------------------------------------------------------

// A whole decimal number within the 32-bit range of the record fields (the
// range strtol has on the 32-bit targets); 0 or the errno value of the failure.
int whole_int32(const std::string& text, int32_t& out) {
    int64_t value = 0;
    if (const int rc = strtol_whole(text.c_str(), 10, value); rc != 0) return rc;
    if (value < INT32_MIN || value > INT32_MAX) return ERANGE;
    out = static_cast<int32_t>(value);
    return 0;
}

int64_t validate_number(const char* check, const char* field, const std::string& text) {
    int64_t value = 0;
    if (const int rc = strtol_whole(text.c_str(), 10, value); rc != 0) {
        error("FSMCoreFunctions->%s strtol failed with error '%s' for %s, cannot convert into numeric value '%s'", check,
              strerror(rc), field, text.c_str());
        return -1;
    }
    return value;
}

// ---- Object rows ----------------------------------------------------------------

struct NumericField {
    const char* name;  // as the log names it
    int column;
    int32_t hvrad_object::*field;
};

// Converted in this order, the id first where the row's own id is taken; a
// loader of fewer columns (the browser's 17) converts those it selects.
constexpr NumericField kId{"Id", 0, &hvrad_object::Id};
constexpr NumericField kObjectNumbers[] = {
    {"Status_Id", 8, &hvrad_object::Status_Id},
    {"Is_Readable", 9, &hvrad_object::Is_Readable},
    {"Is_Writable", 10, &hvrad_object::Is_Writable},
    {"Is_Visible", 11, &hvrad_object::Is_Visible},
    {"Is_Stoppable", 12, &hvrad_object::Is_Stoppable},
    {"CommunicationSection_Id", 15, &hvrad_object::CommunicationSection_Id},
    {"Track_Flag", 16, &hvrad_object::Track_Flag},
    {"Is_Boolean", 17, &hvrad_object::Is_Boolean},
    {"Has_Grant", 18, &hvrad_object::Has_Grant},
    {"Track_Flag_OnRead", 20, &hvrad_object::Track_Flag_OnRead},
};

struct TextField {
    int column;
    std::string hvrad_object::*field;
};
constexpr TextField kObjectTexts[] = {
    {1, &hvrad_object::Name},        {2, &hvrad_object::Description},   {3, &hvrad_object::Type},
    {4, &hvrad_object::Min_Value},   {5, &hvrad_object::Max_Value},     {6, &hvrad_object::Current_Value},
    {7, &hvrad_object::Values_Type}, {13, &hvrad_object::Msp},          {14, &hvrad_object::Optionalp},
    {19, &hvrad_object::Grant_HashCode},
};

// Converts the numeric fields of result row 1 that lie within `ncols`
// columns, the id first when `with_id`; `failed(field, errno value)` hears
// each one that does not convert and says whether to go on. False when it
// stopped.
template <class Failed>
bool convert_numbers(const queryrows& cells, int ncols, bool with_id, hvrad_object& object, Failed failed) {
    const auto converted = [&](const NumericField& n) {
        const int rc = whole_int32(cells.value(1, n.column), object.*n.field);
        return rc == 0 || failed(n, rc);
    };
    if (with_id && !converted(kId)) return false;
    for (const auto& n : kObjectNumbers)
        if (n.column < ncols && !converted(n)) return false;
    return true;
}

// The texts of result row 1; those of columns beyond `ncols` stay as they are.
void fill_texts(const queryrows& cells, int ncols, hvrad_object& object) {
    for (const auto& t : kObjectTexts)
        if (t.column < ncols) object.*t.field = cells.value(1, t.column);
}

// Fills `object` from result row 1. Returns the first numeric field that does
// not convert, with the errno value of its failure, or none; the texts are
// filled only when every number converted.
const NumericField* fill_object(const queryrows& cells, int ncols, bool with_id, hvrad_object& object,
                                int& failure) {
    const NumericField* bad = nullptr;
    convert_numbers(cells, ncols, with_id, object, [&](const NumericField& n, int rc) {
        bad = &n;
        failure = rc;
        return false;
    });
    if (bad == nullptr) fill_texts(cells, ncols, object);
    return bad;
}

}  // namespace

// ---- Loaders ----------------------------------------------------------------------

int find_hvradobject_by_id(int64_t asked, std::unique_ptr<hvrad_object>& object) {
    const long long id = asked;
    object.reset();
    // Built in one allocation: a servant loads its object before it answers,
    // and each chunk a growing text leaves behind is a heap page written.
    constexpr std::string_view tail =
        "O.TRACK_FLAG, O.IS_BOOLEAN, O.HAS_GRANT, O.GRANT_HASHCODE, O.TRACK_FLAG_ONREAD "
        "FROM HVRAD_OBJECT O WHERE O.ID = ";
    const std::string_view head = kObjectColumns;
    const std::string number = std::to_string(id);
    std::string query;
    query.reserve(head.size() + tail.size() + number.size() + 1);
    query.append(head).append(tail).append(number).push_back(';');
    int total = 0;
    queryrows cells;
    switch (fetch_rows(query, kObjectColumnCount, total, cells)) {
        case Fetch::QueryFailed:
            error("FSMCoreFunctions->find_hvradobject_by_id error: make_DBManager_local_query failed retriving "
                  "information about hvrad_object with id '%lld'",
                  id);
            return FSMC_DATABASE_FAILED;
        case Fetch::NotFound: warning("No hvrad_object founded with id %lld", id); return FSMC_NOT_FOUND;
        case Fetch::Unsplittable:
            error("FSMCoreFunctions->find_hvradobject_by_id error processing object id %lld: dbmanager_parse_query_rows "
                  "failed",
                  id);
            return FSMC_ROWS_NOT_PARSABLE;
        case Fetch::Ok: break;
    }
    if (total >= 3) {
        error("FSMCoreFunctions->find_hvradobject_by_id error processing object id %lld: more than one hvrad_object "
              "with same id found on database, check data",
              id);
        return FSMC_INCONSISTENT_DATA;
    }
    auto loaded = hvrad_objectinit();
    int failure = 0;
    if (const NumericField* bad = fill_object(cells, kObjectColumnCount, false, *loaded, failure)) {
        error("FSMCoreFunctions->find_hvradobject_by_id error processing object id %lld: strtol with error '%s' "
              "converting numeric field '%s' from '%s'",
              id, strerror(failure), bad->name, cells.value(1, bad->column).c_str());
        return FSMC_INCONSISTENT_DATA;
    }
    // The id asked for, not the one read back: the row was selected by it.
    loaded->Id = static_cast<int32_t>(id);
    object = std::move(loaded);
    return FSMC_SUCCESS;
}

int find_hvradbrowserobject_by_callerid(const std::string& caller_id, std::unique_ptr<hvrad_object>& object) {
    object.reset();
    const std::string query = std::string(kObjectColumns) +
                              "TRACK_FLAG FROM HVRAD_OBJECT O WHERE O.TYPE = 'CLIENTBROWSER' AND O.MSP = " +
                              sql_text_literal(caller_id) + ";";
    int total = 0;
    queryrows cells;
    switch (fetch_rows(query, kBrowserColumnCount, total, cells)) {
        case Fetch::QueryFailed:
            error("FSMCoreFunctions->find_hvradbrowserobject_by_callerid error: make_DBManager_local_query failed "
                  "retriving information about hvrad_object with CID '%s'",
                  caller_id.c_str());
            return FSMC_DATABASE_FAILED;
        case Fetch::NotFound:
            warning("No hvrad_browser_object founded with CID '%s'", caller_id.c_str());
            return FSMC_NOT_FOUND;
        case Fetch::Unsplittable:
            error("FSMCoreFunctions->find_hvradbrowserobject_by_callerid error processing caller id %s: "
                  "dbmanager_parse_query_rows failed",
                  caller_id.c_str());
            return FSMC_ROWS_NOT_PARSABLE;
        case Fetch::Ok: break;
    }
    if (total >= 3) {
        error("FSMCoreFunctions->find_hvradbrowserobject_by_callerid error processing caller id %s: more than one "
              "hvrad_object with same id found on database, check data",
              caller_id.c_str());
        return FSMC_INCONSISTENT_DATA;
    }
    auto loaded = hvrad_objectinit();
    int failure = 0;
    if (const NumericField* bad = fill_object(cells, kBrowserColumnCount, true, *loaded, failure)) {
        error("FSMCoreFunctions->find_hvradbrowserobject_by_callerid error processing object id %ld: strtol with "
              "error '%s' converting numeric field '%s' from '%s'",
              static_cast<long>(loaded->Id), strerror(failure), bad->name, cells.value(1, bad->column).c_str());
        return FSMC_INCONSISTENT_DATA;
    }
    object = std::move(loaded);
    return FSMC_SUCCESS;
}

namespace {

// What a relation loader says about itself: its name heads its error lines,
// `none` is its verbose line (with the id) when nothing is related.
struct RelationLoader {
    const char* name;
    const char* none;
};

// The row reader of the relation loaders: eight columns, the related id
// first, in the order the query gives them.
int load_relations(const RelationLoader& loader, const std::string& query, long id, int& count,
                   hvrad_recordarray<hvrad_object_relation>& relations) {
    count = -1;
    relations.clear();
    int total = 0;
    queryrows cells;
    switch (fetch_rows(query, kRelationColumnCount, total, cells)) {
        case Fetch::QueryFailed:
            error("FSMCoreFunctions->%s error: make_DBManager_local_query failed for releted objects of hvrad_object "
                  "id %ld",
                  loader.name, id);
            return FSMC_DATABASE_FAILED;
        case Fetch::NotFound:
            verbose_info(loader.none, id);
            return FSMC_NOT_FOUND;
        case Fetch::Unsplittable:
            error("FSMCoreFunctions->%s error processing object id %ld: dbmanager_parse_query_rows failed", loader.name,
                  id);
            return FSMC_ROWS_NOT_PARSABLE;
        case Fetch::Ok: break;
    }
    const auto or_word = [](std::string text, const char* word) { return text.empty() ? std::string(word) : text; };
    auto loaded = hvrad_object_relationarrayinit(total - 1);
    for (int row = 1; row < total; ++row) {
        auto relation = hvrad_object_relationinit();
        const std::string child = cells.value(row, 0);
        if (child.empty()) {
            error("FSMCoreFunctions->%s error processing object id %ld: Invalid relation field 'childobj_id' value "
                  "'null'",
                  loader.name, id);
            return FSMC_INCONSISTENT_DATA;
        }
        const int64_t child_id = validate_hvradobject_id(child);
        if (child_id < 0 || child_id > INT32_MAX) return FSMC_INCONSISTENT_DATA;
        relation->Obj_Id = static_cast<int32_t>(child_id);

        const std::string order = cells.value(row, 4);
        if (order.empty()) {
            error("FSMCoreFunctions->%s error processing object id %ld: Invalid relation field 'order' value 'null'",
                  loader.name, id);
            return FSMC_INCONSISTENT_DATA;
        }
        if (whole_int32(order, relation->ChildObj_Order) != 0 || relation->ChildObj_Order < 0) {
            error("FSMCoreFunctions->%s error processing object id %ld: cannot convert relation field 'order' value "
                  "'%s' into numeric value",
                  loader.name, id, order.c_str());
            return FSMC_INCONSISTENT_DATA;
        }
        relation->Relation_Condition = or_word(cells.value(row, 1), "NO-CONDITION");
        relation->Action = or_word(cells.value(row, 2), "NO-VALUE");
        relation->Action_Value = or_word(cells.value(row, 3), "NO-VALUE");
        relation->Access_Mode = or_word(cells.value(row, 5), "NO-VALUE");
        relation->Optional = or_word(cells.value(row, 6), "NO-VALUE");
        relation->Web_Tipology = or_word(cells.value(row, 7), "NO-VALUE");
        loaded[static_cast<size_t>(row - 1)] = std::move(relation);
    }
    relations = std::move(loaded);
    count = total - 1;
    return FSMC_SUCCESS;
}

constexpr const char* kRelationColumns =
    "RO.RELATION_CONDITION, RO.ACTION, RO.ACTION_VALUE, RO.ORDER_NUM, RO.ACCESS_MODE, RO.OPTIONAL, "
    "RO.RELATION_WEB_TIPOLOGY";

}  // namespace

int extract_hvradreletedobject(long parent_id, int& count, hvrad_recordarray<hvrad_object_relation>& relations) {
    return load_relations({"extract_hvradreletedobject", "[hvrad] No hvrad_object related to object id %ld"},
                          "SELECT RO.CHILDOBJ_ID, " + std::string(kRelationColumns) +
                              " FROM HVRAD_OBJECT_RELATION RO WHERE RO.PARENTOBJ_ID = " + std::to_string(parent_id) +
                              " ORDER BY ORDER_NUM ASC;",
                          parent_id, count, relations);
}

namespace {

// The Bentel area-zone relations of one object, read from either end:
// `own` is the relation column holding `id`, `related` the other end, whose
// object counts only while its value is 1.
int load_bentel_relations(const RelationLoader& loader, long id, const char* own, const char* related, int& count,
                          hvrad_recordarray<hvrad_object_relation>& relations) {
    return load_relations(loader,
                          std::string("SELECT RO.") + related + ", " + kRelationColumns +
                              " FROM HVRAD_OBJECT_RELATION RO, HVRAD_OBJECT O WHERE RO." + own + " = " +
                              std::to_string(id) +
                              " AND RO.RELATION_WEB_TIPOLOGY = 'BENTEL_AREAZONE_RELATION' AND O.ID = RO." + related +
                              " AND O.CURRENT_VALUE = 1;",
                          id, count, relations);
}

}  // namespace

int extract_hvradreletedobject_as_bentelalarmzones(long area_id, int& count,
                                                   hvrad_recordarray<hvrad_object_relation>& relations) {
    return load_bentel_relations({"extract_hvradreletedobject_as_bentelalarmzones",
                                  "[hvrad] No hvrad_object related to object id %ld treated as bentel area-zone"},
                                 area_id, "PARENTOBJ_ID", "CHILDOBJ_ID", count, relations);
}

int extract_hvradreletedobject_as_bentelalarmpartitions(long zone_id, int& count,
                                                        hvrad_recordarray<hvrad_object_relation>& relations) {
    return load_bentel_relations({"extract_hvradreletedobject_as_bentelalarmpartitions",
                                  "[hvrad] No hvrad_object related to object id %ld treated as bentel zone-area"},
                                 zone_id, "CHILDOBJ_ID", "PARENTOBJ_ID", count, relations);
}

// ---- Number checks ------------------------------------------------------------------

int64_t validate_hvradobject_id(const std::string& text) {
    return validate_number("validate_hvradobject_id", "ObjectId", text);
}
int64_t validate_hvradrequest_id(const std::string& text) {
    return validate_number("validate_hvradrequest_id", "RequestId", text);
}
int64_t validate_hvradrequest_statusid(const std::string& text) {
    return validate_number("validate_hvradrequest_statusid", "Status_Id", text);
}
int64_t validate_hvradrequest_expiredatetime(const std::string& text) {
    return validate_number("validate_hvradrequest_expiredatetime", "ExpireDateTime", text);
}
int64_t validate_hvradrequest_servantpid(const std::string& text) {
    return validate_number("validate_hvradrequest_servantpid", "Servant_Pid", text);
}
int64_t validate_hvradresponse_id(const std::string& text) {
    return validate_number("validate_hvradresponse_id", "ResponseId", text);
}
int64_t validate_hvradresponse_statusid(const std::string& text) {
    return validate_number("validate_hvradresponse_statusid", "Status_Id", text);
}
int64_t validate_hvradresponse_ordernumber(const std::string& text) {
    return validate_number("validate_hvradresponse_ordernumber", "Order_Number", text);
}

int find_solvoaudioindex_by_audiochannel(int audiochannel, std::unique_ptr<hvrad_object>& object) {
    object.reset();
    const std::string query = std::string(kObjectColumns) +
                              "O.TRACK_FLAG, O.IS_BOOLEAN, O.HAS_GRANT, O.GRANT_HASHCODE, O.TRACK_FLAG_ONREAD "
                              "FROM HVRAD_OBJECT O WHERE O.TYPE = 'SOLVOIDX' AND O.CURRENT_VALUE= '" +
                              std::to_string(audiochannel) +
                              "' AND O.VALUES_TYPE IN ('CH_RCA_IR', 'CH_RCAInput', 'CH_RadioFM', 'CH_DockingStation', "
                              "'CH_Chiamata');";
    int total = 0;
    queryrows cells;
    switch (fetch_rows(query, kObjectColumnCount, total, cells)) {
        case Fetch::QueryFailed:
            error("FSMCoreFunctions->find_solvoaudioindex_by_audiochannel error: make_DBManager_local_query failed "
                  "retriving information about solvoindex for audio with audio channel '%d'",
                  audiochannel);
            return FSMC_DATABASE_FAILED;
        case Fetch::NotFound:
            warning("No solvo index for audio founded with audio channel %ld", static_cast<long>(audiochannel));
            return FSMC_NOT_FOUND;
        case Fetch::Unsplittable: return FSMC_ROWS_NOT_PARSABLE;
        case Fetch::Ok: break;
    }
    if (total >= 3) {
        error("FSMCoreFunctions->find_solvoaudioindex_by_audiochannel error processing object audio channel %ld: more "
              "than one solvoindex for audio with same audio channel found on database, check data",
              static_cast<long>(audiochannel));
        return FSMC_INCONSISTENT_DATA;
    }
    // Every field is tried: a bad one is logged and makes the result 15, and
    // the record still goes to the caller.
    auto loaded = hvrad_objectinit();
    int result = FSMC_SUCCESS;
    convert_numbers(cells, kObjectColumnCount, true, *loaded, [&](const NumericField& n, int rc) {
        error("FSMCoreFunctions->find_solvoaudioindex_by_audiochannel error processing object audio channel %ld: "
              "strtol with error '%s' converting numeric field '%s' from '%s'",
              static_cast<long>(audiochannel), strerror(rc), n.name, cells.value(1, n.column).c_str());
        result = FSMC_INCONSISTENT_DATA;
        return true;
    });
    fill_texts(cells, kObjectColumnCount, *loaded);
    object = std::move(loaded);
    return result;
}
