/*
 * Turns the reply to a SELECT into one judged outcome, and from there into a log line or rows of
 * 32-bit numbers. The layers stack: select_number_rows calls select_rows_logged, which passes the
 * outcome of select_rows on to logged_select. Judging is apart from asking, and logging apart from
 * judging, so a caller that already holds a reply can enter at judge_select and go on to
 * logged_select. No state is kept between calls; the cells travel in the caller's queryrows.
 */
#include "db_select.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "dbmanager_clients.h"
#include "whole_number.h"

SelectOutcome select_rows(const std::string& query, int columns, queryrows& rows) {
    std::unique_ptr<queryresults> results;
    const int rc = make_DBManager_local_query(query, results);
    return judge_select(rc, results, columns, rows);
}

SelectOutcome judge_select(int rc, const std::unique_ptr<queryresults>& results, int columns, queryrows& rows) {
    // A queryrows reused from an earlier query must not keep its old cells when a return below
    // leaves before the split.
    rows = queryrows{};
    if (rc != 0 || !results) return SelectOutcome::QueryFailed;
    const std::string& status = results->ResponseStatus;
    // Only the first eight characters count, so "dbmg-000 done" passes and "DBMG-00" is too short.
    // TotalRows includes the header row, so a reply of column names alone passes here.
    if (results->TotalRows < 1 || status.size() < 8 || strncasecmp(status.c_str(), "DBMG-000", 8) != 0)
        return SelectOutcome::NoRows;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, columns, rows) != 0)
        return SelectOutcome::SplitFailed;
    return SelectOutcome::Rows;
}

namespace {

SelectLine made(LineLevel level, const char* format, va_list ap) {
    SelectLine line{level, {}};
    va_list again;
    // Measuring uses up a va_list, so it runs on a copy and `ap` stays fresh for the writing pass.
    va_copy(again, ap);
    const int need = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (need > 0) {
        // vsnprintf also writes a terminating null: for "abc" need is 3, the text grows to 4 and
        // is then cut back to 3.
        line.text.resize(static_cast<size_t>(need) + 1);
        vsnprintf(line.text.data(), line.text.size(), format, ap);
        line.text.resize(static_cast<size_t>(need));
    }
    return line;
}

}  // namespace

#define HVRA_LINE_MAKER(name, level)                                  \
    SelectLine name(const char* format, ...) {                        \
        va_list ap;                                                   \
        va_start(ap, format);                                         \
        SelectLine line = made(level, format, ap);                    \
        va_end(ap);                                                   \
        return line;                                                  \
    }
HVRA_LINE_MAKER(error_line, LineLevel::Error)
HVRA_LINE_MAKER(warning_line, LineLevel::Warning)
HVRA_LINE_MAKER(info_line, LineLevel::Info)
HVRA_LINE_MAKER(debug_line, LineLevel::Debug)
HVRA_LINE_MAKER(verbose_info_line, LineLevel::VerboseInfo)
HVRA_LINE_MAKER(verbose_debug_line, LineLevel::VerboseDebug)
#undef HVRA_LINE_MAKER

void write_line(const SelectLine& line) {
    const char* text = line.text.c_str();
    switch (line.level) {
        case LineLevel::None: break;
        // The text is already formatted; passing it through "%s" keeps a percent sign in it from
        // being read as a conversion.
        case LineLevel::Error: error("%s", text); break;
        case LineLevel::Warning: warning("%s", text); break;
        case LineLevel::Info: info("%s", text); break;
        case LineLevel::Debug: debug("%s", text); break;
        case LineLevel::VerboseInfo: verbose_info("%s", text); break;
        case LineLevel::VerboseDebug: verbose_debug("%s", text); break;
    }
}

SelectOutcome select_rows_logged(const std::string& query, int columns, queryrows& rows, const SelectLines& lines,
                                 DataRow data_row) {
    return logged_select(select_rows(query, columns, rows), rows, lines, data_row);
}

SelectOutcome logged_select(SelectOutcome outcome, const queryrows& rows, const SelectLines& lines, DataRow data_row) {
    // Row 0 is the header, so a data row needs nrows of at least 2. This comes before the switch
    // so that the no_rows line is written for a header alone.
    if (outcome == SelectOutcome::Rows && data_row == DataRow::Needed && rows.nrows < 2) outcome = SelectOutcome::NoRows;
    switch (outcome) {
        case SelectOutcome::QueryFailed: write_line(lines.query_failed); break;
        case SelectOutcome::NoRows: write_line(lines.no_rows); break;
        case SelectOutcome::SplitFailed: write_line(lines.split_failed); break;
        case SelectOutcome::Rows: break;
    }
    return outcome;
}

std::optional<int> select_number_rows(const std::string& query, const std::string& head,
                                      std::span<const NumberCell> cells, size_t most, const SelectLines& lines,
                                      const std::function<void(std::span<const int32_t>)>& take) {
    queryrows rows;
    const SelectOutcome outcome =
        select_rows_logged(query, static_cast<int>(cells.size()), rows, lines, DataRow::Needed);
    if (outcome == SelectOutcome::QueryFailed) return std::nullopt;
    // Distinct from 0, which means data rows came but none was taken.
    if (outcome != SelectOutcome::Rows) return -1;
    int taken = 0;
    // One buffer serves all rows, so `take` must copy whatever it wants to keep after it returns.
    std::vector<int32_t> values(cells.size());
    // `most` limits rows taken, not rows read: with most 2 and row 1 unreadable, rows 2 and 3 are
    // still taken.
    for (int r = 1; r < rows.nrows && static_cast<size_t>(taken) < most; ++r) {
        bool ok = true;
        for (size_t c = 0; c < cells.size() && ok; ++c) {
            const std::string text = rows.value(r, static_cast<int>(c));
            if (text.empty()) {
                error("%s error: Invalid field '%s' value 'null'", head.c_str(), cells[c].name);
                ok = false;
                break;
            }
            const NumberRead n = whole_number(text, NumberRule::Strtol32);
            // Despite its name, `positive` lets zero through: 0 is taken, -1 is refused.
            if (!n || (cells[c].positive && n.value < 0)) {
                error("%s error: cannot convert field '%s' value '%s' into numeric value", head.c_str(), cells[c].name,
                      text.c_str());
                ok = false;
                break;
            }
            values[c] = static_cast<int32_t>(n.value);
        }
        // One bad cell drops the whole row, so `take` never sees values left over from the row
        // before.
        if (!ok) continue;
        take(values);
        ++taken;
    }
    return taken;
}
