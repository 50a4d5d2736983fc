// The mapping table, one row per TYPE (and condition), in matching order.
// Codes 10, 260, 261, 331, 332 and 600 have no action anywhere: they answer
// like every code the action table does not name.
#include "runonelement_mapping.h"

#include "line_protocol.h"

namespace {

using F = RoeField;
constexpr RoeMatch X = RoeMatch::Exact;

constexpr RoeMappingRow kMapping[] = {
    {"EIBGROUP", F::None, "", {{{"SETVALUE", 2}, {"GETVALUE", 4}}}},
    {"EIBOBJECT", F::None, "", {{{"SETVALUE", 3}, {"GETVALUE", 5}}}},
    {"EVENT", F::None, "", {{{"RAISE", 10}}}},
    {"LOGIC", F::None, "", {{{"EVALUATE", 30}}}},
    {"CONDITION", F::None, "", {{{"CALCULATE", 40}}}},
    {"SCENARIO", F::None, "", {{{"EXECUTE", 20}, {"STOPEXECUTION", 21}}}},
    {"MARTIN", F::None, "", {{{"LOAD", 50}}}},
    {"SYSCMD", F::None, "", {{{"RUN", 60}}}},
    {"CLIENTBROWSER", F::None, "", {{{"REDIRECT", 70}, {"VOIPCALL", 72}}}},
    {"CLOCK", F::None, "", {{{"SETVALUE", 80}}}},
    {"NOTIFY_VIDEO", F::None, "", {{{"INSERT", 90}}}},
    {"NOTIFY_EMAIL", F::None, "", {{{"SENDMAIL", 100}}}},
    {"TIMESET", F::None, "", {{{"SETVALUE", 110}}}},
    {"REMOTABLEINTERFACE", F::None, "", {{{"SETVALUE", 120}, {"CHANGEVALUE", 130}}}},
    {"ABB_MACREADER", F::None, "", {{{"SETVALUE", 140}}}},
    {"INTEGRATOR", F::None, "", {{{"INTEGRATE", 150}, {"RESET", 160}}}},
    {"ADDER", F::None, "", {{{"ADD", 170}, {"RESET", 180}}}},
    {"SMARTPHONE", F::None, "", {{{"COMMAND", 200}}}},
    {"NOTIFY_SMS", F::None, "", {{{"SENDSMS", 190}}}},
    {"IRCOMMAND", F::None, "", {{{"SENDIR", 210}}}},
    {"ECHOBUS_CHANNEL", F::None, "", {{{"SETVALUE", 220}}}},
    {"ECHOBUS_MODULE", F::None, "", {{{"GETVALUE", 230}}}},
    {"ECHOBUS_ZONE", F::None, "", {{{"SETVALUE", 240}}}},
    {"VIRTUALOBJECT", F::None, "", {{{"SETVALUE", 250}, {"UPDATEDBONLY", 251}}}},
    {"TECNOALARM_TP256", F::None, "", {{{"GETTIME", 260}, {"SETTIME", 261}}}},
    {"TECNOALARM_ZONE", F::None, "", {{{"ACTIVATE", 270}, {"EXCLUDE", 271}}}},
    {"TECNOALARM_PROGRAM", F::None, "", {{{"ARM", 280}, {"RELEASE", 281}}}},
    {"VIVALDI_ONOFF", F::None, "", {{{"SETVALUE", 290}}}},
    {"VIVALDI_VOLUME", F::None, "", {{{"SETVALUE", 300}, {"INCREASE", 301}, {"DECREASE", 302}}}},
    {"VIVALDI_HIGH", F::None, "", {{{"SETVALUE", 310}, {"INCREASE", 311}, {"DECREASE", 312}}}},
    {"VIVALDI_LOW", F::None, "", {{{"SETVALUE", 320}, {"INCREASE", 321}, {"DECREASE", 322}}}},
    {"VIVALDI_CHANNEL", F::None, "", {{{"SETVALUE", 330}, {"NEXT", 3301}, {"PREV", 3302}}}},
    {"VIVALDI_CD", F::None, "", {{{"SETVALUE", 331}, {"NEXT", 3303}, {"PREV", 3304}}}},
    {"VIVALDI_TRACK", F::None, "", {{{"SETVALUE", 332}, {"NEXT", 3305}, {"PREV", 3306}}}},
    {"VIVALDI_TUNER", F::None, "", {{{"SETVALUE", 333}, {"INCREASE", 334}, {"DECREASE", 335}}}},
    {"VIVALDI_SCENE", F::None, "", {{{"PLAY", 337}}}},
    {"VIVALDI_IRCODE", F::None, "", {{{"RECORD", 338}, {"PLAY", 339}}}},
    {"BENTEL_ZONE", F::None, "", {{{"ACTIVATE", 340}, {"EXCLUDE", 341}}}},
    {"BENTEL_AREA", F::None, "", {{{"ARM", 350}, {"RELEASE", 351}}}},
    {"BENTEL_OUTPUT", F::None, "", {{{"SETVALUE", 352}}}},
    {"IBS_CHANNEL", F::None, "", {{{"SETVALUE", 500}}}},
    {"ABB_MACDEVICE", F::None, "",
     {{{"CHECKFIRMWAREVERSION", 400},
       {"PROGRAMPARAMETERS", 402},
       {"PROGRAMPLANTCODE", 403},
       {"INSERTTAGTOMAC", 404},
       {"DELETETAGTOMAC", 405},
       {"CLEARTAGLISTTOMAC", 406},
       {"BLANK", 407}}}},
    {"ABB_TAGDEVICE", F::None, "", {{{"PROGRAMPARAMETERS", 450}, {"BLANK", 451}}}},
    {"ACCESS_ENVIRONMENT", F::None, "", {{{"SETVALUE", 460}}}},
    {"TUTONDO_ONOFF", F::None, "", {{{"SETVALUE", 510}}}},
    {"TUTONDO_STANDBY", F::None, "", {{{"SETVALUE", 520}}}},
    {"TUTONDO_MUTE", F::None, "", {{{"SETVALUE", 530}}}},
    {"TUTONDO_SLEEP", F::None, "", {{{"SETVALUE", 540}}}},
    {"TUTONDO_VOLUME", F::None, "", {{{"SETVALUE", 550}, {"INCREASE", 551}, {"DECREASE", 552}}}},
    {"TUTONDO_HIGH", F::None, "", {{{"SETVALUE", 560}, {"INCREASE", 561}, {"DECREASE", 562}}}},
    {"TUTONDO_LOW", F::None, "", {{{"SETVALUE", 570}, {"INCREASE", 571}, {"DECREASE", 572}}}},
    {"TUTONDO_BALANCE", F::None, "", {{{"SETVALUE", 580}, {"INCREASE", 581}, {"DECREASE", 582}}}},
    {"TUTONDO_PROGRAM", F::None, "", {{{"SETVALUE", 590}, {"NEXT", 591}, {"PREV", 592}}}},
    {"TUTONDO_LOUD", F::None, "", {{{"SETVALUE", 595}}}},
    {"TUTONDO_IRCOMMAND", F::None, "", {{{"PLAY", 596}}}},
    {"TUTONDO_SOURCE", F::None, "", {{{"SETVALUE", 583}}}},
    {"TECHNOLIFEsec_PARTITION_CHILD", F::Msp, "TECHNOLIFEsec_PARTITION_P1", {{{"SETVALUE", 597}}}},
    {"TECHNOLIFEsec_PARTITION_CHILD", F::Msp, "TECHNOLIFEsec_PARTITION_P2", {{{"SETVALUE", 598}}}},
    {"TECHNOLIFEsec_PARTITION_CHILD", F::Msp, "TECHNOLIFEsec_PARTITION_TOT", {{{"SETVALUE", 599}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_ARMED", {{{"SETVALUE", 600}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_STAYMODE", {{{"SETVALUE", 601}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_AWAYMODE", {{{"SETVALUE", 602}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_NIGHTMODE", {{{"SETVALUE", 603}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_FIREPANIC", {{{"SETVALUE", 604}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_MEDICALPANIC", {{{"SETVALUE", 605}}}},
    {"HESANX_AREA_CHILD", F::Msp, "HESANX_AREA_POLICEPANIC", {{{"SETVALUE", 606}}}},
    {"HESANX_ZONE_CHILD", F::Msp, "HESANX_ZONE_BYPASSED", {{{"SETVALUE", 607}}}},
    {"TECHNOLIFEdom_CHANNEL", F::None, "",
     {{{"SETVALUE", 610, X}, {"SETVALUE_NORMAL", 617, X}, {"SETVALUE_FORCED", 618, X}, {"ONOFF", 616, X}}}},
    {"TECHNOLIFEdom_PROPERTY", F::None, "", {{{"SETVALUE", 611}, {"GETVALUE", 612}}}},
    {"TECHNOLIFEdom_ZONE", F::None, "",
     {{{"SETVALUE", 613, X}, {"SETVALUE_NORMAL", 619, X}, {"SETVALUE_FORCED", 620, X}}}},
    {"TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE", F::None, "", {{{"SETVALUE", 621}}}},
    {"TECHNOLIFEdom_CUSTOMOBJECT_SEASON", F::None, "", {{{"SETVALUE", 622}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_REGULARARM", {{{"SETVALUE", 700}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_FORCEARM", {{{"SETVALUE", 701}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_STAYARM", {{{"SETVALUE", 702}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_INSTANTARM", {{{"SETVALUE", 703}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_SMOKERESET", {{{"SETVALUE", 707}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_FIREPANIC", {{{"SETVALUE", 704}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_MEDICALPANIC", {{{"SETVALUE", 705}}}},
    {"HESAEVO_AREA_CHILD", F::Msp, "HESAEVO_AREA_EMERGENCYPANIC", {{{"SETVALUE", 706}}}},
    {"HESAEVO_UTILITYKEY", F::None, "", {{{"SETVALUE", 708}}}},
    {"SOLVOOBJ", F::None, "",
     {{{"SETVALUE", 800}, {"GETVALUE", 810}, {"PROPREAD", 811}, {"RESETMEMORYFLAG", 812}}}},
    {"SOLVOIDX", F::None, "", {{{"SETVALUE", 1000}, {"GETVALUE", 1001}}}},
    {"SOLVOEVS", F::None, "", {{{"SETVALUE", 900}, {"GETVALUE", 910}}}},
    {"SOLVOEVT", F::None, "", {{{"GETVALUE", 915}}}},
    {"SOLVOEVF", F::None, "", {{{"SETVALUE", 916}}}},
    {"SOLVOTVAL", F::None, "", {{{"SETVALUE", 920}, {"GETVALUE", 930}}}},
    {"TRIGGER_OBJECT", F::None, "", {{{"SETVALUE", 1100}}}},
    {"COMBINATORIALMATHOBJECT", F::None, "", {{{"EVALUATE", 1200}, {"RESET", 1201}}}},
    {"CSCMD", F::None, "", {{{"RUN", 1300}, {"QUIT", 1301}}}},
    {"EIBDEVICE", F::None, "", {{{"SETVALUE", 8}}}},
    {"PBXELEMENT", F::None, "", {{{"SETVALUE", 1400}, {"VOIPCALL", 1401}}}},
    {"USER", F::None, "", {{{"REDIRECT", 1450}, {"VOIPCALL", 1451}}}},
    {"EDP_AREA", F::None, "", {{{"FULLSET", 1500}, {"PARTA", 1501}, {"PARTB", 1502}, {"UNSET", 1503}}}},
    {"EDP_ZONE", F::None, "", {{{"INHIBIT", 1504}, {"DISINHIBIT", 1505}}}},
    {"SECURFORCE_PARTITION_CHILD", F::Msp, "SECURFORCE_PARTITION_P1", {{{"SETVALUE", 1600}}}},
    {"SECURFORCE_PARTITION_CHILD", F::Msp, "SECURFORCE_PARTITION_P2", {{{"SETVALUE", 1601}}}},
    {"SECURFORCE_PARTITION_CHILD", F::Msp, "SECURFORCE_PARTITION_TOT", {{{"SETVALUE", 1602}}}},
    {"PESS_AREA_CHILD", F::Values_Type, "PESS_AREA_STATUS", {{{"SETVALUE", 1700}}}},
    {"PESS_FUNCTION_CHILD", F::Values_Type, "PESS_FUNCTION_STATUS", {{{"SETVALUE", 1701}}}},
    {"PESS_OUTPUT", F::None, "", {{{"SETVALUE", 1702}}}},
    {"PESS_AREA_CHILD", F::Values_Type, "PESS_AREA_LOCK", {{{"SETVALUE", 1703}}}},
    {"PESS_FUNCTION_CHILD", F::Values_Type, "PESS_FUNCTION_LOCK", {{{"SETVALUE", 1704}}}},
    {"PESS_H24ALARM_CHILD", F::Values_Type, "PESS_H24ALARM_ENABLE", {{{"SETVALUE", 1705}}}},
    {"PESS_INPUT_CHILD", F::Values_Type, "PESS_INPUT_ENABLE", {{{"SETVALUE", 1706}}}},
    {"PESS_PANELFLAG", F::None, "", {{{"SETVALUE", 1707}}}},
};

bool row_matches(const RoeMappingRow& row, std::string_view type, std::string_view msp, std::string_view values_type) {
    if (!lineproto::equals_nocase(type, row.type)) return false;
    switch (row.field) {
        case RoeField::None: return true;
        case RoeField::Msp: return lineproto::equals_nocase(msp, row.field_value);
        case RoeField::Values_Type: return lineproto::equals_nocase(values_type, row.field_value);
    }
    return false;
}

bool keyword_matches(const RoeKeyword& k, std::string_view operation) {
    return k.match == RoeMatch::Exact ? lineproto::equals_nocase(operation, k.keyword)
                                      : lineproto::starts_with_nocase(operation, k.keyword);
}

}  // namespace

std::span<const RoeMappingRow> roe_mapping_table() { return kMapping; }

int roe_map_operation(std::string_view type, std::string_view msp, std::string_view values_type,
                      std::string_view operation) {
    for (const auto& row : kMapping) {
        if (!row_matches(row, type, msp, values_type)) continue;
        for (const auto& k : row.keywords) {
            if (k.keyword.empty()) break;
            if (keyword_matches(k, operation)) return k.code;
        }
        return ROE_CODE_UNKNOWN_OPERATION;
    }
    return ROE_CODE_UNKNOWN_TYPE;
}
