// The polled-module loader (see ECHOBUSutil.h).
#include "ECHOBUSutil.h"

#include "db_select.h"
#include "logging.h"
#include "sql_quote.h"
#include "whole_number.h"

std::optional<int> polling_timer_of(std::string_view optionalp) {
    constexpr std::string_view kTag = "POLLING_TIMER=";
    const size_t at = optionalp.find(kTag);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = optionalp.substr(at + kTag.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '='))
        rest.remove_prefix(1);
    const std::string_view value = rest.substr(0, std::min(rest.find_first_of(" \t"), size_t{5}));
    const NumberRead n = whole_number(value, NumberRule::Strtol32NotEmpty);
    if (!n) return std::nullopt;
    return static_cast<int>(n.value);
}

void retrive_echobus_pollingmodules(const std::string& view, echobus::PolledCards& analog, int& analog_count,
                                    echobus::PolledCards& digital, int& digital_count) {
    constexpr const char* kHead = "ECHOBUSutil->retrive_echobus_pollingmodules";
    analog.fill({});
    digital.fill({});
    analog_count = -1;
    digital_count = -1;
    // The view's name reaches the statement as a quoted identifier, never as
    // text that could close the statement.
    const std::string query = "SELECT M.ID, M.IS_BOOLEAN, M.MSP, M.IS_READABLE, M.OPTIONALP FROM " +
                              sql_identifier(view) + " M WHERE M.IS_READABLE=1;";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 5, rows,
        {error_line("%s error: make_DBManager_local_query failed retriving echobus modules", kHead),
         warning_line("No Halvora - Object found in echobus modules view for polling"),
         error_line("%s error: dbmanager_parse_query_rows failed", kHead)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return;
    analog_count = 0;
    digital_count = 0;
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id = rows.value(r, 0);
        const NumberRead module_id = whole_number(id, NumberRule::StrtolLong);
        const NumberRead boolean = whole_number(rows.value(r, 1), NumberRule::Strtol32NotEmpty);
        const NumberRead card = whole_number(rows.value(r, 2), NumberRule::Strtol32NotEmpty);
        const NumberRead readable = whole_number(rows.value(r, 3), NumberRule::Strtol32NotEmpty);
        if (!module_id || module_id.value < 0) {
            error("%s error: invalid field 'ID' value '%s'", kHead, id.c_str());
            continue;
        }
        if (!boolean || (boolean.value != 0 && boolean.value != 1)) {
            error("%s error: invalid field 'IS_BOOLEAN' for module id %s", kHead, id.c_str());
            continue;
        }
        if (!card || card.value < 0 || card.value >= echobus::kCards) {
            error("%s error: invalid field 'MSP' (CardNumber) for module id %s", kHead, id.c_str());
            continue;
        }
        if (!readable || (readable.value != 0 && readable.value != 1)) {
            error("%s error: invalid field 'IS_READABLE' for module id %s", kHead, id.c_str());
            continue;
        }
        const std::string optionalp = rows.value(r, 4);
        const std::optional<int> timer = polling_timer_of(optionalp);
        if (!timer) {
            error("%s error: invalid tag argument for optional parameter '%s' for module id %s (there is no "
                  "POLLING_TIMER= defined)",
                  kHead, optionalp.c_str(), id.c_str());
            continue;
        }
        echobus::PolledCards& table = boolean.value == 1 ? digital : analog;
        int& count = boolean.value == 1 ? digital_count : analog_count;
        table[static_cast<size_t>(card.value)] = {module_id.value, *timer};
        ++count;
    }
}
