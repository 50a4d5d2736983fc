// The panel code lookups: one row per lookup, one routine over the rows.
#include "panel_codes.h"

#include <initializer_list>
#include <string_view>

#include "fsmcore_codes.h"
#include "single_cell.h"
#include "logging.h"

namespace {

enum class Shape {
    Parent,      // the panel is a parent of the object, any typology
    TypeOnly,    // the one panel of its TYPE
    AreaParent,  // the panel is the parent of the object's area (HESA)
    Joined,      // the panel is a parent through one of the typologies
};

struct CodeLookup {
    const char* name;
    const char* panel_type;
    Shape shape;
    const char* words;  // "<words>" of the more-than-one line
    std::initializer_list<std::string_view> typologies = {};
    const char* area_typology = "";  // AreaParent: the area's tie to its panel
    const char* column = "MSP";      // Joined: the code's column
    bool keeps_code_on_none = false;
};

std::string in_list(std::initializer_list<std::string_view> typologies) {
    std::string out;
    for (const auto t : typologies) out += (out.empty() ? "'" : ", '") + std::string(t) + "'";
    return out;
}

std::string query_of(const CodeLookup& l, long id) {
    const std::string type(l.panel_type);
    switch (l.shape) {
        case Shape::Parent:
            return "SELECT O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE = '" + type +
                   "' AND O.ID IN ( SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE RO.CHILDOBJ_ID = " +
                   std::to_string(id) + " );";
        case Shape::TypeOnly: return "SELECT O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE = '" + type + "';";
        case Shape::AreaParent:
            return "SELECT O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE = '" + type +
                   "' AND O.ID IN ( SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE "
                   "RO.RELATION_WEB_TIPOLOGY = '" +
                   l.area_typology +
                   "' AND RO.CHILDOBJ_ID = (SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE "
                   "RO.CHILDOBJ_ID = " +
                   std::to_string(id) + " AND RO.RELATION_WEB_TIPOLOGY IN (" + in_list(l.typologies) + ")) );";
        case Shape::Joined: {
            const std::string column(l.column);
            return "SELECT P." + column + " AS " + column +
                   "  FROM HVRAD_OBJECT AS P  JOIN HVRAD_OBJECT_RELATION AS O ON P.ID=O.PARENTOBJ_ID  WHERE P.TYPE "
                   "= '" +
                   type + "'  AND O.CHILDOBJ_ID = '" + std::to_string(id) + "'  AND O.RELATION_WEB_TIPOLOGY IN (" +
                   in_list(l.typologies) + ");";
        }
    }
    return {};
}

int run_lookup(const CodeLookup& l, long id, std::string& code) {
    std::string found;
    // The header is the column's name between quotes, with its separator.
    const size_t header = std::string_view(l.shape == Shape::Joined ? l.column : "MSP").size() + 2;
    const int rc = lookup_single_cell(query_of(l, id), header, found);
    switch (rc) {
        case FSMC_DATABASE_FAILED:
            error("FSMCoreFunctions->%s error: make_DBManager_local_query failed for releted objects of hvrad_object "
                  "id %d searching supervisor code",
                  l.name, static_cast<int>(id));
            return rc;
        case FSMC_NOT_FOUND:
            verbose_info("[hvrad] No supervisor code related to object id %d", static_cast<int>(id));
            if (!l.keeps_code_on_none) code.clear();
            return rc;
        case FSMC_INCONSISTENT_DATA:
            error("FSMCoreFunctions->%s error processing object id %ld: more than one %s", l.name, id, l.words);
            return rc;
        default: code = std::move(found); return FSMC_SUCCESS;
    }
}

constexpr const char* kBentelWords = "bentel central releted to the current bentel object";

}  // namespace

int extract_hvradsupervisorcode(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcode", "TECNOALARM_TP256", Shape::Parent,
                       "tecno alarm central releted to the current tecno alarm object"},
                      object_id, code);
}

int extract_hvradsupervisorcodebentelarea(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodebentelarea", "BENTEL_KYO320", Shape::Parent, kBentelWords},
                      object_id, code);
}

int extract_hvradsupervisorcodebenteloutput(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodebenteloutput", "BENTEL_KYO320", Shape::Parent, kBentelWords},
                      object_id, code);
}

int extract_hvradsupervisorcodebentelzone(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodebentelzone", "BENTEL_KYO320", Shape::TypeOnly, kBentelWords},
                      object_id, code);
}

int extract_hvradsupervisorcodehesanxarea(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodehesanxarea", "HESANX_CENTRAL", Shape::AreaParent,
                       "hesanx central releted to the current hesanx object",
                       {"HESANX_AREASTAYMODE_RELATION", "HESANX_AREAAWAYMODE_RELATION",
                        "HESANX_AREANIGHTMODE_RELATION", "HESANX_AREAFIREPANIC_RELATION",
                        "HESANX_AREAMEDICALPANIC_RELATION", "HESANX_AREAPOLICEPANIC_RELATION"},
                       "HESANX_AREACENTRAL_RELATION"},
                      object_id, code);
}

int extract_hvradsupervisorcodehesaevoarea(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodehesaevoarea", "HESAEVO_CENTRAL", Shape::AreaParent,
                       "hesaevo central releted to the current hesaevo object",
                       {"HESAEVO_AREAREGULARARM_RELATION", "HESAEVO_AREAFORCEARM_RELATION",
                        "HESAEVO_AREASTAYARM_RELATION", "HESAEVO_AREAINSTANTARM_RELATION",
                        "HESAEVO_AREASMOKERESET_RELATION", "HESAEVO_AREAFIREPANIC_RELATION",
                        "HESAEVO_AREAMEDICALPANIC_RELATION", "HESAEVO_AREAEMERGENCYPANIC_RELATION"},
                       "HESAEVO_AREACENTRAL_RELATION"},
                      object_id, code);
}

int extract_hvradsupervisorcodetechnolifesec(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodetechnolifesec", "TECHNOLIFEsec_CENTRAL", Shape::Joined,
                       "technolifesec central releted to the current technolifesec object",
                       {"TECHNOLIFEsec_AREACENTRAL_RELATION"}},
                      object_id, code);
}

int extract_hvradsupervisorcodesecurforce(long object_id, std::string& code) {
    return run_lookup({"extract_hvradsupervisorcodesecurforce", "SECURFORCE_CENTRAL", Shape::Joined,
                       "securforce central releted to the current securforce object",
                       {"SECURFORCE_AREACENTRAL_RELATION"}},
                      object_id, code);
}

int extract_hvradsupervisorcodeedp(long object_id, std::string& code) {
    return run_lookup({.name = "extract_hvradsupervisorcodeedp",
                       .panel_type = "EDP_PANEL",
                       .shape = Shape::Joined,
                       .words = "edp panel releted to the current edp object",
                       .typologies = {"EDP_PANEL_ZONE_RELATION", "EDP_PANEL_AREA_RELATION"},
                       .keeps_code_on_none = true},
                      object_id, code);
}

int extract_hvradsupervisorcodepess(long object_id, std::string& code) {
    return run_lookup({.name = "extract_hvradsupervisorcodepess",
                       .panel_type = "PESS_PANEL",
                       .shape = Shape::Joined,
                       .words = "pess panel releted to the current pess object",
                       .typologies = {"PESS_PANEL_AREA_RELATION", "PESS_PANEL_FUNCTION_RELATION",
                                      "PESS_PANEL_H24ALARM_RELATION", "PESS_PANEL_INPUT_RELATION",
                                      "PESS_PANEL_OUTPUT_RELATION"},
                       .column = "GRANT_HASHCODE"},
                      object_id, code);
}
