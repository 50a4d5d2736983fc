// ABB access-control helpers (see abbmacutil.h).
#include "abbmacutil.h"

#include <strings.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>

#include "db_select.h"
#include "hex_text.h"
#include "object_loading.h"
#include "sql_quote.h"
#include "logging.h"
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

// Bytes `first` to `first + count - 1` as one number, high byte first; none
// when the text ends before the last of their digits.
std::optional<long> hex_bytes(std::string_view text, size_t first, size_t count) {
    const size_t last = 3 * (first + count - 1) + 1;
    if (last >= text.size()) return std::nullopt;
    long value = 0;
    for (size_t byte = first; byte < first + count; ++byte)
        for (const size_t at : {3 * byte, 3 * byte + 1}) {
            const int digit = hextext::digit(text[at]);
            if (digit < 0) return value;
            value = value * 16 + digit;
        }
    return value;
}

}  // namespace

std::string AbbTagData::expiry() const {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:00", year, month, day, hour, minute);
    return text.data();
}

AbbTagData abbmac_decode_tagdata(std::string_view d8, std::string_view d9) {
    AbbTagData tag;
    const auto read = [&tag](std::string_view text, size_t first, size_t count, AbbTagField field, auto& out) {
        const std::optional<long> value = hex_bytes(text, first, count);
        if (!value) {
            tag.short_at = field;
            return false;
        }
        out = static_cast<std::remove_reference_t<decltype(out)>>(*value);
        return true;
    };
    if (!read(d8, 1, 2, AbbTagField::TagNumber, tag.tag_number)) return tag;
    int badge = 0;
    if (!read(d8, 3, 1, AbbTagField::Type, badge)) return tag;
    int master = 0;
    if (badge == 0 && !read(d8, 4, 1, AbbTagField::Type, master)) return tag;
    if (badge != 0 || master != 0) {
        tag.type = badge != 0 ? "BADGE" : "MASTER";
        tag.options = std::to_string(badge != 0 ? badge : master);
    } else {
        tag.type = "NO-VALUE";
        tag.options = "NO-VALUE";
        tag.blank = true;
    }
    if (!read(d8, 5, 3, AbbTagField::PlantCode, tag.plant_code)) return tag;
    if (!read(d8, 8, 1, AbbTagField::Year, tag.year)) return tag;
    tag.year += 2000;
    if (!read(d9, 1, 1, AbbTagField::Month, tag.month)) return tag;
    if (!read(d9, 2, 1, AbbTagField::Day, tag.day)) return tag;
    if (!read(d9, 3, 1, AbbTagField::Hour, tag.hour)) return tag;
    read(d9, 4, 1, AbbTagField::Minute, tag.minute);
    return tag;
}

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
    if (select_rows_logged(query, 2, rows,
                           {error_line("FSMCoreFunctions->abbmac_evaluate_badgetipology error: "
                                       "make_DBManager_local_query failed for tag id %d",
                                       tag_id),
                            error_line("FSMCoreFunctions->abbmac_evaluate_badgetipology error: tag device with tag id "
                                       "%d is not on the database",
                                       tag_id),
                            error_line("FSMCoreFunctions->abbmac_evaluate_badgetipology error: "
                                       "dbmanager_parse_query_rows failed for tag id %d",
                                       tag_id)},
                           DataRow::Needed) != SelectOutcome::Rows)
        return -1;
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
    const SelectLine failed = error_line("FSMCoreFunctions->retrieve_abbtagidfromtagnumber error: "
                                         "make_DBManager_local_query failed for ABB-TAG Device object with tag number "
                                         "%d",
                                         tag_number);
    switch (select_rows_logged(
        query, 1, rows, {failed, verbose_info_line("[hvrad] No ABB-TAG Device with tag number %d", tag_number), failed},
        DataRow::Needed)) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return 13;
        case SelectOutcome::NoRows: return 16;
        case SelectOutcome::Rows: break;
    }
    if (rows.nrows > 2) {
        error("FSMCoreFunctions->retrieve_abbtagidfromtagnumber error: more than one ABB-TAG Device object releted "
              "to the current tag number %d",
              tag_number);
        return 15;
    }
    const int64_t id = validate_hvradobject_id(rows.value(1, 0));
    object_id = id < 0 ? -1 : static_cast<long>(id);
    return 0;
}
