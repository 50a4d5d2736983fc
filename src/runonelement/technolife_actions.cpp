// The TECHNOLIFEdom domotics actions. Each finds the device, channel and
// property that address its command through the object relations (the first
// row of a lookup decides), and hands the six-field command to the core's
// TECHNOLIFEdom sender, which answers the caller with the gateway's number.
// Nothing is stored here: the device's answer comes back through the bus
// intake.
#include <string>

#include "db_select.h"
#include "fsmcore_codes.h"
#include "gateway_senders.h"
#include "runonelement.h"
#include "sql_quote.h"
#include "logging.h"

namespace {

constexpr const char* kDeviceChannel = "TECHNOLIFEdom_DEVICECHANNEL_RELATION";
constexpr const char* kThermoModeRelation = "TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION";
constexpr const char* kSeasonRelation = "TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION";
constexpr const char* kPropertyRelations[] = {
    "TECHNOLIFEdom_CHANNELPROPERTY_THERMOLIMIT_RELATION", "TECHNOLIFEdom_CHANNELPROPERTY_CURRENTTHERMOLIMIT_RELATION",
    "TECHNOLIFEdom_CHANNELPROPERTY_LOADLIMIT_RELATION", "TECHNOLIFEdom_CHANNELPROPERTY_THERMOMODE_RELATION",
    "TECHNOLIFEdom_CHANNELPROPERTY_FADERGB_RELATION"};

// The first cell of the first row of `query`; false after logging and
// replying 13 (query failed or rows not split) or 16 (no row).
template <typename FailLog, typename NoRowLog>
bool first_cell(const RoeRequest& request, const std::string& query, std::string& cell, FailLog failed,
                NoRowLog no_row) {
    queryrows rows;
    // The lines are the caller's functions here: their texts are made only
    // when written.
    const SelectOutcome found = select_rows_logged(query, 1, rows, {}, DataRow::Needed);
    if (found == SelectOutcome::Rows) {
        cell = rows.value(1, 0);
        return true;
    }
    if (found == SelectOutcome::NoRows)
        no_row();
    else
        failed();
    roe_reply(request, SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_DATABASE_FAILED}.of(found));
    return false;
}

std::string parent_query(const std::string& child, const char* typology) {
    return "SELECT REL.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION REL WHERE REL.CHILDOBJ_ID = " + child +
           " AND RELATION_WEB_TIPOLOGY='" + typology + "';";
}

// The device of a channel (`channel` is the id text); false after replying.
bool device_of(const RoeRequest& request, const std::string& channel, std::string& device,
               const char* no_row_text = nullptr) {
    return first_cell(
        request, parent_query(channel, kDeviceChannel), device,
        [&] {
            error("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
                  "relation typology '%s'",
                  kRoeHead, request.object_id, kDeviceChannel);
        },
        [&] {
            if (no_row_text != nullptr)
                error("%s error processing object id %ld: no %s defined", kRoeHead, request.object_id, no_row_text);
            else
                error("%s error processing object id %ld: no technolifedom device related to the channel", kRoeHead,
                      request.object_id);
        });
}

struct CommandKind {
    int code;
    const char* command_type;
    const char* first_line;
    const char* closing_line;
};
constexpr CommandKind kChannelCommands[] = {
    {610, "SETVALUE", "[hvrad] Setting value to technolifedom channel object '%d'... ",
     "[hvrad] Executed SETVALUE operation on TECHNOLIFEdom CHANNEL Id = '%d'"},
    {616, "TECHNOLIFEdom_DIMMERONOFF", "[hvrad] switching to technolifedom DIMMER channel object '%d'... ",
     "[hvrad] Executed SETVALUE operation on TECHNOLIFEdom CHANNEL Id = '%d'"},
    {617, "TECHNOLIFEdom_NCMD", "[hvrad] Setting value (with normal command) to technolifedom channel object '%d'... ",
     "[hvrad] Executed SETVALUE (normal command) operation on TECHNOLIFEdom CHANNEL Id = '%d'"},
    {618, "TECHNOLIFEdom_FORCE", "[hvrad] Setting value (with forced command) to technolifedom channel object '%d'... ",
     "[hvrad] Executed SETVALUE (forced command) operation on TECHNOLIFEdom CHANNEL Id = '%d'"},
    {613, "TECHNOLIFEdom_ZONE", "[hvrad] Setting value to technolifedom zone object '%d'... ",
     "[hvrad] Executed SETVALUE operation on TECHNOLIFEdom ZONE Id = '%d'"},
    {619, "TECHNOLIFEdom_ZONE_NCMD", "[hvrad] Setting value (with normal command) to technolifedom zone object '%d'... ",
     "[hvrad] Executed SETVALUE (normal command) operation on TECHNOLIFEdom ZONE Id = '%d'"},
    {620, "TECHNOLIFEdom_ZONE_FORCE", "[hvrad] Setting value (with forced command) to technolifedom zone object '%d'... ",
     "[hvrad] Executed SETVALUE (forced command) operation on TECHNOLIFEdom ZONE Id = '%d'"},
};

const CommandKind* command_kind(int code) {
    for (const auto& kind : kChannelCommands)
        if (kind.code == code) return &kind;
    return nullptr;
}

// Leading decimal digits; none counts as 0.
int leading_number(const std::string& text) { return static_cast<int>(strtol(text.c_str(), nullptr, 10)); }

}  // namespace

// Channel and zone commands: 610, 616, 617, 618 (channel) and 613, 619, 620 (zone).
void roe_technolifedom_command(RoeRequest& request) {
    const CommandKind* kind = command_kind(request.code);
    if (kind == nullptr) {
        roe_reply(request, FSMC_NOT_IMPLEMENTED);
        return;
    }
    const int id = static_cast<int>(request.object_id);
    verbose_info(kind->first_line, id);
    const bool zone = request.code == 613 || request.code == 619 || request.code == 620;
    const std::string self = std::to_string(request.object_id);
    std::string device = self;
    if (!zone && !device_of(request, self, device)) return;
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    roe_gateway_command(request, fsm_sendtechnolifedomcommanddatagram,
                        {section, device, zone ? "UNKNOWN" : self, "UNKNOWN", kind->command_type,
                         request.param(ROE_PAYLOAD)});
    verbose_info(kind->closing_line, id);
}

// Property SETVALUE (611) and GETVALUE (612).
void roe_technolifedom_property(RoeRequest& request) {
    const bool get = request.code == 612;
    const int id = static_cast<int>(request.object_id);
    verbose_info(get ? "[hvrad] Getting value of technolifedom property object '%d'... "
                     : "[hvrad] Setting value of technolifedom property object '%d'... ",
                 id);
    std::string in_list;
    for (const char* t : kPropertyRelations) in_list += std::string(in_list.empty() ? "'" : ", '") + t + "'";
    const std::string self = std::to_string(request.object_id);
    std::string channel;
    if (!first_cell(
            request,
            "SELECT REL.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION REL WHERE REL.CHILDOBJ_ID = " + self +
                " AND RELATION_WEB_TIPOLOGY IN (" + in_list + ");",
            channel,
            [&] {
                error("%s error processing object id %ld: make_DBManager_local_query failed retriving information "
                      "about relation typologies %s",
                      kRoeHead, request.object_id, in_list.c_str());
            },
            [&] {
                error("%s error processing object id %ld: no technolifedom channel related to the property", kRoeHead,
                      request.object_id);
            }))
        return;
    std::string device;
    if (!device_of(request, sql_text_literal(channel), device)) return;
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    if (get)
        roe_gateway_command(request, fsm_sendtechnolifedomcommanddatagram,
                            {section, device, channel, self, "TECHNOLIFEdom_PROPERTY_GETVALUE"});
    else
        roe_gateway_command(request, fsm_sendtechnolifedomcommanddatagram,
                            {section, device, channel, self, "TECHNOLIFEdom_PROPERTY_SETVALUE",
                             request.param(ROE_PAYLOAD)});
    verbose_info(get ? "[hvrad] Executed GETVALUE operation on TECHNOLIFEdom PROPERTY Id = '%d'"
                     : "[hvrad] Executed SETVALUE operation on TECHNOLIFEdom PROPERTY Id = '%d'",
                 id);
}

// Thermo mode (621) and season (622): mode + 4 x season on their property.
void roe_technolifedom_custom(RoeRequest& request) {
    const bool season = request.code == 622;
    const std::string payload(request.param(ROE_PAYLOAD));
    const bool allowed = payload == "0" || payload == "1" || (!season && payload == "2");
    if (!allowed) {
        error("%s error processing object id %s: parameter <%s> not allowed, values %s", kRoeHead,
              request.params[ROE_OBJECTID].c_str(), payload.c_str(), season ? "[0,1]" : "[0,1,2]");
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const int id = static_cast<int>(request.object_id);
    verbose_info(season ? "[hvrad] Setting value to technolifedom custom season object '%d'... "
                        : "[hvrad] Setting value to technolifedom custom thermomode object '%d'... ",
                 id);
    const char* own_relation = season ? kSeasonRelation : kThermoModeRelation;
    const char* partner_relation = season ? kThermoModeRelation : kSeasonRelation;
    const char* partner_word = season ? "technolife_customobj_modevaluec" : "technolife_customobj_seasonvaluec";
    const std::string self = std::to_string(request.object_id);
    auto parent_of_type = [&](const char* type) {
        return "SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO, HVRAD_OBJECT O WHERE RO.CHILDOBJ_ID = " + self +
               " AND O.ID = RO.PARENTOBJ_ID AND O.TYPE = '" + type + "' AND RO.RELATION_WEB_TIPOLOGY = '" +
               own_relation + "';";
    };
    auto failed = [&](const char* word) {
        return [&request, word] {
            error("%s error processing object id %ld: make_DBManager_local_query failed retriving information about %s",
                  kRoeHead, request.object_id, word);
        };
    };
    auto missing = [&](const char* word) {
        return [&request, word] {
            error("%s error processing object id %ld: no %s defined", kRoeHead, request.object_id, word);
        };
    };
    std::string channel;
    if (!first_cell(request, parent_of_type("TECHNOLIFEdom_CHANNEL"), channel,
                    failed("technolife_customobj_parentid"), missing("technolife_customobj_parentid")))
        return;
    std::string partner;
    if (!first_cell(request,
                    "SELECT O.CURRENT_VALUE FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION RO WHERE RO.PARENTOBJ_ID = '" +
                        escape_sqlquotes(channel) +
                        "' AND RO.CHILDOBJ_ID = O.ID AND RO.RELATION_WEB_TIPOLOGY = '" + partner_relation + "';",
                    partner, failed(partner_word), missing(partner_word)))
        return;
    const int own = leading_number(payload);
    const int other = leading_number(partner);
    const int value = season ? other + 4 * own : own + 4 * other;
    std::string property;
    if (!first_cell(request, parent_of_type("TECHNOLIFEdom_PROPERTY"), property, failed(own_relation),
                    missing("technolifedom property related")))
        return;
    std::string device;
    if (!device_of(request, sql_text_literal(channel), device, "technolifedom_deviceid")) return;
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    roe_gateway_command(request, fsm_sendtechnolifedomcommanddatagram,
                        {section, device, channel, property, "TECHNOLIFEdom_PROPERTY_SETVALUE", std::to_string(value)});
    verbose_info(season ? "[hvrad] Executed SETVALUE operation on TECHNOLIFEdom CUSTOMOBJECT season Id = '%d'"
                        : "[hvrad] Executed SETVALUE operation on TECHNOLIFEdom CUSTOMOBJECT thermomode Id = '%d'",
                 id);
}
