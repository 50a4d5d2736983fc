// The SAI gateway's plant and settings readers (see sai_plant.h).
#include "sai_plant.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Solvoutil.h"
#include "dbmanager_clients.h"
#include "dbsettings_gateways.h"
#include "envutil.h"
#include "line_protocol.h"
#include "logging.h"
#include "sql_quote.h"
#include "textconv.h"

namespace {

// A 32-bit number as the box's strtol reads it: 0, or the errno value of the failure.
int read_number(const std::string& text, int32_t& out) {
    int64_t value = 0;
    if (const int rc = strtol_whole(text.c_str(), 10, value); rc != 0) return rc;
    if (value < INT32_MIN || value > INT32_MAX) return ERANGE;
    out = static_cast<int32_t>(value);
    return 0;
}

// One number column of a reader's rows: the name its line gives, the
// column, and where the number goes (none: read and not kept).
template <typename Record>
struct NumberColumn {
    const char* name;
    int column;
    int32_t Record::*field;
};

// The row's numbers in table order; false after the first failure's line.
template <typename Record>
bool read_numbers(const char* head, const queryrows& rows, int row, std::span<const NumberColumn<Record>> columns,
                  Record& record) {
    for (const NumberColumn<Record>& c : columns) {
        const std::string text = rows.value(row, c.column);
        int32_t value = 0;
        if (const int rc = read_number(text, value); rc != 0) {
            error("%s strtol failed with error '%s' for %s '%s', this object will not work!", head, strerror(rc),
                  c.name, text.c_str());
            return false;
        }
        if (c.field != nullptr) record.*c.field = value;
    }
    return true;
}

SelectLines reader_lines(const char* head, const char* what, const char* found_as, const char* split_what) {
    return {error_line("%s error: make_DBManager_local_query failed for %s", head, what),
            warning_line("No Halvora - Object found as %s", found_as),
            error_line("%s error: dbmanager_parse_query_rows failed for %s", head, split_what)};
}

// ---- Plant ----------------------------------------------------------------------------------------

constexpr const char* kPlantHead = "SAIutil->retrieve_sai_plantconfiguration";

bool load_partializations(const SaiPlantSource& source, const std::string& table,
                          std::vector<t_saipartialization>& out, int& count) {
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT PT.ID, PT.NAME, PT.PARTIALIZATION_INDEX, PT.COMMUNICATIONSECTION_ID, PT.STATE_ID, "
               "PT.STATE_VALUE FROM " + sql_identifier(table) + " PT ORDER BY PT.PARTIALIZATION_INDEX;",
               6, rows),
        rows, reader_lines(kPlantHead, "SAI partializations", "SAIPArtializations", "partializations"));
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome != SelectOutcome::Rows) return true;
    static constexpr NumberColumn<t_saipartialization> kNumbers[] = {
        {"current_id", 0, &t_saipartialization::Partialization_Id},
        {"current_index", 2, &t_saipartialization::Partialization_Number},
        {"current_csid", 3, nullptr},
        {"current_state_id", 4, &t_saipartialization::Partialization_Status_Id},
        {"current_state_value", 5, &t_saipartialization::Partialization_Status_Value},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        t_saipartialization p;
        if (!read_numbers<t_saipartialization>(kPlantHead, rows, row, kNumbers, p)) continue;
        p.Partialization_Name = rows.value(row, 1);
        p.IsValid = 1;
        out.push_back(std::move(p));
        ++count;
    }
    return true;
}

bool load_zones(const SaiPlantSource& source, const std::string& table,
                const std::vector<t_saipartialization>& partializations, std::vector<t_saizone>& out, int& count) {
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT ZT.ID, ZT.NAME, ZT.ZONE_INDEX, ZT.COMMUNICATIONSECTION_ID, ZT.PARTIALIZATION_ID FROM " +
                   sql_identifier(table) + " ZT ORDER BY ZT.ZONE_INDEX ASC;",
               5, rows),
        rows, reader_lines(kPlantHead, "SAI zones", "SAIZones", "zones"));
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome != SelectOutcome::Rows) return true;
    struct ZoneRow : t_saizone {
        int32_t partialization_id = -1;
    };
    static constexpr NumberColumn<ZoneRow> kNumbers[] = {
        {"current_id", 0, &ZoneRow::Zone_Id},
        {"current_index", 2, &ZoneRow::Zone_Number},
        {"current_csid", 3, nullptr},
        {"current_partitionid", 4, &ZoneRow::partialization_id},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        ZoneRow z;
        if (!read_numbers<ZoneRow>(kPlantHead, rows, row, kNumbers, z)) continue;
        z.Zone_Name = rows.value(row, 1);
        z.IsValid = 1;
        for (size_t i = 0; i < partializations.size(); ++i) {
            if (partializations[i].Partialization_Id != z.partialization_id) continue;
            z.Partialization_Number = partializations[i].Partialization_Number;
            z.Partialization_Index = static_cast<int32_t>(i);
            break;
        }
        out.push_back(static_cast<t_saizone&&>(std::move(z)));
        ++count;
    }
    return true;
}

void load_devices(const SaiPlantSource& source, const std::string& table, std::vector<t_saizone>& zones) {
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT DT.ID, DT.NAME, DT.DEVICE_ADDRESS, DT.COMMUNICATIONSECTION_ID, DT.ZONE_ID FROM " +
                   sql_identifier(table) + " DT ORDER BY DT.ZONE_ID ASC;",
               5, rows),
        rows, reader_lines(kPlantHead, "SAI devices", "SAIDevices", "devices"));
    if (outcome != SelectOutcome::Rows) return;
    struct DeviceRow : t_saidevice {
        int32_t zone_id = -1;
    };
    static constexpr NumberColumn<DeviceRow> kNumbers[] = {
        {"current_id", 0, &DeviceRow::Device_Id},
        {"current_csid", 3, nullptr},
        {"current_partitionid", 4, &DeviceRow::zone_id},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        DeviceRow d;
        if (!read_numbers<DeviceRow>(kPlantHead, rows, row, kNumbers, d)) continue;
        const auto zone = std::find_if(zones.begin(), zones.end(),
                                       [&](const t_saizone& z) { return z.Zone_Id == d.zone_id; });
        if (zone == zones.end()) continue;
        const std::string name = rows.value(row, 1);
        const std::string address = rows.value(row, 2);
        if (zone->DeviceCount >= static_cast<int32_t>(kSaiZoneDevices)) {
            error("%s Device list for zone %d is full, device '%s' with address '%s' cannot be stored!", kPlantHead,
                  zone->Zone_Number, name.c_str(), address.c_str());
            continue;
        }
        t_saidevice& slot = zone->Devices[static_cast<size_t>(zone->DeviceCount++)];
        slot.IsValid = 1;
        slot.Device_Id = d.Device_Id;
        slot.Device_Address = address;
        slot.Device_Name = name;
    }
}

// ---- Group addresses --------------------------------------------------------------------------

constexpr const char* kGroupHead = "SAIutil->retrieve_sai_groupaddresses";

// The fields of `group` in SHIFT_IN_PAYLOAD order; false when the query failed.
bool load_fields(const SaiPlantSource& source, t_saigroupaddress& group) {
    group.FieldCount = 0;
    group.Fields.clear();
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT DF.FIELD_NAME, DF.SHIFT_IN_PAYLOAD, DF.BITS_IN_PAYLOAD FROM 'HVRAD_SOLVO_DPTS_FIELDS_VIEW' AS DF "
               "WHERE DPT_NAME=" + sql_text_literal(group.Dpt) + ";",
               3, rows),
        rows, reader_lines(kGroupHead, "SAI groupaddresses", "SAIGroupAddresses", "groupaddresses"));
    if (outcome == SelectOutcome::QueryFailed) return false;
    if (outcome != SelectOutcome::Rows) return true;
    static constexpr NumberColumn<t_saidptfield> kNumbers[] = {
        {"current_shift", 1, &t_saidptfield::Offset},
        {"current_bitlen", 2, &t_saidptfield::BitLength},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        t_saidptfield f;
        if (!read_numbers<t_saidptfield>(kGroupHead, rows, row, kNumbers, f)) continue;
        f.Dpt = group.Dpt;
        f.DptFieldName = rows.value(row, 0);
        f.IsValid = 1;
        group.Fields.push_back(std::move(f));
    }
    // The field view is a UNION and keeps no order; the encoder places the
    // fields in list order, so the list follows the bit positions.
    std::stable_sort(group.Fields.begin(), group.Fields.end(),
                     [](const t_saidptfield& a, const t_saidptfield& b) { return a.Offset < b.Offset; });
    group.FieldCount = static_cast<int32_t>(group.Fields.size());
    return true;
}

// ---- Single values ----------------------------------------------------------------------------

// The reply of a statement that must give exactly one data row.
enum class OneRow { Failed, None, One, Many, SplitFailed };

OneRow one_row(const std::string& query, int columns, queryrows& rows, const SelectLines& lines) {
    switch (logged_select(select_rows(query, columns, rows), rows, lines, DataRow::Needed)) {
        case SelectOutcome::QueryFailed: return OneRow::Failed;
        case SelectOutcome::NoRows: return OneRow::None;
        case SelectOutcome::SplitFailed: return OneRow::SplitFailed;
        case SelectOutcome::Rows: break;
    }
    return rows.nrows == 2 ? OneRow::One : OneRow::Many;
}

int32_t address_of_first_row(const std::string& query, const char* head, const SelectLines& lines) {
    queryrows rows;
    if (logged_select(select_rows(query, 1, rows), rows, lines, DataRow::Needed) != SelectOutcome::Rows) return -1;
    const std::string text = rows.value(1, 0);
    const int32_t address = convert_hexnumstringtosolvophysicaladdress(text.c_str());
    if (address < 0) {
        error("%s convertion failed for current_address '%s', this object will not work!", head, text.c_str());
        return -1;
    }
    return address;
}

}  // namespace

// ---- Section --------------------------------------------------------------------------------

void parse_sai_table(const std::string& tablename, std::vector<t_saigateway>& saigateways, int& numsaigateways,
                     int process_id) {
    // The gateway has room for one section: the first is served, the others
    // named in the loader's warning.
    const gwskel::SectionQuery query{"SAI", "parse_sai_table", 1, process_id};
    numsaigateways = gwskel::load_sections(query, tablename, saigateways);
    if (numsaigateways == 0) numsaigateways = -1;
}

void saigatewaylist_free(std::vector<t_saigateway>& saigateways) {
    for (t_saigateway& g : saigateways) {
        g.Name.clear();
        g.Description.clear();
        for (auto& p : g.Properties) p = {};
        g.PropertiesNum = 0;
        g.Section_Id = -1;
    }
}

const char* get_saiproperty_byname(const char* key, const t_saigateway& gateway) {
    if (gateway.Section_Id < 0 || key == nullptr) return nullptr;
    return gwskel::property_byname(gateway, key);
}

// ---- Plant ------------------------------------------------------------------------------------

void sai_load_plant(const SaiPlantSource& source, const std::string& partializations_table,
                    const std::string& zones_table, const std::string& devices_table,
                    std::vector<t_saipartialization>& partializations, int* partializations_num,
                    std::vector<t_saizone>& zones, int* zones_num) {
    if (partializations_num == nullptr || zones_num == nullptr) {
        error("%s error: partializations_num or zones_num parameter is NULL", kPlantHead);
        return;
    }
    *partializations_num = 0;
    *zones_num = 0;
    partializations.clear();
    zones.clear();
    if (partializations_table.empty() || zones_table.empty() || devices_table.empty()) {
        error("%s error: some table name parameter is empty", kPlantHead);
        return;
    }
    if (!load_partializations(source, partializations_table, partializations, *partializations_num)) return;
    if (!load_zones(source, zones_table, partializations, zones, *zones_num)) return;
    load_devices(source, devices_table, zones);
}

void retrieve_sai_plantconfiguration(const std::string& partializations_table, const std::string& zones_table,
                                     const std::string& devices_table,
                                     std::vector<t_saipartialization>& partializations, int* partializations_num,
                                     std::vector<t_saizone>& zones, int* zones_num) {
    sai_load_plant(select_rows, partializations_table, zones_table, devices_table, partializations,
                   partializations_num, zones, zones_num);
}

void free_sai_plantconfiguration(std::vector<t_saipartialization>& partializations, int& partializations_num,
                                 std::vector<t_saizone>& zones, int& zones_num) {
    partializations = {};
    zones = {};
    partializations_num = -1;
    zones_num = -1;
}

void sai_load_groupaddresses(const SaiPlantSource& source, const std::string& table,
                             std::vector<t_saigroupaddress>& groupaddresses, int* groupaddresses_num) {
    if (groupaddresses_num == nullptr) {
        error("%s error: groupaddresses_num parameter is NULL", kGroupHead);
        return;
    }
    *groupaddresses_num = 0;
    groupaddresses.clear();
    if (table.empty()) {
        error("%s error: table name parameter is empty", kGroupHead);
        return;
    }
    queryrows rows;
    const SelectOutcome outcome = logged_select(
        source("SELECT GA.ID, GA.ADDRESS, GA.DPT, GA.BITLEN, GA.COMMUNICATIONSECTION_ID FROM " + sql_identifier(table) +
                   " GA;",
               5, rows),
        rows, reader_lines(kGroupHead, "SAI groupaddresses", "SAIGroupAddresses", "groupaddresses"));
    if (outcome != SelectOutcome::Rows) return;
    static constexpr NumberColumn<t_saigroupaddress> kId[] = {{"current_id", 0, &t_saigroupaddress::GroupAddress_Id}};
    static constexpr NumberColumn<t_saigroupaddress> kRest[] = {
        {"current_bitlen", 3, &t_saigroupaddress::BitLen},
        {"current_csid", 4, nullptr},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        t_saigroupaddress g;
        if (!read_numbers<t_saigroupaddress>(kGroupHead, rows, row, kId, g)) continue;
        const std::string address = rows.value(row, 1);
        g.Address = convert_hexnumstringtosolvogroupaddress(address.c_str());
        if (g.Address < 0) {
            error("%s convertion failed for current_address '%s', this object will not work!", kGroupHead,
                  address.c_str());
            continue;
        }
        if (!read_numbers<t_saigroupaddress>(kGroupHead, rows, row, kRest, g)) continue;
        g.Dpt = rows.value(row, 2);
        g.IsValid = 1;
        groupaddresses.push_back(std::move(g));
        ++*groupaddresses_num;
    }
    for (t_saigroupaddress& g : groupaddresses)
        if (!load_fields(source, g)) break;
}

void retrieve_sai_groupaddressesconfiguration(const std::string& table, std::vector<t_saigroupaddress>& groupaddresses,
                                              int* groupaddresses_num) {
    sai_load_groupaddresses(select_rows, table, groupaddresses, groupaddresses_num);
}

void free_sai_groupaddressesconfiguration(std::vector<t_saigroupaddress>& groupaddresses, int& groupaddresses_num) {
    groupaddresses = {};
    groupaddresses_num = -1;
}

void retrieve_sai_emailnotificationsconfiguration(const std::string& table,
                                                  std::vector<t_saiemailnotification>& emailnotifications,
                                                  int* emailnotifications_num) {
    constexpr const char* head = "SAIutil->retrieve_sai_emailnotifications";
    if (emailnotifications_num == nullptr) {
        error("%s error: emailnotifications_num parameter is NULL", head);
        return;
    }
    *emailnotifications_num = 0;
    emailnotifications.clear();
    if (table.empty()) {
        error("%s error: table name parameter is empty", head);
        return;
    }
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        "SELECT EN.ID, EN.RECIPIENT, EN.SUBJECT, EN.BODY, EN.CATEGORY FROM " + sql_identifier(table) + " EN;", 5, rows,
        reader_lines(head, "SAI emailnotifications", "SAIEmailNotifications", "emailnotifications"));
    if (outcome != SelectOutcome::Rows) return;
    static constexpr NumberColumn<t_saiemailnotification> kNumbers[] = {
        {"current_id", 0, &t_saiemailnotification::Notify_Id},
        {"current_category", 4, &t_saiemailnotification::Category},
    };
    for (int row = 1; row < rows.nrows; ++row) {
        t_saiemailnotification n;
        if (!read_numbers<t_saiemailnotification>(head, rows, row, kNumbers, n)) continue;
        n.Recipients = rows.value(row, 1);
        n.Subject = rows.value(row, 2);
        n.Body = rows.value(row, 3);
        n.IsValid = 1;
        emailnotifications.push_back(std::move(n));
        ++*emailnotifications_num;
    }
}

void free_sai_emailnotificationsconfiguration(std::vector<t_saiemailnotification>& emailnotifications,
                                              int& emailnotifications_num) {
    emailnotifications = {};
    emailnotifications_num = -1;
}

void retrieve_sai_valueconversionsconfiguration(const std::string& table, int32_t& count,
                                                std::vector<folelement>& labels) {
    solvo_load_labels(kSaiLabels, select_rows, table, count, labels);
}

int32_t retrieve_sai_webserveraddress() {
    constexpr const char* head = "SAIutil->retrieve_sai_webserveraddress";
    return address_of_first_row(
        "SELECT C.MSP FROM 'HVRAD_OBJECT' C WHERE C.TYPE='SOLVODEV' AND C.NAME='CUSTOM_WEBSERVER';", head,
        {error_line("%s error: make_DBManager_local_query failed for SAI webserver's device", head),
         warning_line("No Halvora - Object found as SAI webserver's device"),
         error_line("%s error: dbmanager_parse_query_rows failed for  webserver's device", head)});
}

int32_t retrieve_sai_configuratoraddress() {
    constexpr const char* head = "SAIutil->retrieve_sai_configuratoraddress";
    return address_of_first_row("SELECT C.MSP FROM 'HVRAD_OBJECT' C WHERE C.TYPE='SOLVOCONF';", head,
                                {error_line("%s error: make_DBManager_local_query failed for SAI configurators", head),
                                 warning_line("No Halvora - Object found as Configurator"),
                                 error_line("%s error: dbmanager_parse_query_rows failed for configurators", head)});
}

std::optional<std::string> retrieve_groupaddressfordpt(std::span<const t_saigroupaddress> groupaddresses, int count,
                                                       const char* dpt) {
    if (groupaddresses.empty() || count < 1) {
        error("SAIutil->retrieve_groupaddressfordpt error: parameters for groupaddresses list are empty");
        return std::nullopt;
    }
    if (dpt == nullptr || dpt[0] == '\0') {
        error("SAIutil->retrieve_groupaddressfordpt error: parameter for dpt is empty");
        return std::nullopt;
    }
    const size_t n = std::min(groupaddresses.size(), static_cast<size_t>(count));
    for (const t_saigroupaddress& g : groupaddresses.first(n)) {
        if (!lineproto::equals_nocase(g.Dpt, dpt) || g.Address < 0) continue;
        return convert_solvogroupaddresstohexstring(static_cast<uint16_t>(g.Address), "3-Level");
    }
    return std::nullopt;
}

// ---- Single values ----------------------------------------------------------------------------

int sai_read_emailnotification_body(t_saiemailnotification* notification) {
    constexpr const char* head = "SAIutil->sai_read_emailnotification_body";
    if (notification == nullptr) {
        error("%s error: parameter is NULL", head);
        return -1;
    }
    queryrows rows;
    const OneRow got = one_row("SELECT N.BODY FROM " + sql_identifier(ghvra_saiemailnotifications_table_name) +
                                   " N WHERE N.ID=" + std::to_string(notification->Notify_Id) + ";",
                               1, rows, reader_lines(head, "SAI emailnotifications", "SAIEmailNotifications",
                                                     "emailnotifications"));
    switch (got) {
        case OneRow::Failed: return -1;
        case OneRow::One: notification->Body = rows.value(1, 0); break;
        case OneRow::Many: error("%s error: too many rows for ID '%d'", head, notification->Notify_Id); break;
        case OneRow::None:
        case OneRow::SplitFailed: break;
    }
    return 0;
}

int sai_read_emailnotification_enableflag(const t_saiemailnotification* notification) {
    constexpr const char* head = "SAIutil->sai_read_emailnotification_enableflag";
    if (notification == nullptr) {
        error("%s error: parameter is NULL", head);
        return 0;
    }
    queryrows rows;
    const OneRow got = one_row("SELECT N.ENABLE_FLAG FROM 'HVRAD_OBJECT' N WHERE N.ID=" +
                                   std::to_string(notification->Notify_Id) + ";",
                               1, rows, reader_lines(head, "SAI emailnotifications", "SAIEmailNotifications",
                                                     "emailnotifications"));
    if (got == OneRow::Many) error("%s error: too many rows for ID '%d'", head, notification->Notify_Id);
    if (got != OneRow::One) return 0;
    const std::string text = rows.value(1, 0);
    int32_t flag = 0;
    if (read_number(text, flag) != 0) {
        error("%s error: invalid numeric argument for notification id '%d' enable_flag '%s'", head,
              notification->Notify_Id, text.c_str());
        return 0;
    }
    return flag;
}

int sai_read_enableprogrammingflag() {
    constexpr const char* head = "SAIutil->sai_read_enableprogrammingflag";
    queryrows rows;
    const OneRow got = one_row(std::string("SELECT F.VALUE FROM ") + sql_identifier(kSaiSettingsTable) +
                                   " F WHERE F.NAME=" + sql_text_literal(kSaiEnableProgrammingKey) + ";",
                               1, rows,
                               reader_lines(head, "SAI enable programming flag", "SAI Enable programming flag",
                                            "SAI enable programming flag"));
    if (got == OneRow::Many) error("%s error: too many rows for name '%s'", head, kSaiEnableProgrammingKey);
    if (got != OneRow::One) return kSaiEnableProgrammingError;
    const std::string text = rows.value(1, 0);
    int32_t flag = 0;
    if (read_number(text, flag) != 0) {
        error("%s error: variable '%s' value '%s' is not numeric", head, kSaiEnableProgrammingKey, text.c_str());
        return kSaiEnableProgrammingError;
    }
    return flag;
}

void sai_write_enableprogrammingflag(int value) {
    // Answered, not posted: the flag must hold before the gateway answers the
    // configurator's next frame, so the non-query FIFO (fire and forget) will
    // not do. The manager's query socket runs only statements that read, so
    // the write goes as a coded statement request, which the manager runs
    // before it answers.
    const std::string statement = std::string("UPDATE ") + sql_identifier(kSaiSettingsTable) + " SET VALUE='" +
                                  std::to_string(value) + "' WHERE NAME=" + sql_text_literal(kSaiEnableProgrammingKey) +
                                  ";";
    std::string length_line, status, payload_length, payload;
    if (dbmanager_socket_request(ghvra_database_internet_port, "DML-SQL", "UPDATE", std::to_string(statement.size()),
                                 statement, length_line, status, payload_length, payload) != 0) {
        error("SAIutil->sai_write_enableprogrammingflag error: make_DBManager_local_query failed for SAI enable "
              "programming flag");
        return;
    }
    if (!lineproto::starts_with_nocase(payload, "Response: DBMG-000"))
        warning("No Halvora - Object found as SAI Enable programming flag");
}

int sai_read_saidevicenamebyphysicaladdress(uint16_t address, std::string* name) {
    constexpr const char* head = "SAIutil->sai_read_saidevicenamebyphysicaladdress";
    if (name == nullptr) {
        error("%s error: parameter is NULL", head);
        return -1;
    }
    char hex[8];
    snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(address));
    const std::string query = "SELECT D.NAME FROM " + sql_identifier(ghvra_saidevices_table_name) +
                              " D WHERE D.DEVICE_ADDRESS='" + hex + "';";
    info("%s: query '%s'", head, query.c_str());
    queryrows rows;
    switch (one_row(query, 1, rows, reader_lines(head, "SAI devices", "SAI devices", "sai devices"))) {
        case OneRow::Failed: return -1;
        case OneRow::One: *name = rows.value(1, 0).substr(0, kSaiDeviceNameMax); break;
        case OneRow::Many: error("%s error: too many rows for address '%04X'", head, static_cast<unsigned>(address)); break;
        case OneRow::None:
        case OneRow::SplitFailed: break;
    }
    return 0;
}
