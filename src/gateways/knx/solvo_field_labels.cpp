// The field option label loader (see solvo_field_labels.h).
#include "solvo_field_labels.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "logging.h"
#include "sql_quote.h"
#include "textconv.h"

// Loads a table's option labels in two queries: the first counts the rows and fixes the array's
// size, the second fills the entries in the order the rows arrive. Both run through the caller's
// source, with the log texts built from the profile. The array is rebuilt at the counted size
// before the second query, and no row read later can make it longer. The size reaches the caller's
// count last.
void solvo_load_labels(const SolvoLabelProfile& p, const SolvoPlantSource& source, const std::string& table,
                       int32_t& count, std::vector<folelement>& labels) {
    const std::string name = sql_identifier(table);
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT COUNT(C.ID) FROM " + name + " C;", 1, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for %s field option label dimensions", p.head, p.word),
         error_line("%s error: no information about field option label dimension, the flow system2knx will not work!",
                    p.head),
         error_line("%s error: dbmanager_parse_query_rows failed for field option label", p.head)},
        DataRow::Needed);
    // Zero is the size kept when the count's rows fail to split: the array is then emptied, each
    // text row falls past its end and count becomes 0.
    int32_t size = 0;
    switch (outcome) {
        case SelectOutcome::QueryFailed: return;
        case SelectOutcome::NoRows: count = -1; return;
        case SelectOutcome::SplitFailed: break;
        case SelectOutcome::Rows: {
            // Data rows start at 1 in these results, so this is the single value of the COUNT
            // query.
            const std::string text = rows.value(1, 0);
            // Read as 64 bits, so that the range is checked before the value is narrowed to
            // int32_t.
            int64_t rows_counted = 0;
            // A count the array cannot hold one more entry than is refused.
            if (const int rc = strtol_whole(text.c_str(), 10, rows_counted);
                rc != 0 || rows_counted < 0 || rows_counted >= INT32_MAX) {
                // A number that parses but lies out of range has rc 0, so ERANGE supplies the
                // error text.
                error("%s strtol failed with error '%s' for field option label dimension '%s', the flow system2knx will "
                      "not work!",
                      p.head, strerror(rc != 0 ? rc : ERANGE), text.c_str());
                count = -1;
                return;
            }
            // A count of 3 gives size 4, entries 0 to 3. The check above keeps the sum at
            // INT32_MAX or below.
            size = static_cast<int32_t>(rows_counted) + 1;
            break;
        }
    }
    labels.assign(static_cast<size_t>(size), folelement{});
    for (int32_t i = 0; i < size; ++i) labels[static_cast<size_t>(i)].Index = i;

    const SelectOutcome texts = logged_select(
        source("SELECT C.DPT_NAME, C.FIELD_NAME, C.VALUE, C.LABEL, C.SYMBOL FROM " + name + " C;", 5, rows), rows,
        {error_line("%s error: make_DBManager_local_query failed for %s objects", p.head, p.word),
         warning_line("No Halvora - Conversion found as %sFieldOptionLabel", p.word),
         error_line("%s error: dbmanager_parse_query_rows failed for objects", p.head)});
    if (texts == SelectOutcome::QueryFailed) return;
    if (texts == SelectOutcome::Rows) {
        // Row 1 fills entry 0. With 3 rows counted and size 4, a fourth row still takes the spare
        // entry, and row 5 is the first one skipped.
        for (int row = 1; row < rows.nrows; ++row) {
            // The table may have grown since it was counted: the array is not.
            if (row - 1 >= size) {
                if (p.tell_extra_rows)
                    warning("%s error: table %s holds more labels than the %d counted, label '%s' of field '%s' of "
                            "'%s' skipped",
                            p.head, table.c_str(), size, rows.value(row, 3).c_str(), rows.value(row, 1).c_str(),
                            rows.value(row, 0).c_str());
                continue;
            }
            folelement& label = labels[static_cast<size_t>(row - 1)];
            label.IsPresent = 1;
            label.Dpt = rows.value(row, 0);
            label.DptFieldName = rows.value(row, 1);
            label.NumValue = rows.value(row, 2);
            label.LblValue = rows.value(row, 3);
            label.SymValue = rows.value(row, 4);
        }
    }
    count = size;
}
