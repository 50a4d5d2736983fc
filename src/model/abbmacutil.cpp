// ABB access-control helpers (see abbmacutil.h).
#include "abbmacutil.h"

#include <strings.h>

#include <array>
#include <cstdlib>

#include "db_select.h"
#include "object_loading.h"
#include "sql_quote.h"
#include "utility.h"
#include "whole_number.h"

namespace {

// The character at `at`, or the end of the text when there is none.
char char_at(std::string_view text, size_t at) { return at < text.size() ? text[at] : '\0'; }

enum class SettingRead { QueryFailed, Missing, Value };

// One NAME/VALUE row of `table`; the value is the first data cell.
SettingRead read_setting(const std::string& table, const char* name, std::string& value) {
    const std::string query =
        "SELECT D.VALUE FROM " + sql_identifier(table) + " D WHERE D.NAME = " + sql_text_literal(name) + ";";
    queryrows rows;
    switch (select_rows(query, 1, rows)) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return SettingRead::QueryFailed;
        case SelectOutcome::NoRows: return SettingRead::Missing;
        case SelectOutcome::Rows: break;
    }
    if (rows.nrows < 2) return SettingRead::Missing;
    value = rows.value(1, 0);
    return SettingRead::Value;
}

constexpr int kPlantCodeMax = 0xFFFFFF;
constexpr int kDefaultTagGroup = 100;

// Next room status by current status (rows 0 to 4, then 5 and any other) and
// by tipology and presence bit (badge on, badge off, master on, master off);
// -1: the output is not written.
constexpr int kUnchanged = -1;
constexpr std::array<std::array<int, 4>, 6> kFutureStatus{{
    {0, 0, 5, 6},
    {1, 1, 5, 6},
    {3, 4, 5, 6},
    {3, 4, 5, 6},
    {3, 4, 5, 6},
    {kUnchanged, kUnchanged, 5, 6},
}};

}  // namespace

int get_macvalidationbit(std::string_view datagram, int /*device_type*/) {
    const char c = char_at(datagram, 15);
    const char digit[2] = {c, '\0'};
    return std::strtol(digit, nullptr, 16) < 8 ? 1 : 0;
}

int get_mactagid(std::string_view datagram) {
    char digits[5] = {};
    size_t n = 0;
    for (const size_t at : {18u, 19u, 21u, 22u}) {
        if (at >= datagram.size()) break;
        digits[n++] = datagram[at];
    }
    return static_cast<int>(std::strtol(digits, nullptr, 16));
}

int retrive_abbmac_plantcode(const std::string& table, int& plant_code, std::string& plant_code_text) {
    std::string value;
    switch (read_setting(table, "HVRA_ABBMAC_PLANTCODE", value)) {
        case SettingRead::QueryFailed:
            error("FSMCoreFunctions->retrive_abbmac_plantcode error: query for HVRA_ABBMAC_PLANTCODE failed");
            return 13;
        case SettingRead::Missing:
            error("FSMCoreFunctions->retrive_abbmac_plantcode error: HVRA_ABBMAC_PLANTCODE not present on "
                  "configuration table");
            return 16;
        case SettingRead::Value: break;
    }
    verbose_info("[hvrad] HVRA_ABBMAC_PLANTCODE read from configuration table");
    const NumberRead number = whole_number(value, NumberRule::StrtolLong);
    if (!number || number.value < 1 || number.value > kPlantCodeMax) {
        error("FSMCoreFunctions->retrive_abbmac_plantcode error: configured HVRA_ABBMAC_PLANTCODE is invalid, it "
              "must be from 1 to %d",
              kPlantCodeMax);
        return 12;
    }
    plant_code = static_cast<int>(number.value);
    plant_code_text = value;
    return 0;
}

void retrive_abbmac_defaulttaggroup(const std::string& table, int& tag_group, std::string& tag_group_text) {
    tag_group = kDefaultTagGroup;
    tag_group_text = std::to_string(kDefaultTagGroup);
    std::string value;
    switch (read_setting(table, "HVRA_ABBMAC_TAGGROUP", value)) {
        case SettingRead::QueryFailed:
            error("FSMCoreFunctions->retrive_abbmac_defaulttaggroup error: query for HVRA_ABBMAC_TAGGROUP failed, "
                  "using default value '%s'",
                  tag_group_text.c_str());
            return;
        case SettingRead::Missing:
            error("HVRA_ABBMAC_TAGGROUP value not present on configuration table, using default value '%s'",
                  tag_group_text.c_str());
            return;
        case SettingRead::Value: break;
    }
    const NumberRead number = whole_number(value, NumberRule::Strtol32);
    if (!number) {
        error("FSMCoreFunctions->retrive_abbmac_defaulttaggroup error: invalid HVRA_ABBMAC_TAGGROUP value '%s', "
              "using default value '%s'",
              value.c_str(), tag_group_text.c_str());
        return;
    }
    tag_group = static_cast<int>(number.value);
    tag_group_text = value;
    verbose_info("[hvrad] HVRA_ABBMAC_TAGGROUP = '%s'", tag_group_text.c_str());
}

int abbmac_evaluate_currentroomstatus(std::string_view value, int& status) {
    if (value.size() != 1 || value[0] < '0' || value[0] > '5') return -1;
    status = value[0] - '0';
    return 0;
}

int abbmac_evaluate_badgetipology(int tag_id, int& tipology) {
    const std::string query = "SELECT O.ID, O.VALUES_TYPE FROM HVRAD_OBJECT O WHERE O.MSP = '" +
                              std::to_string(tag_id) + "' AND O.TYPE='ABB_TAGDEVICE';";
    queryrows rows;
    switch (select_rows(query, 2, rows)) {
        case SelectOutcome::QueryFailed:
            error("FSMCoreFunctions->abbmac_evaluate_badgetipology error: make_DBManager_local_query failed for tag "
                  "id %d",
                  tag_id);
            return -1;
        case SelectOutcome::NoRows:
            error("FSMCoreFunctions->abbmac_evaluate_badgetipology error: tag device with tag id %d is not on the "
                  "database",
                  tag_id);
            return -1;
        case SelectOutcome::SplitFailed:
            error("FSMCoreFunctions->abbmac_evaluate_badgetipology error: dbmanager_parse_query_rows failed for tag "
                  "id %d",
                  tag_id);
            return -1;
        case SelectOutcome::Rows: break;
    }
    if (rows.nrows < 2) {
        error("FSMCoreFunctions->abbmac_evaluate_badgetipology error: tag device with tag id %d is not on the "
              "database",
              tag_id);
        return -1;
    }
    if (rows.nrows > 2) {
        error("FSMCoreFunctions->abbmac_evaluate_badgetipology error: more than one tag device with tag id %d",
              tag_id);
        return -1;
    }
    const std::string type = rows.value(1, 1);
    if (strcasecmp(type.c_str(), "BADGE") == 0) {
        tipology = tag_id >= kAbbMasterTagIdFrom ? ABBMAC_MASTER : ABBMAC_BADGE;
        return 0;
    }
    if (strcasecmp(type.c_str(), "MASTER") == 0) {
        tipology = ABBMAC_MASTER;
        return 0;
    }
    error("FSMCoreFunctions->abbmac_evaluate_badgetipology error: unsupported tipology '%s' for tag id %d",
          type.c_str(), tag_id);
    return -1;
}

int abbmac_evaluate_futureroomstatus(int current, int /*tag_id*/, int tipology, int presence_bit, int& future) {
    const size_t row = current >= 0 && current <= 4 ? static_cast<size_t>(current) : 5;
    const size_t column = (tipology != ABBMAC_BADGE ? 2 : 0) + (presence_bit != 0 ? 1 : 0);
    const int next = kFutureStatus[row][column];
    if (next != kUnchanged) future = next;
    return 0;
}

int mac_checkfirmwareversion(std::string_view) { return 0; }
int mac_programparameters(long) { return 0; }
int mac_programplantcode(long) { return 0; }
int mac_inserttagtomac(long, long) { return 0; }
int mac_deletetagtomac(long, long) { return 0; }
int mac_clearlist2mac(long) { return 0; }
int mac_programtagtomac(long, long, std::string_view, std::string_view, std::string_view, std::string_view,
                        std::string_view) {
    return 0;
}
int mac_tagreadfrommac(long) { return 0; }
int mac_check(long) { return 0; }

int retrieve_abbtagidfromtagnumber(int tag_number, long& object_id) {
    const std::string query =
        "SELECT O.ID FROM HVRAD_OBJECT O WHERE O.TYPE = 'ABB_TAGDEVICE' AND O.MSP = " + std::to_string(tag_number) + ";";
    queryrows rows;
    switch (select_rows(query, 1, rows)) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed:
            error("FSMCoreFunctions->retrieve_abbtagidfromtagnumber error: make_DBManager_local_query failed for "
                  "ABB-TAG Device object with tag number %d",
                  tag_number);
            return 13;
        case SelectOutcome::NoRows: break;
        case SelectOutcome::Rows:
            if (rows.nrows >= 2) {
                if (rows.nrows > 2) {
                    error("FSMCoreFunctions->retrieve_abbtagidfromtagnumber error: more than one ABB-TAG Device "
                          "object releted to the current tag number %d",
                          tag_number);
                    return 15;
                }
                const int64_t id = validate_hvradobject_id(rows.value(1, 0));
                object_id = id < 0 ? -1 : static_cast<long>(id);
                return 0;
            }
            break;
    }
    verbose_info("[hvrad] No ABB-TAG Device with tag number %d", tag_number);
    return 16;
}
