// The TECHNOLIFEdom plant tables (see technolifedom_plant.h).
#include "technolifedom_plant.h"

#include <algorithm>
#include <cstring>

#include "db_select.h"
#include "line_protocol.h"
#include "logging.h"
#include "sql_quote.h"
#include "technolifedom_codec.h"
#include "whole_number.h"

std::vector<t_technolifedomdevice> technolifedomdevices;
int technolifedomdevicesnumber = -1;
std::vector<t_technolifedomzone> technolifedomzones;
int technolifedomzonesnumber = -1;

namespace {

const gwskel::SectionQuery kSections{"TECHNOLIFEdom", "parse_technolifedom_table", kTechnolifedomSections,
                                     std::nullopt};

// ---- One view -----------------------------------------------------------------------------

// What tells the four loaders apart in their lines.
struct View {
    const char* function;  // "retrieve_technolifedom_devices"
    const char* word;      // "devices": the failed-query line
    const char* no_object; // "modules": the empty-view warning
    const char* record;    // "module": the refused rows' lines
    size_t query_buffer;   // the longest query, with its terminating zero
    bool keeps_count;      // the count stays as it was when the manager is not asked
};

constexpr View kDevices{"retrieve_technolifedom_devices", "devices", "modules", "module", 256, true};
constexpr View kChannels{"retrieve_technolifedom_channels", "channels", "channels", "channel", 256, false};
constexpr View kProperties{"retrieve_technolifedom_properties", "properties", "properties", "property", 512, false};
constexpr View kZones{"retrieve_technolifedom_zones", "zones", "zones", "zone", 128, false};

bool plain_identifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The view's rows, or none after the line of a refused name, a failed query,
// an empty view or a failed split; `asked` tells whether the manager answered.
// The query is not built in a fixed buffer: the devices query with its own
// default view name (265 characters) would not fit the 256 it was given. A
// name is refused when it would not fit that buffer by itself.
std::optional<queryrows> view_rows(const View& v, const std::string& viewname, const std::string& query,
                                   int columns, bool& asked) {
    asked = false;
    if (!plain_identifier(viewname) || viewname.size() >= v.query_buffer) {
        error("TECHNOLIFEdomutil->%s error: the view name '%s' is not a plain name shorter than %d characters, "
              "the table is not loaded",
              v.function, viewname.c_str(), static_cast<int>(v.query_buffer));
        return std::nullopt;
    }
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, columns, rows,
        {error_line("TECHNOLIFEdomutil->%s error: make_DBManager_local_query failed for technolifedom_%s", v.function,
                    v.word),
         warning_line("No Halvora - Object found in technolifedom %s view", v.no_object),
         error_line("TECHNOLIFEdomutil->%s error: dbmanager_parse_query_rows failed", v.function)});
    asked = outcome != SelectOutcome::QueryFailed;
    if (outcome != SelectOutcome::Rows) return std::nullopt;
    return rows;
}

// ---- Cells --------------------------------------------------------------------------------

std::optional<int32_t> whole_cell(const std::string& text, int64_t low = INT32_MIN, int64_t high = INT32_MAX) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < low || n.value > high) return std::nullopt;
    return static_cast<int32_t>(n.value);
}

std::optional<int64_t> hex_cell(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const NumberRead n = whole_number(text, NumberRule::StrtolLong, 16);
    if (!n) return std::nullopt;
    return n.value;
}

std::optional<float> decimal_cell(const std::string& text) {
    const auto v = tldom::whole_decimal(text);
    if (!v) return std::nullopt;
    return static_cast<float>(*v);
}

// "limit;state", or "limit" alone (the state limit is then the device limit).
struct Limits {
    float device;
    float state;
};
std::optional<Limits> limits_cell(const std::string& text) {
    const size_t semicolon = text.find(';');
    const auto device = decimal_cell(text.substr(0, semicolon));
    if (!device) return std::nullopt;
    if (semicolon == std::string::npos) return Limits{*device, *device};
    const auto state = decimal_cell(text.substr(semicolon + 1));
    if (!state) return std::nullopt;
    return Limits{*device, *state};
}

// A row's refusal: "<function> error: invalid numeric argument for <cell>
// parameter '<text>' for <record> id <id>".
void refuse(const View& v, const char* cell, const std::string& text, const std::string& id) {
    error("TECHNOLIFEdomutil->%s error: invalid numeric argument for %s parameter '%s' for %s id %s", v.function, cell,
          text.c_str(), v.record, id.c_str());
}

// ---- Rows into records --------------------------------------------------------------------

// One cell of a record after its id: its name in the refusal line and how
// its text is stored; false refuses the row.
template <class Record>
struct Cell {
    const char* name;
    bool (*store)(const std::string& text, Record& record);
};

// The record a member pointer belongs to, so that a store names only its
// field: a text that must not be empty, a whole number within a range, a
// decimal, or a "limit;state" pair into two fields.
template <class>
struct FieldOf;
template <class R, class T>
struct FieldOf<T R::*> {
    using Record = R;
};
template <auto Field>
using RecordOf = typename FieldOf<decltype(Field)>::Record;

template <auto Field>
bool some_text(const std::string& text, RecordOf<Field>& record) {
    record.*Field = text;
    return !text.empty();
}

template <auto Field, int64_t Low = INT32_MIN, int64_t High = INT32_MAX>
bool whole_of(const std::string& text, RecordOf<Field>& record) {
    const auto v = whole_cell(text, Low, High);
    if (v) record.*Field = *v;
    return v.has_value();
}

template <auto Field>
bool decimal_of(const std::string& text, RecordOf<Field>& record) {
    const auto v = decimal_cell(text);
    if (v) record.*Field = *v;
    return v.has_value();
}

template <auto Device, auto State>
bool limits_of(const std::string& text, RecordOf<Device>& record) {
    const auto limits = limits_cell(text);
    if (!limits) return false;
    record.*Device = limits->device;
    record.*State = limits->state;
    return true;
}

// The records of a view: each row's id in column 0, then `cells` in column
// order from column 1. A row whose id or a cell does not read is logged and
// passed over; `complete` adds an accepted record's children. On an empty
// view or rows that did not split the table is emptied and the count is -1.
template <class Record, size_t N, class Complete>
void load_view(const View& v, const std::string& viewname, const std::string& query, std::vector<Record>& table,
               int& count, int32_t Record::*id_field, const Cell<Record> (&cells)[N], Complete complete) {
    if (!v.keeps_count) count = -1;
    bool asked = false;
    const std::optional<queryrows> rows = view_rows(v, viewname, query, static_cast<int>(N) + 1, asked);
    if (!rows) {
        if (asked) {
            table.clear();
            count = -1;
        }
        return;
    }
    std::vector<Record> loaded;
    loaded.reserve(static_cast<size_t>(rows->nrows - 1));
    for (int r = 1; r < rows->nrows; ++r) {
        const std::string id = rows->value(r, 0);
        const auto record_id = whole_cell(id);
        if (!record_id) {
            error("TECHNOLIFEdomutil->%s error: invalid numeric argument for %s id parameter '%s'", v.function,
                  v.record, id.c_str());
            continue;
        }
        Record record;
        record.*id_field = *record_id;
        const auto stored = [&](int column) {
            const std::string text = rows->value(r, column);
            const Cell<Record>& cell = cells[column - 1];
            if (cell.store(text, record)) return true;
            refuse(v, cell.name, text, id);
            return false;
        };
        bool ok = true;
        for (int column = 1; ok && column <= static_cast<int>(N); ++column) ok = stored(column);
        if (!ok) continue;
        complete(record);
        loaded.push_back(std::move(record));
    }
    table = std::move(loaded);
    count = static_cast<int>(table.size());
}

// Properties and zones have no children.
constexpr auto kNoChildren = [](const auto&) {};

using Device = t_technolifedomdevice;
using Channel = t_technolifedomchannel;
using Property = t_technolifedomproperty;
using Zone = t_technolifedomzone;

constexpr Cell<Device> kDeviceCells[] = {
    {"module name", some_text<&Device::DeviceName>},
    {"card number", whole_of<&Device::DeviceAddress, 0, 255>},
    {"module type", some_text<&Device::DeviceModuleType>},
    {"module type id", whole_of<&Device::ModuleTypeId>},
    {"digital in number", whole_of<&Device::DigitalInNumber>},
    {"digital out number", whole_of<&Device::DigitalOutNumber>},
    {"analogic in number", whole_of<&Device::AnalogicInNumber>},
    {"analogic out number", whole_of<&Device::AnalogicOutNumber>},
    {"communication section id", whole_of<&Device::CommunicationSection_Id>},
    {"current value", some_text<&Device::CurrentValue>},
};

constexpr Cell<Channel> kChannelCells[] = {
    {"channel name",
     [](const std::string& text, Channel& c) {
         c.ChannelName = text.empty() ? " " : text;
         return true;
     }},
    {"current value",
     [](const std::string& text, Channel& c) {
         // A colour channel keeps its value as a hexadecimal number ("FF00FF").
         std::optional<float> value = decimal_cell(text);
         if (!value) {
             if (const auto hex = hex_cell(text)) value = static_cast<float>(*hex);
         }
         if (!value) return false;
         c.CurrentValue = c.PreviousValue = *value;
         return true;
     }},
    {"channel index", whole_of<&Channel::ChannelIndex, 0, 255>},
    {"values type",
     [](const std::string& text, Channel& c) {
         const auto values_type = hex_cell(text);
         if (!values_type) return false;
         const uint64_t bits = static_cast<uint64_t>(*values_type);
         c.ChannelType = static_cast<int32_t>(bits & 0xFF);
         c.UseType = static_cast<int32_t>((bits >> 8) & 0xFF);
         c.EncodeType = static_cast<int32_t>((bits >> 16) & 0xFF);
         c.IsDigital = c.ChannelType == 0 || c.ChannelType == 1 ? 1 : 0;
         return true;
     }},
    {"min value", limits_of<&Channel::MinValue, &Channel::MinState>},
    {"max value", limits_of<&Channel::MaxValue, &Channel::MaxState>},
};

constexpr Cell<Property> kPropertyCells[] = {
    {"property index", whole_of<&Property::PropertyIndex>},
    {"current value", decimal_of<&Property::CurrentValue>},
    {"values type",
     [](const std::string& text, Property& p) {
         const auto values_type = hex_cell(text);
         if (!values_type) return false;
         const uint64_t bits = static_cast<uint64_t>(*values_type);
         p.PropertyType = static_cast<int32_t>(bits & 0xFF);
         p.EncodeType = static_cast<int32_t>((bits >> 8) & 0xFF);
         p.MemoryAddress = static_cast<int32_t>((bits >> 16) & 0xFFFFFFFF);
         return true;
     }},
    {"min value", limits_of<&Property::MinValue, &Property::MinState>},
    {"max value", limits_of<&Property::MaxValue, &Property::MaxState>},
};

constexpr Cell<Zone> kZoneCells[] = {
    {"zone name", some_text<&Zone::ZoneName>},
    {"zone number", whole_of<&Zone::ZoneNumber, 0, 254>},
    {"communication section id", whole_of<&Zone::CommunicationSection_Id>},
    {"zone type", whole_of<&Zone::ZoneType>},
};

}  // namespace

// ---- Sections ------------------------------------------------------------------------------

void parse_technolifedom_table(const std::string& tablename, std::vector<t_technolifedomgateway>& gateways,
                               int& numgateways) {
    numgateways = gwskel::load_sections(kSections, tablename, gateways);
}

const char* get_technolifedomproperty_byname(const char* name, const t_technolifedomgateway& gateway) {
    return gwskel::property_byname(gateway, name);
}

// ---- Loaders -------------------------------------------------------------------------------

void retrieve_technolifedom_devices(const std::string& devicesview, std::vector<t_technolifedomdevice>& table,
                                    int& count, const std::string& channelsview, const std::string& propertiesview) {
    const std::string query =
        "SELECT M.DEVICEID, M.DEVICENAME, M.DEVICEADDRESS, M.DEVICEMODULETYPE, M.MODULETYPEID, M.DIGITALINNUMBER, "
        "M.DIGITALOUTNUMBER, M.ANALOGICINNUMBER, M.ANALOGICOUTNUMBER, M.COMMUNICATIONSECTION_ID, M.CURRENTVALUE "
        "FROM " +
        sql_identifier(devicesview) + " M ;";
    load_view(kDevices, devicesview, query, table, count, &Device::DeviceId, kDeviceCells, [&](Device& d) {
        retrieve_technolifedom_channels(channelsview, d.Channels, d.ChannelsNumber, d.DeviceId, propertiesview);
    });
}

void retrieve_technolifedom_channels(const std::string& channelsview, std::vector<t_technolifedomchannel>& table,
                                     int& count, int32_t deviceid, const std::string& propertiesview) {
    const std::string query =
        "SELECT C.CHANNELID, C.CHANNELNAME, C.CURRENTVALUE, C.CHANNELINDEX, C.VALUES_TYPE, C.MINVALUE, C.MAXVALUE  "
        "FROM " +
        sql_identifier(channelsview) + " C WHERE C.DEVICEID = " + std::to_string(deviceid) + ";";
    load_view(kChannels, channelsview, query, table, count, &Channel::ChannelId, kChannelCells, [&](Channel& c) {
        retrieve_technolifedom_properties(propertiesview, c.Properties, c.PropertiesNumber, c.ChannelId);
    });
}

void retrieve_technolifedom_properties(const std::string& propertiesview, std::vector<t_technolifedomproperty>& table,
                                       int& count, int32_t channelid) {
    const std::string query =
        "SELECT C.PROPERTYID, C.PROPERTYINDEX, C.CURRENTVALUE, C.VALUES_TYPE, C.MINVALUE, C.MAXVALUE FROM " +
        sql_identifier(propertiesview) + " C WHERE C.CHANNELID = " + std::to_string(channelid) + ";";
    load_view(kProperties, propertiesview, query, table, count, &Property::PropertyId, kPropertyCells,
              kNoChildren);
}

void retrieve_technolifedom_zones(const std::string& zonesview, std::vector<t_technolifedomzone>& table, int& count) {
    const std::string query = "SELECT Z.ID, Z.NAME, Z.MSP, Z.COMMUNICATIONSECTION_ID, Z.ZONE_TYPE FROM " +
                              sql_identifier(zonesview) + " Z;";
    load_view(kZones, zonesview, query, table, count, &Zone::ZoneId, kZoneCells, kNoChildren);
}

int technolifedomdevicestaticinit(t_technolifedomdevice* device) {
    if (device != nullptr) *device = t_technolifedomdevice{};
    return 0;
}
int technolifedomchannelstaticinit(t_technolifedomchannel* channel) {
    if (channel != nullptr) *channel = t_technolifedomchannel{};
    return 0;
}
int technolifedompropertystaticinit(t_technolifedomproperty* property) {
    if (property != nullptr) *property = t_technolifedomproperty{};
    return 0;
}
int technolifedomzonestaticinit(t_technolifedomzone* zone) {
    if (zone != nullptr) *zone = t_technolifedomzone{};
    return 0;
}

void free_technolifedomalldevices(std::vector<t_technolifedomdevice>& table, int& count) {
    for (t_technolifedomdevice& d : table) free_technolifedomdevice(d);
    table.clear();
    count = -1;
}
void free_technolifedomdevice(t_technolifedomdevice& device) {
    if (device.DeviceId <= 0) return;
    for (t_technolifedomchannel& c : device.Channels) free_technolifedomchannel(c);
    device = t_technolifedomdevice{};
}
void free_technolifedomchannel(t_technolifedomchannel& channel) {
    if (channel.ChannelId <= 0) return;
    channel = t_technolifedomchannel{};
}
void free_technolifedomproperty(t_technolifedomproperty&) {}  // a property owns nothing

// ---- Look-ups ------------------------------------------------------------------------------

namespace {

// The records a table holds by its count, none for a missing table.
template <class Record>
size_t held(const std::vector<Record>& table, int count) {
    if (count <= 0) return 0;
    return std::min(table.size(), static_cast<size_t>(count));
}

// An id text read as a decimal number (0 when it holds no digits).
int32_t id_of(const char* id) {
    const NumberRead n = whole_number(id, NumberRule::Leading32);
    return n ? static_cast<int32_t>(n.value) : 0;
}

// The index of the first held record whose `field` is `wanted`, -1 when none.
template <class Record>
int index_of(const std::vector<Record>& table, int count, int32_t Record::*field, int32_t wanted) {
    for (size_t i = 0; i < held(table, count); ++i)
        if (table[i].*field == wanted) return static_cast<int>(i);
    return -1;
}

bool unusable_id(const char* id, bool any_case) {
    if (id == nullptr || *id == '\0') return true;
    return any_case ? lineproto::equals_nocase(id, "UNKNOWN") : std::strcmp(id, "UNKNOWN") == 0;
}

}  // namespace

int get_technolifedomdevice_index_byaddress(const std::vector<t_technolifedomdevice>& devices, int count,
                                            int cardnumber) {
    return index_of(devices, count, &Device::DeviceAddress, cardnumber);
}

int get_technolifedomdevice_index_byid(const std::vector<t_technolifedomdevice>& devices, int count, const char* id) {
    if (unusable_id(id, true)) {
        error("TECHNOLIFEdomutil->get_technolifedomdevice_index_byid: invalid device id");
        return -1;
    }
    const int32_t wanted = id_of(id);
    if (wanted < 1) return -1;
    return index_of(devices, count, &Device::DeviceId, wanted);
}

int get_technolifedomchannel_index_byaddress(const std::vector<t_technolifedomchannel>& channels, int count,
                                             int number, const char* channeltype, const char* devicetype,
                                             const char* replyname) {
    if (channeltype == nullptr || devicetype == nullptr || replyname == nullptr) return -1;
    const int type = extract_technolifedomchannel_type(channeltype, devicetype);
    const size_t n = held(channels, count);
    for (size_t i = 0; i < n; ++i)
        if (channels[i].ChannelIndex == number && channels[i].ChannelType == type) return static_cast<int>(i);
    // Dimmers and RGB channels answer the output replies of their index.
    if (!lineproto::equals_nocase(replyname, "CMDOUTPUTREPLY") &&
        !lineproto::equals_nocase(replyname, "FORCEOUTPUTREPLY"))
        return -1;
    for (size_t i = 0; i < n; ++i) {
        const t_technolifedomchannel& c = channels[i];
        if (c.ChannelIndex == number && c.ChannelType == 3 && c.UseType >= 2 && c.UseType <= 4)
            return static_cast<int>(i);
    }
    return -1;
}

int get_technolifedomchannel_index_byid(const std::vector<t_technolifedomchannel>& channels, int count,
                                        const char* id) {
    if (unusable_id(id, false)) {
        error("TECHNOLIFEdomutil->get_technolifedomchannel_index_byid: invalid channel id '%s'", id ? id : "");
        return -1;
    }
    const int32_t wanted = id_of(id);
    return index_of(channels, count, &Channel::ChannelId, wanted);
}

int get_technolifedomproperty_index_byaddress(const std::vector<t_technolifedomproperty>& properties, int count,
                                              int address) {
    return index_of(properties, count, &Property::MemoryAddress, address);
}

int get_technolifedomproperty_index_byid(const std::vector<t_technolifedomproperty>& properties, int count,
                                         const char* id) {
    if (unusable_id(id, false)) {
        info("TECHNOLIFEdomutil->get_technolifedomproperty_index_byid: invalid property id '%s'", id ? id : "");
        return -1;
    }
    const int32_t wanted = id_of(id);
    return index_of(properties, count, &Property::PropertyId, wanted);
}

void get_technolifedomchannelandproperty_index_bypropertyaddress(const std::vector<t_technolifedomchannel>& channels,
                                                                 int count, int address, int& channelindex,
                                                                 int& propertyindex) {
    channelindex = propertyindex = -1;
    for (size_t i = 0; i < held(channels, count); ++i) {
        const int p =
            get_technolifedomproperty_index_byaddress(channels[i].Properties, channels[i].PropertiesNumber, address);
        if (p < 0) continue;
        channelindex = static_cast<int>(i);
        propertyindex = p;
    }
}

int get_technolifedomzone_index_bynumber(const std::vector<t_technolifedomzone>& zones, int count, int number) {
    if (number < 1 || number > 254) return -1;
    return index_of(zones, count, &Zone::ZoneNumber, number);
}

int get_technolifedomzone_index_byid(const std::vector<t_technolifedomzone>& zones, int count, const char* id) {
    if (unusable_id(id, false)) {
        error("TECHNOLIFEdomutil->get_technolifedomzone_index_byid: invalid zone id '%s'", id ? id : "");
        return -1;
    }
    const int32_t wanted = id_of(id);
    return index_of(zones, count, &Zone::ZoneId, wanted);
}

// ---- Classification ------------------------------------------------------------------------

int extract_technolifedomchannel_type(const char* channeltype, const char* devicetype) {
    if (channeltype == nullptr || devicetype == nullptr) return -1;
    int type;
    if (lineproto::equals_nocase(channeltype, "TECHNOLIFEdom_CHANNEL_IN")) {
        type = 0;
    } else if (lineproto::equals_nocase(channeltype, "TECHNOLIFEdom_CHANNEL_OUT")) {
        type = 1;
    } else {
        warning("TECHNOLIFEdomutil -> extract_technolifedomchannel_type error: type unknown '%s'", channeltype);
        return -1;
    }
    if (lineproto::equals_nocase(devicetype, "ANALOGIC")) return type + 2;
    if (lineproto::equals_nocase(devicetype, "DIGITAL")) return type;
    warning("TECHNOLIFEdomutil -> extract_technolifedomchannel_type error: device type unknown '%s'", devicetype);
    return -1;
}

namespace {

// The command of a plain SETVALUE by channel kind, one row per use-type range.
struct CommandRow {
    int channel_type;
    int use_low, use_high;
    const char* command;
};
constexpr CommandRow kCommandRows[] = {
    {0, 1, 1, "TECHNOLIFEdom_CR_RESPONSE"}, {0, 2, 2, "TECHNOLIFEdom_ALARM"},
    {1, 1, 3, "TECHNOLIFEdom_FORCE"},       {1, 7, 8, "TECHNOLIFEdom_FORCE"},
    {1, 4, 5, "TECHNOLIFEdom_NCMD"},        {1, 9, 9, "TECHNOLIFEdom_NCMD"},
    {2, 1, 7, "TECHNOLIFEdom_NCMD"},        {3, 1, 3, "TECHNOLIFEdom_NCMD"},
    {3, 4, 4, "TECHNOLIFEdom_RGB_SETVALUE"},
};

}  // namespace

std::optional<std::string> extract_technolifedomcommandtype(int channeltype, int usetype, const char*) {
    for (const CommandRow& row : kCommandRows)
        if (row.channel_type == channeltype && usetype >= row.use_low && usetype <= row.use_high) return row.command;
    return std::nullopt;
}

int extract_technolifedomthermomodefromvalue(const char* value, int parts, int index) {
    if (value == nullptr || index < 0) return -1;
    std::string_view rest(value);
    for (int i = 0; i < parts; ++i) {
        const size_t semicolon = rest.find(';');
        const std::string part(rest.substr(0, semicolon));
        if (i == index) {
            const NumberRead n = whole_number(part, NumberRule::Strtol32NotEmpty);
            if (n) return static_cast<int>(n.value);
            error("TECHNOLIFEdomutil->extract_technolifedomthermomodefromvalue error: invalid numeric value for "
                  "thermostat mode - channelindex = %d",
                  index);
            const NumberRead leading = whole_number(part, NumberRule::Leading32);
            return leading ? static_cast<int>(leading.value) : 0;
        }
        if (semicolon == std::string_view::npos) return -1;
        rest.remove_prefix(semicolon + 1);
    }
    return -1;
}

// ---- Console dump --------------------------------------------------------------------------

int out_map_technolifedom() {
    static constexpr const char* kChannelKinds[] = {"IN DIGITAL", "OUT DIGITAL", "IN ANALOGIC", "OUT ANALOGIC"};
    static constexpr const char* kPropertyKinds[] = {"THERMO LIMIT", "CURRENT THERMO LIMIT", "LOAD LIMIT",
                                                     "THERMO MODE", "FADE"};
    for (size_t i = 0; i < held(technolifedomdevices, technolifedomdevicesnumber); ++i) {
        const t_technolifedomdevice& d = technolifedomdevices[i];
        if (d.DeviceId < 0) continue;
        info("'%s' Card Number %d, DeviceOBJ %ld, Num in Digital %d, Num out Digital %d, Num in Analogic %d, Num out "
             "Analogic %d ",
             d.DeviceName.c_str(), d.DeviceAddress, static_cast<long>(d.DeviceId), d.DigitalInNumber,
             d.DigitalOutNumber, d.AnalogicInNumber, d.AnalogicOutNumber);
        for (size_t c = 0; c < held(d.Channels, d.ChannelsNumber); ++c) {
            const t_technolifedomchannel& ch = d.Channels[c];
            if (ch.ChannelId <= 0) continue;
            const char* kind = ch.ChannelType >= 0 && ch.ChannelType <= 3 ? kChannelKinds[ch.ChannelType]
                                                                           : "UNKNOWN TYPE";
            info("    CHANNEL - %s '%s' Channel %d, ChannelOBJ %ld", kind, ch.ChannelName.c_str(), ch.ChannelIndex,
                 static_cast<long>(ch.ChannelId));
            for (size_t p = 0; p < held(ch.Properties, ch.PropertiesNumber); ++p) {
                const t_technolifedomproperty& pr = ch.Properties[p];
                if (pr.PropertyId <= 0) continue;
                const char* property_kind = pr.PropertyType >= 0 && pr.PropertyType <= 4 ? kPropertyKinds[pr.PropertyType]
                                                                                 : "UNKNOWN TYPE";
                // The thermo limit shows its address in hexadecimal, the others in decimal.
                if (pr.PropertyType == 0)
                    info("        PROPERTY - %s Property %X, PropertyOBJ %ld (min state %f, max state %f)", property_kind,
                         static_cast<unsigned>(pr.MemoryAddress), static_cast<long>(pr.PropertyId),
                         static_cast<double>(pr.MinState), static_cast<double>(pr.MaxState));
                else
                    info("        PROPERTY - %s Property %d, PropertyOBJ %ld (min state %f, max state %f)", property_kind,
                         pr.MemoryAddress, static_cast<long>(pr.PropertyId), static_cast<double>(pr.MinState),
                         static_cast<double>(pr.MaxState));
            }
        }
    }
    for (size_t i = 0; i < held(technolifedomzones, technolifedomzonesnumber); ++i) {
        const t_technolifedomzone& z = technolifedomzones[i];
        if (z.ZoneId < 0) continue;
        info("'%s' Zone Number %d, Object id %d ", z.ZoneName.c_str(), z.ZoneNumber, z.ZoneId);
    }
    return 0;
}
