// The Vivaldi tables (see VIVALDIutil.h).
#include "VIVALDIutil.h"

#include "db_select.h"
#include "logging.h"
#include "whole_number.h"

namespace {

// Fills the gateway's tables from the database and turns the speaker's hexadecimal text into a
// frame, adding the log lines that the codec leaves to its callers. Sections come through the
// shared gateway skeleton, zones through a query of their own. Results are handed over through
// reference parameters, and the zone loader and the frame reader leave theirs alone when they
// fail, apart from the zone count.
const gwskel::SectionQuery kSections{"VIVALDI", "parse_vivaldi_table", kVivaldiSections, std::nullopt};

}  // namespace

void parse_vivaldi_table(const std::string& tablename, std::vector<t_vivaldigateway>& vivaldigateways,
                         int& numvivaldigateways) {
    numvivaldigateways = gwskel::load_sections(kSections, tablename, vivaldigateways);
}

const char* get_vivaldiproperty_byname(const char* name, const t_vivaldigateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

// Assigning a fresh record brings back the defaults of the struct, and with them a new ring of
// kRingSlots.
void vivaldizonestaticinit(t_vivaldizone& zone) { zone = t_vivaldizone{}; }

void retrive_vivaldi_zones(int section_id, std::vector<t_vivaldizone>& table, int& count) {
    constexpr const char* kZonesHead = "VIVALDIutil->retrive_vivaldi_zones";
    const std::string query = "SELECT Z.ID, Z.CENTRALID, Z.RCID FROM HVRA_VIVALDIGATEWAY_VIVALDIZONES Z WHERE "
                              "Z.COMMUNICATIONSECTION_ID = " +
                              std::to_string(section_id) + ";";
    // The cells follow the order of the SELECT columns, and so do the indices of v below; change
    // the three together.
    static constexpr NumberCell kCells[3] = {{"Id", true}, {"Central Number", false}, {"Zone Number", false}};
    // Rows are gathered apart, so the caller's table stays as it was until the outcome is known.
    std::vector<t_vivaldizone> taken;
    const std::optional<int> rows = select_number_rows(
        query, kZonesHead, kCells, kVivaldiZones,
        {error_line("%s error: make_DBManager_local_query failed retriving vivaldi zones", kZonesHead), {},
         error_line("%s error: dbmanager_parse_query_rows failed", kZonesHead)},
        [&](std::span<const int32_t> v) {
            t_vivaldizone& zone = taken.emplace_back();
            zone.Zone_Id = v[0];
            zone.Central_Id = v[1];
            zone.Zone_Number = v[2];
        });
    if (!rows) return;
    count = *rows;
    // A count of -1 reaches the caller while the table keeps its former zones, so the count has to
    // be checked before the table is used.
    if (count >= 0) table = std::move(taken);
}

int buildvivaldidatagram(std::string_view text, size_t& length, vivaldi::Frame& frame) {
    const vivaldi::Built built = vivaldi::build(text);
    // The view need not end in a null character, which %s requires, so the text is copied.
    const std::string whole(text);
    if (!built.ok) {
        // An empty field name is how build tells an unknown command from a piece that is not
        // hexadecimal.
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
