// The IBS gateway's sections, plant loader and codec lines (see IBSutil.h).
#include "IBSutil.h"

#include "IBSGatewayutil.h"
#include "db_select.h"
#include "logging.h"
#include "sql_quote.h"
#include "whole_number.h"

void log_notes(const ibs::Notes& notes) {
    for (const ibs::Note& n : notes) {
        switch (n.level) {
            case ibs::Level::Error: error("%s", n.text.c_str()); break;
            case ibs::Level::Warning: warning("%s", n.text.c_str()); break;
            case ibs::Level::Debug: debug("%s", n.text.c_str()); break;
        }
    }
}

void parse_ibs_table(const std::string& tablename, std::vector<t_ibsgateway>& ibsgateways, int& ibsgatewaysnumber) {
    ibsgatewaysnumber = gwskel::load_sections(ibs_gateway_traits(), tablename, ibsgateways);
}

const char* get_ibsproperty_byname(const char* name, const t_ibsgateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

namespace {

constexpr const char* kModulesView = "HVRA_IBSGATEWAY_IBSMODULES";
constexpr const char* kChannelsView = "HVRA_IBSGATEWAY_IBSCHANNELS";

// What differs between the three channel queries of a module.
struct ChannelKind {
    const char* pattern;     // "%IBS_CHANNEL_IN%"
    const char* filtered;    // "input": "(input filtered)"
    const char* failed;      // "input": "retrieving IBS! input channels"
    const char* split;       // "input": "failed for input channels"
    const char* row;         // "input channel": the row lines' ends
};
constexpr ChannelKind kInputs{"%IBS_CHANNEL_IN%", "input", "input", "input", "input channel"};
constexpr ChannelKind kOutputs{"%IBS_CHANNEL_OUT%", "output", "output", "output", "output channel"};
constexpr ChannelKind kRemote{"%IBS_CHANNEL_RC%", "remote controller", "output", "output", "rc channel"};

// The channel of one row; none after its line when the row is skipped.
std::optional<ibschannel> channel_of(const queryrows& rows, int r, const std::string& module, const ChannelKind& kind) {
    const NumberRead id = whole_number(rows.value(r, 0), NumberRule::StrtolLong);
    if (!id || id.value < 0) return std::nullopt;
    const std::string msp = rows.value(r, 3);
    if (msp.empty()) {
        error("IBSutil->load_ibsplant_configuration error processing child object type IBS_CHANNEL: Invalid field "
              "'msp' value 'null', continue with next %s",
              kind.row);
        return std::nullopt;
    }
    const NumberRead number = whole_number(msp, NumberRule::Strtol32NotEmpty);
    if (!number) {
        error("IBSutil->load_ibsplant_configuration error processing child object type IBS_CHANNEL: cannot convert "
              "field 'msp' value '%s' into numeric channel value, continue with next %s for module %s",
              msp.c_str(), kind.row, module.c_str());
        return std::nullopt;
    }
    const std::string values_type = rows.value(r, 1);
    if (values_type.empty()) {
        error("IBSGateway->perform_IBSGateway error processing child object type IBS_CHANNEL: Invalid field "
              "'values_type' value 'null', continue with next %s",
              kind.row);
        return std::nullopt;
    }
    const NumberRead type = whole_number(values_type, NumberRule::Strtol32NotEmpty);
    if (!type) {
        error("IBSGateway->perform_IBSGateway error processing child object type IBS_CHANNEL: cannot convert field "
              "'values_type' value '%s' into numeric data type, continue with next %s",
              values_type.c_str(), kind.row);
        return std::nullopt;
    }
    const std::string status = rows.value(r, 7);
    if (status.empty()) {
        error("IBSGateway->perform_IBSGateway error processing child object type IBS_CHANNEL: Invalid field "
              "'status_id' value 'null', continue with next %s",
              kind.row);
        return std::nullopt;
    }
    const NumberRead status_id = whole_number(status, NumberRule::Strtol32NotEmpty);
    if (!status_id) {
        error("IBSGateway->perform_IBSGateway error processing child object type IBS_CHANNEL: cannot convert field "
              "'status_id' value '%s' into numeric statusid value, continue with next %s",
              status.c_str(), kind.row);
        return std::nullopt;
    }
    ibschannel channel;
    channel.ChannelNum = static_cast<int32_t>(number.value);
    channel.ObjectId = id.value;
    channel.DataType = static_cast<int32_t>(type.value);
    if (const ibs::DataTypeRow* row = ibs::data_type_row(channel.DataType)) {
        channel.Min = row->min;
        channel.Max = row->max;
    } else {
        channel.Min = 0;
        channel.Max = 10;
        warning("IBS_CHANNEL %d, object id %lld: Invalid field 'values type' understanded as DataType, using default "
                "value (%d,%d) as default interpolation range values",
                channel.ChannelNum, static_cast<long long>(channel.ObjectId), channel.Min, channel.Max);
    }
    const std::string current = rows.value(r, 2);
    channel.CurrentValue = current.empty() ? "NO-VALUE" : current;
    channel.Status = static_cast<int32_t>(status_id.value);
    return channel;
}

// Appends `channel` unless `list` is full already.
void add(std::vector<ibschannel>& list, size_t capacity, const ibschannel& channel, const std::string& module) {
    if (list.size() < capacity) {
        list.push_back(channel);
        return;
    }
    warning("IBSutil->load_ibsplant_configuration module %s holds more channels of a kind than it has, channel %d "
            "skipped",
            module.c_str(), channel.ChannelNum);
}

// The channels of one kind of a module; false (with its line) when the module must stay disabled.
bool load_channels(int section_id, const std::string& module, const ChannelKind& kind, std::vector<ibschannel>& out,
                   size_t capacity) {
    const std::string query = std::string("SELECT C.ID, C.VALUES_TYPE, C.CURRENT_VALUE, C.MSP, C.OPTIONALP, "
                                          "C.MIN_VALUE, C.MAX_VALUE, C.STATUS_ID FROM ") +
                              kChannelsView + " C WHERE C.DEVNUM = " + sql_text_literal(module) +
                              " AND C.OPTIONALP LIKE " + sql_text_literal(kind.pattern) + ";";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 8, rows,
        {error_line("IBSutil->load_ibsplant_configuration error: make_DBManager_local_query failed retrieving IBS! "
                    "%s channels for module %s from database, continue with next module",
                    kind.failed, module.c_str()),
         warning_line("No Halvora - Object found into channels view (%s filtered) for the communication section %d, "
                      "continue with next module",
                      kind.filtered, section_id),
         error_line("IBSutil->load_ibsplant_configuration error: dbmanager_parse_query_rows failed for %s channels, "
                    "continue with next module",
                    kind.split)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return false;
    for (int r = 1; r < rows.nrows; ++r)
        if (const auto channel = channel_of(rows, r, module, kind)) add(out, capacity, *channel, module);
    return true;
}

void split_by_type(const std::vector<ibschannel>& all, std::vector<ibschannel>& digital,
                   std::vector<ibschannel>& analog, const std::string& module) {
    for (const ibschannel& channel : all) {
        if (channel.DataType == ibs::Boolean) add(digital, ibsmodule::kDigitalChannels, channel, module);
        else add(analog, ibsmodule::kAnalogChannels, channel, module);
    }
}

}  // namespace

int load_ibsplant_configuration(int section_id, ibsplant& plant) {
    for (int32_t branch = 0; branch < 16; ++branch)
        for (int32_t node = 0; node < 256; ++node) {
            plant.at(branch, node).Enabled = false;
            plant.at(branch, node).RemoteControllerEnabled = false;
        }
    const std::string query = std::string("SELECT M.ID, M.MSP, M.VALUES_TYPE FROM ") + kModulesView +
                              " M WHERE M.COMMUNICATIONSECTION_ID = " + std::to_string(section_id);
    queryrows modules;
    const SelectOutcome outcome = select_rows_logged(
        query, 3, modules,
        {error_line("IBSutil->load_ibsplant_configuration error: make_DBManager_local_query failed retrieving IBS! "
                    "modules from database"),
         warning_line("No Halvora - Object found into modules view for the communication section %d", section_id),
         error_line("IBSutil->load_ibsplant_configuration error: dbmanager_parse_query_rows failed for modules")},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return -1;
    for (int r = 1; r < modules.nrows; ++r) {
        const std::string msp = modules.value(r, 1);
        ibs::Notes notes;
        const auto address = ibs::convert_hexstringtoibsaddress(msp, &notes);
        log_notes(notes);
        if (!address) {
            error("IBSutil->load_ibsplant_configuration error converting module address '%s' coming from database, "
                  "continue with next module",
                  msp.c_str());
            continue;
        }
        ibsmodule& module = plant.at(address->branch, address->node);
        module = ibsmodule{};
        if (!load_channels(section_id, msp, kInputs, module.InputChannels, ibsmodule::kChannels)) continue;
        split_by_type(module.InputChannels, module.InputDigitalChannels, module.InputAnalogChannels, msp);
        if (!load_channels(section_id, msp, kOutputs, module.OutputChannels, ibsmodule::kChannels)) continue;
        split_by_type(module.OutputChannels, module.OutputDigitalChannels, module.OutputAnalogChannels, msp);
        module.Enabled = true;
        module.ModuleNum = msp;
        if (load_channels(section_id, msp, kRemote, module.RemoteController, 1))
            module.RemoteControllerEnabled = !module.RemoteController.empty();
    }
    return 0;
}
