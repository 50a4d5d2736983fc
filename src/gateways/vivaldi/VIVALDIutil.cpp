// The Vivaldi tables (see VIVALDIutil.h).
#include "VIVALDIutil.h"

#include "db_select.h"
#include "logging.h"
#include "whole_number.h"

namespace {

const gwskel::SectionQuery kSections{"VIVALDI", "parse_vivaldi_table", kVivaldiSections, std::nullopt};

}  // namespace

void parse_vivaldi_table(const std::string& tablename, std::vector<t_vivaldigateway>& vivaldigateways,
                         int& numvivaldigateways) {
    numvivaldigateways = gwskel::load_sections(kSections, tablename, vivaldigateways);
}

const char* get_vivaldiproperty_byname(const char* name, const t_vivaldigateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

void vivaldizonestaticinit(t_vivaldizone& zone) { zone = t_vivaldizone{}; }

void retrive_vivaldi_zones(int section_id, std::vector<t_vivaldizone>& table, int& count) {
    constexpr const char* kZonesHead = "VIVALDIutil->retrive_vivaldi_zones";
    const std::string query = "SELECT Z.ID, Z.CENTRALID, Z.RCID FROM HVRA_VIVALDIGATEWAY_VIVALDIZONES Z WHERE "
                              "Z.COMMUNICATIONSECTION_ID = " +
                              std::to_string(section_id) + ";";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 3, rows,
        {error_line("%s error: make_DBManager_local_query failed retriving vivaldi zones", kZonesHead), {},
         error_line("%s error: dbmanager_parse_query_rows failed", kZonesHead)},
        DataRow::Needed);
    if (outcome == SelectOutcome::QueryFailed) return;
    if (outcome != SelectOutcome::Rows) {
        count = -1;
        return;
    }
    static constexpr struct {
        const char* name;
        bool positive;
    } kCells[3] = {{"Id", true}, {"Central Number", false}, {"Zone Number", false}};
    count = 0;
    table.clear();
    for (int r = 1; r < rows.nrows && table.size() < kVivaldiZones; ++r) {
        int32_t values[3] = {};
        bool ok = true;
        for (int c = 0; c < 3 && ok; ++c) {
            const std::string text = rows.value(r, c);
            if (text.empty()) {
                error("%s error: Invalid field '%s' value 'null'", kZonesHead, kCells[c].name);
                ok = false;
                break;
            }
            const NumberRead n = whole_number(text, NumberRule::Strtol32);
            if (!n || (kCells[c].positive && n.value < 0)) {
                error("%s error: cannot convert field '%s' value '%s' into numeric value", kZonesHead, kCells[c].name,
                      text.c_str());
                ok = false;
                break;
            }
            values[c] = static_cast<int32_t>(n.value);
        }
        if (!ok) continue;
        t_vivaldizone& zone = table.emplace_back();
        zone.Zone_Id = values[0];
        zone.Central_Id = values[1];
        zone.Zone_Number = values[2];
        ++count;
    }
}

int buildvivaldidatagram(std::string_view text, size_t& length, vivaldi::Frame& frame) {
    const vivaldi::Built built = vivaldi::build(text);
    const std::string whole(text);
    if (!built.ok) {
        if (built.field.empty())
            error("VIVALDIutils->buildvivaldidatagram error: unsupported command type %d in payload '%s'", built.command,
                  whole.c_str());
        else
            error("VIVALDIutils->buildvivaldidatagram error: invalid numeric argument for %.*s '%s' in payload '%s'",
                  static_cast<int>(built.field.size()), built.field.data(), built.piece.c_str(), whole.c_str());
        return -1;
    }
    frame = built.frame;
    length = built.length;
    return 0;
}
