// The polled-module loader (see ECHOBUSutil.h).
#include "ECHOBUSutil.h"

#include <climits>
#include <initializer_list>
#include <type_traits>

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

// ---- Records ------------------------------------------------------------------------------------

void echobuszonestaticinit(t_echobuszone& zone) { zone = {}; }
void echobuschannelDigitalstaticinit(t_echobuschannelDigital& channel) { channel = {}; }
void echobuschannelAnalogicstaticinit(t_echobuschannelAnalogic& channel) { channel = {}; }
void echobusmoduleDigitalstaticinit(t_echobusmoduleDigital& module) { module = {}; }
void echobusmoduleAnalogicstaticinit(t_echobusmoduleAnalogic& module) { module = {}; }

// ---- Loaders ------------------------------------------------------------------------------------

namespace {

// A whole number of a row's cell within [low, high]; none after the field's
// error line, which names the row's id.
struct Field {
    int column;
    const char* name;  // "MSP"
    const char* note;  // what the field holds, after the name: " (CardNumber)"; "" for none
};
std::optional<int> field_in(const char* head, const queryrows& rows, int r, Field field, const char* what,
                            const std::string& id, int64_t low, int64_t high) {
    const NumberRead n = whole_number(rows.value(r, field.column), NumberRule::Strtol32NotEmpty);
    if (!n || n.value < low || n.value > high) {
        error("%s error: invalid field '%s'%s for %s id %s", head, field.name, field.note, what, id.c_str());
        return std::nullopt;
    }
    return static_cast<int>(n.value);
}

std::optional<int64_t> row_id(const char* head, const queryrows& rows, int r) {
    const std::string id = rows.value(r, 0);
    const NumberRead n = whole_number(id, NumberRule::StrtolLong);
    if (!n || n.value < 0) {
        error("%s error: invalid field 'ID' value '%s'", head, id.c_str());
        return std::nullopt;
    }
    return n.value;
}

// The one SELECT of a loader, with its three lines; true with rows.
bool select_view(const char* head, const std::string& columns, const std::string& view, const char* alias,
                 int count, const char* empty_view, queryrows& rows) {
    // The view's name reaches the statement as a quoted identifier, never as
    // text that could close the statement.
    const std::string query = "SELECT " + columns + " FROM " + sql_identifier(view) + " " + alias + ";";
    return select_rows_logged(query, count, rows,
                              {error_line("%s error: make_DBManager_local_query failed retriving %s", head, empty_view),
                               warning_line("No Halvora - Object found in %s", empty_view),
                               error_line("%s error: dbmanager_parse_query_rows failed", head)},
                              DataRow::Needed) == SelectOutcome::Rows;
}

// Each row of a loader's view whose ID reads, with that id and its text.
// The counts are -1 while the view gives no rows, and start at 0 once it does.
template <class OnRow>
void each_row(const char* head, const std::string& columns, const std::string& view, const char* alias, int count,
              const char* empty_view, std::initializer_list<int*> counts, OnRow on_row) {
    for (int* c : counts) *c = -1;
    queryrows rows;
    if (!select_view(head, columns, view, alias, count, empty_view, rows)) return;
    for (int* c : counts) *c = 0;
    for (int r = 1; r < rows.nrows; ++r) {
        const auto id = row_id(head, rows, r);
        if (id) on_row(rows, r, *id, rows.value(r, 0));
    }
}

constexpr int64_t kIntMin = INT32_MIN;
constexpr int64_t kIntMax = INT32_MAX;

// One channel row into the slots of its module.
template <class Module>
void take_channel(Module& module, const queryrows& rows, int r, int64_t id, int port, int section, int& count) {
    using Channel = typename decltype(module.Inputs)::value_type;
    const std::string optionalp = rows.value(r, 4);
    const auto fill = [&](Channel& slot) {
        slot.Channel_Id = id;
        slot.Current_Value = rows.value(r, 2);
        slot.PortNumber = port;
        slot.CommunicationSection_Id = section;
        if constexpr (std::is_same_v<Channel, t_echobuschannelAnalogic>) {
            slot.Min_Value = rows.value(r, 7);
            slot.Max_Value = rows.value(r, 8);
        }
    };
    bool taken = false;
    if (optionalp.find("ECHOBUS_CHANNEL_IN") != std::string::npos) {
        fill(module.Inputs[static_cast<size_t>(port - 1)]);
        ++module.numinputs;
        taken = true;
    }
    if (optionalp.find("ECHOBUS_CHANNEL_OUT") != std::string::npos) {
        fill(module.Outputs[static_cast<size_t>(port - 1)]);
        ++module.numoutputs;
        taken = true;
    }
    if (taken) ++count;
}

}  // namespace

void retrive_echobus_modules(const std::string& view, EchobusAnalogModules& analog, int& analog_count,
                             EchobusDigitalModules& digital, int& digital_count) {
    constexpr const char* kHead = "ECHOBUSutil->retrive_echobus_modules";
    for (auto& m : analog) echobusmoduleAnalogicstaticinit(m);
    for (auto& m : digital) echobusmoduleDigitalstaticinit(m);
    each_row(kHead, "M.ID, M.IS_BOOLEAN, M.MSP, M.COMMUNICATIONSECTION_ID", view, "M", 4, "echobus modules view",
             {&analog_count, &digital_count},
             [&](const queryrows& rows, int r, int64_t id, const std::string& id_text) {
                 const auto boolean = field_in(kHead, rows, r, {1, "IS_BOOLEAN", ""}, "module", id_text, 0, 1);
                 if (!boolean) return;
                 const auto card =
                     field_in(kHead, rows, r, {2, "MSP", " (CardNumber)"}, "module", id_text, 0, echobus::kCards - 1);
                 if (!card) return;
                 const auto section = field_in(kHead, rows, r, {3, "COMMUNICATIONSECTION_ID", ""}, "module", id_text,
                                               kIntMin, kIntMax);
                 if (!section) return;
                 const auto fill = [&](auto& module, int& count) {
                     module.Module_Id = id;
                     module.DeviceType = module.kDeviceType;
                     module.CardNumber = *card;
                     module.CommunicationSection_Id = *section;
                     ++count;
                 };
                 if (*boolean == 1)
                     fill(digital[static_cast<size_t>(*card)], digital_count);
                 else
                     fill(analog[static_cast<size_t>(*card)], analog_count);
             });
}

void retrive_echobus_channels(const std::string& view, EchobusAnalogModules& analog, int& analog_count,
                              EchobusDigitalModules& digital, int& digital_count) {
    constexpr const char* kHead = "ECHOBUSutil->retrive_echobus_channels";
    each_row(
        kHead,
        "C.ID, C.VALUES_TYPE, C.CURRENT_VALUE, C.MSP, C.OPTIONALP, C.COMMUNICATIONSECTION_ID, C.CARDNUM, "
        "C.MIN_VALUE, C.MAX_VALUE",
        view, "C", 9, "echobus channels view", {&analog_count, &digital_count},
        [&](const queryrows& rows, int r, int64_t id, const std::string& id_text) {
            const auto card =
                field_in(kHead, rows, r, {6, "CARDNUM", ""}, "channel", id_text, 0, echobus::kCards - 1);
            if (!card) return;
            const auto section =
                field_in(kHead, rows, r, {5, "COMMUNICATIONSECTION_ID", ""}, "channel", id_text, kIntMin, kIntMax);
            if (!section) return;
            t_echobusmoduleAnalogic& a = analog[static_cast<size_t>(*card)];
            t_echobusmoduleDigital& d = digital[static_cast<size_t>(*card)];
            if (a.Module_Id < 0 && d.Module_Id < 0) {
                error("%s error: no module loaded at position %d (CardNumber)", kHead, *card);
                return;
            }
            // An analog module has two slots a side: a higher port would land
            // beyond them, so it is refused like any port out of range.
            const int ports = a.Module_Id >= 0 ? kEchobusAnalogPorts : kEchobusChannelPortsRead;
            const auto port = field_in(kHead, rows, r, {3, "MSP", " (PortNumber)"}, "channel", id_text, 1, ports);
            if (!port) return;
            if (a.Module_Id >= 0)
                take_channel(a, rows, r, id, *port, *section, analog_count);
            else
                take_channel(d, rows, r, id, *port, *section, digital_count);
        });
}

void retrive_echobus_zones(const std::string& view, EchobusZones& zones, int& count) {
    constexpr const char* kHead = "ECHOBUSutil->retrive_echobus_zones";
    for (auto& z : zones) echobuszonestaticinit(z);
    each_row(kHead, "Z.ID, Z.MSP, Z.OPTIONALP, Z.COMMUNICATIONSECTION_ID", view, "Z", 4, "echobus zones view", {&count},
             [&](const queryrows& rows, int r, int64_t id, const std::string& id_text) {
                 // Zone 255 is no zone: the bus's zone byte stops at 254.
                 const auto number =
                     field_in(kHead, rows, r, {1, "MSP", " (ZoneNumber)"}, "zone", id_text, 0, echobus::kZones - 2);
                 if (!number) return;
                 const auto section = field_in(kHead, rows, r, {3, "COMMUNICATIONSECTION_ID", ""}, "zone", id_text,
                                               kIntMin, kIntMax);
                 if (!section) return;
                 zones[static_cast<size_t>(*number)] = {id, *number, *section};
                 ++count;
             });
}

void out_map_echobus(const EchobusAnalogModules& analog, const EchobusDigitalModules& digital) {
    const auto show = [](const auto& module) {
        if (module.Module_Id < 0) return;
        info("Card %d, ModuleOBJ %ld", module.CardNumber, static_cast<long>(module.Module_Id));
        for (const auto& c : module.Inputs)
            if (c.Channel_Id >= 0) info("IN Port %d, ChannelOBJ %ld", c.PortNumber, static_cast<long>(c.Channel_Id));
        for (const auto& c : module.Outputs)
            if (c.Channel_Id >= 0) info("OUT Port %d, ChannelOBJ %ld", c.PortNumber, static_cast<long>(c.Channel_Id));
    };
    for (const auto& m : analog) show(m);
    for (const auto& m : digital) show(m);
}
