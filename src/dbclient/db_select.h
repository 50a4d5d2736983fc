// One SELECT through the main database manager's query path, judged the way
// every reader of settings and sections judges a reply: a reply counts only
// with a status beginning "DBMG-000" (any case) and at least one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "dbmanager_codec.h"  // queryrows
#include "logging.h"          // HVRA_PRINTF

enum class SelectOutcome {
    QueryFailed,  // the manager could not be asked or its reply not read
    NoRows,       // answered, but with no row or a status other than DBMG-000
    SplitFailed,  // the rows did not split into cells
    Rows,         // `rows` holds TotalRows rows (row 0 the header) of `columns` cells
};

SelectOutcome select_rows(const std::string& query, int columns, queryrows& rows);
// select_rows' judgement of a reply that make_DBManager_local_query (or a
// LocalQuery) gave as `rc` and `results`.
SelectOutcome judge_select(int rc, const std::unique_ptr<queryresults>& results, int columns, queryrows& rows);

// ---- A SELECT that writes its own line for each way it can fail ----------------
//
// Readers differ in the words and the level of each line, and in the codes
// they answer; the lines are data here and the codes stay with the caller.

enum class LineLevel : uint8_t { None, Error, Warning, Info, Debug, VerboseInfo, VerboseDebug };

// A line at its level; LineLevel::None writes nothing. The text is made when
// the query is asked: a few short texts beside a round trip to the manager,
// and the caller's printf arguments are checked where they are written.
struct SelectLine {
    // Constructed rather than aggregate: GCC 12 at -O2 and above took the
    // text of a braced temporary for one that may be used uninitialized.
    SelectLine() = default;
    SelectLine(LineLevel line_level, std::string line_text) : level(line_level), text(std::move(line_text)) {}
    LineLevel level = LineLevel::None;
    std::string text;
};
SelectLine error_line(const char* format, ...) HVRA_PRINTF(1, 2);
SelectLine warning_line(const char* format, ...) HVRA_PRINTF(1, 2);
SelectLine info_line(const char* format, ...) HVRA_PRINTF(1, 2);
SelectLine debug_line(const char* format, ...) HVRA_PRINTF(1, 2);
SelectLine verbose_info_line(const char* format, ...) HVRA_PRINTF(1, 2);
SelectLine verbose_debug_line(const char* format, ...) HVRA_PRINTF(1, 2);

void write_line(const SelectLine& line);

// The three lines, each given (`{}` for none).
struct SelectLines {
    SelectLine query_failed;
    SelectLine no_rows;
    SelectLine split_failed;
};

// Whether a reply of the column names alone is `Rows` with one row, or counts
// as no rows (with that line): for readers that need a data row and answer
// its absence like an empty reply.
enum class DataRow : uint8_t { Optional, Needed };

// select_rows, then the line of the outcome when it is not `Rows`.
SelectOutcome select_rows_logged(const std::string& query, int columns, queryrows& rows, const SelectLines& lines,
                                 DataRow data_row = DataRow::Optional);
// Its second half: the judged outcome with `data_row` applied, its line written.
SelectOutcome logged_select(SelectOutcome outcome, const queryrows& rows, const SelectLines& lines,
                            DataRow data_row = DataRow::Optional);

// ---- Rows of whole numbers --------------------------------------------------------
//
// The gateways' small tables (zones, sources) are rows of a few whole
// decimal cells; one reader takes them apart with the same lines for all.

// One cell of such a row: its name in the lines, and whether it must not be
// negative.
struct NumberCell {
    const char* name;
    bool positive;
};

// select_rows_logged of `query` (a data row needed) with `lines`, then each
// row whose cells all read as 32-bit decimal numbers handed to `take` (one
// value a cell), up to `most` rows. A row with a cell that is empty or does
// not read (or is negative where `positive`) is passed over after "<head>
// error: Invalid field '<name>' value 'null'" or "<head> error: cannot
// convert field '<name>' value '<text>' into numeric value". The rows
// taken; -1 when the reply holds none or does not split; none when the
// query fails.
std::optional<int> select_number_rows(const std::string& query, const std::string& head,
                                      std::span<const NumberCell> cells, size_t most, const SelectLines& lines,
                                      const std::function<void(std::span<const int32_t>)>& take);

// The code a caller answers for each outcome but `Rows`.
struct SelectCodes {
    int query_failed;
    int no_rows;
    int split_failed;

    constexpr int of(SelectOutcome outcome) const {
        switch (outcome) {
            case SelectOutcome::QueryFailed: return query_failed;
            case SelectOutcome::NoRows: return no_rows;
            case SelectOutcome::SplitFailed: return split_failed;
            case SelectOutcome::Rows: break;
        }
        return 0;
    }
};
