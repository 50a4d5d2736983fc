// The TECHNOLIFEdom plant as the gateway keeps it: devices (cards on the
// bus) with their channels and the channels' properties, and the zones,
// loaded once at the gateway's start from four views of the main database
// through the manager's query path; the look-ups the gateway and its event
// handling use, the classification of a channel's kind into a bus command,
// the console dump, and the section table. Used by the gateway process; the
// core uses only check_technolifedomchanneltypeasboolean, which lives in
// src/foundation so that the core need not include a gateway.
//
// Log lines carry the head "TECHNOLIFEdomutil->". Nothing here is fatal.
//
// Where this differs from the tables as first described:
// - A view name from the settings enters the query as a quoted identifier;
//   a name that is not a plain identifier (letters, digits, "_", no digit
//   first) or that is not shorter than its query's buffer (256 characters for
//   devices and channels, 512 for properties, 128 for zones) is refused with
//   an error line and that table stays unloaded. The queries themselves are
//   not cut to a buffer: the devices query with its default view name is
//   longer than 256 characters.
// - A MINVALUE or MAXVALUE cell without ";" and a state limit gives a state
//   limit equal to the device limit (the previous row's value was kept).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_skeleton.h"
#include "technolifedom_channel_types.h"

struct t_technolifedomproperty {
    int32_t PropertyId = -1;
    int32_t PropertyIndex = -1;
    int32_t MemoryAddress = -1;   // VALUES_TYPE bits 16 and up
    float CurrentValue = -1.0f;
    int32_t PropertyType = -1;    // bits 0-7: 0 thermo limit, 1 current thermo limit, 2 load limit, 3 thermo mode, 4 fade
    float MinValue = -1.0f, MinState = -1.0f, MaxValue = -1.0f, MaxState = -1.0f;
    int32_t EncodeType = -1;      // bits 8-15: 0 linear, 1 BCD
};

struct t_technolifedomchannel {
    int32_t ChannelId = -1;
    std::string ChannelName;
    float CurrentValue = -1.0f;
    float PreviousValue = -1.0f;
    int32_t ChannelIndex = -1;
    int32_t ChannelType = -1;  // VALUES_TYPE bits 0-7
    int32_t UseType = -1;      // bits 8-15
    int32_t IsDigital = -1;
    float MinValue = -1.0f, MinState = -1.0f, MaxValue = -1.0f, MaxState = -1.0f;
    int32_t EncodeType = -1;   // bits 16-23
    int32_t PropertiesNumber = -1;
    std::vector<t_technolifedomproperty> Properties;
};

struct t_technolifedomdevice {
    int32_t DeviceId = -1;
    std::string DeviceName;
    std::string CurrentValue;
    int32_t DeviceAddress = -1;
    std::string DeviceModuleType;
    int32_t ModuleTypeId = -1;
    int32_t DigitalInNumber = -1, DigitalOutNumber = -1, AnalogicInNumber = -1, AnalogicOutNumber = -1;
    int32_t ChannelsNumber = -1;
    std::vector<t_technolifedomchannel> Channels;
    int32_t CommunicationSection_Id = -1;
};

struct t_technolifedomzone {
    int32_t ZoneId = -1;
    std::string ZoneName;
    int32_t ZoneNumber = -1;
    int32_t ZoneType = 0;
    int32_t CommunicationSection_Id = -1;
};

using t_technolifedomgateway = gwskel::Section;

// The gateway process's plant, loaded once and dumped by out_map_technolifedom.
extern std::vector<t_technolifedomdevice> technolifedomdevices;
extern int technolifedomdevicesnumber;
extern std::vector<t_technolifedomzone> technolifedomzones;
extern int technolifedomzonesnumber;

inline constexpr size_t kTechnolifedomSections = 5;

// ---- Sections --------------------------------------------------------------------------------

void parse_technolifedom_table(const std::string& tablename, std::vector<t_technolifedomgateway>& gateways,
                               int& numgateways);
const char* get_technolifedomproperty_byname(const char* name, const t_technolifedomgateway& gateway);

// ---- Loaders ---------------------------------------------------------------------------------

// The count is the number of records filled; -1 for an empty view or rows
// that did not split; left as it was (the device loader) or -1 (the others)
// when the manager could not be asked or a view name is refused.
void retrieve_technolifedom_devices(const std::string& devicesview, std::vector<t_technolifedomdevice>& table,
                                    int& count, const std::string& channelsview, const std::string& propertiesview);
void retrieve_technolifedom_channels(const std::string& channelsview, std::vector<t_technolifedomchannel>& table,
                                     int& count, int32_t deviceid, const std::string& propertiesview);
void retrieve_technolifedom_properties(const std::string& propertiesview, std::vector<t_technolifedomproperty>& table,
                                       int& count, int32_t channelid);
void retrieve_technolifedom_zones(const std::string& zonesview, std::vector<t_technolifedomzone>& table, int& count);

// 0; the record's initial values (a null record is left alone).
int technolifedomdevicestaticinit(t_technolifedomdevice* device);
int technolifedomchannelstaticinit(t_technolifedomchannel* channel);
int technolifedompropertystaticinit(t_technolifedomproperty* property);
int technolifedomzonestaticinit(t_technolifedomzone* zone);
void free_technolifedomalldevices(std::vector<t_technolifedomdevice>& table, int& count);
void free_technolifedomdevice(t_technolifedomdevice& device);
void free_technolifedomchannel(t_technolifedomchannel& channel);
void free_technolifedomproperty(t_technolifedomproperty& property);

// ---- Look-ups (an index into the table, -1 when none) ---------------------------------------

int get_technolifedomdevice_index_byaddress(const std::vector<t_technolifedomdevice>& devices, int count,
                                            int cardnumber);
int get_technolifedomdevice_index_byid(const std::vector<t_technolifedomdevice>& devices, int count, const char* id);
int get_technolifedomchannel_index_byaddress(const std::vector<t_technolifedomchannel>& channels, int count,
                                             int number, const char* channeltype, const char* devicetype,
                                             const char* replyname);
int get_technolifedomchannel_index_byid(const std::vector<t_technolifedomchannel>& channels, int count,
                                        const char* id);
int get_technolifedomproperty_index_byaddress(const std::vector<t_technolifedomproperty>& properties, int count,
                                              int address);
int get_technolifedomproperty_index_byid(const std::vector<t_technolifedomproperty>& properties, int count,
                                         const char* id);
// Over all channels, the first property of a channel at `address`; a later
// channel with one replaces an earlier one. Both -1 when none.
void get_technolifedomchannelandproperty_index_bypropertyaddress(const std::vector<t_technolifedomchannel>& channels,
                                                                 int count, int address, int& channelindex,
                                                                 int& propertyindex);
// Zone numbers 1 to 254 only.
int get_technolifedomzone_index_bynumber(const std::vector<t_technolifedomzone>& zones, int count, int number);
int get_technolifedomzone_index_byid(const std::vector<t_technolifedomzone>& zones, int count, const char* id);

// ---- Classification --------------------------------------------------------------------------

// "TECHNOLIFEdom_CHANNEL_IN"/"_OUT" (any case) plus "ANALOGIC"/"DIGITAL": 0 to 3, or -1.
int extract_technolifedomchannel_type(const char* channeltype, const char* devicetype);
// The command of a plain SETVALUE for a channel kind; none for a pair without one.
std::optional<std::string> extract_technolifedomcommandtype(int channeltype, int usetype, const char* payload);
// The part `index` of a ";"-separated list of at most `parts` parts, as a
// number; -1 when the text is missing or has fewer parts.
int extract_technolifedomthermomodefromvalue(const char* value, int parts, int index);

// The plant on the console (info lines); 0.
int out_map_technolifedom();
