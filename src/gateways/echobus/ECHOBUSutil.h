// The ECHOBUS set's tables, loaded from views of the main database manager:
// the modules marked for polling (the poller's), and the modules with their
// channels and the zones, which serve a gateway body that no build carries.
//
// Where the loaders differ from those first described: a channel of an analog
// module on a port above 2 is refused with the port's field error (it was
// written past the module's two slots); the view names reach SQL as quoted
// identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "echobus_channel_types.h"  // check_channeltypeasboolean, the set's rule the core's intake uses
#include "echobus_polling.h"

inline constexpr const char* HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES = "HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES";
inline constexpr const char* HVRA_ECHOBUSGATEWAY_ECHOBUSCHANNELS = "HVRA_ECHOBUSGATEWAY_ECHOBUSCHANNELS";
inline constexpr const char* HVRA_ECHOBUSGATEWAY_ECHOBUSZONES = "HVRA_ECHOBUSGATEWAY_ECHOBUSZONES";

// ---- Records ----------------------------------------------------------------------------------

inline constexpr int kEchobusDigitalPorts = 8;
inline constexpr int kEchobusAnalogPorts = 2;
// The ports a channel row may name; an analog module has only the first two.
inline constexpr int kEchobusChannelPortsRead = 8;

struct t_echobuschannelDigital {
    int64_t Channel_Id = -1;
    std::string Current_Value;
    int PortNumber = 0;
    int CommunicationSection_Id = -1;
};
struct t_echobuschannelAnalogic {
    int64_t Channel_Id = -1;
    std::string Current_Value;
    std::string Min_Value;
    std::string Max_Value;
    int PortNumber = 0;
    int CommunicationSection_Id = -1;
};

template <class Channel, int Type, int Ports>
struct EchobusModule {
    static constexpr int kDeviceType = Type;
    static constexpr int kPorts = Ports;
    int64_t Module_Id = -1;
    int DeviceType = Type;
    int CardNumber = 0;
    int CommunicationSection_Id = -1;
    int PollingFlag = 0;
    int PollingTime = 0;
    std::array<Channel, Ports> Inputs{};
    int numinputs = 0;
    std::array<Channel, Ports> Outputs{};
    int numoutputs = 0;
};
using t_echobusmoduleDigital = EchobusModule<t_echobuschannelDigital, 1, kEchobusDigitalPorts>;
using t_echobusmoduleAnalogic = EchobusModule<t_echobuschannelAnalogic, 0, kEchobusAnalogPorts>;

struct t_echobuszone {
    int64_t Zone_Id = -1;
    int ZoneNumber = 0;
    int CommunicationSection_Id = -1;
};

// Indexed by card number, zones by zone number.
using EchobusDigitalModules = std::array<t_echobusmoduleDigital, echobus::kCards>;
using EchobusAnalogModules = std::array<t_echobusmoduleAnalogic, echobus::kCards>;
using EchobusZones = std::array<t_echobuszone, echobus::kZones>;

// Records set up as empty: the ids -1, the counts 0, every channel's id -1.
void echobuszonestaticinit(t_echobuszone& zone);
void echobuschannelDigitalstaticinit(t_echobuschannelDigital& channel);
void echobuschannelAnalogicstaticinit(t_echobuschannelAnalogic& channel);
void echobusmoduleDigitalstaticinit(t_echobusmoduleDigital& module);
void echobusmoduleAnalogicstaticinit(t_echobusmoduleAnalogic& module);

// ---- Loaders ----------------------------------------------------------------------------------
//
// Each reads one view; a failed query logs its line and leaves the tables
// set up empty; a row with a field out of range logs an error naming the
// field and the row's id and is skipped. The counts are the records filled,
// -1 when the view gave no row.

// retrive_echobus_modules: every card's two records set up anew; a module
// fills the digital record of its card (MSP) when IS_BOOLEAN is 1, else the
// analog one.
void retrive_echobus_modules(const std::string& view, EchobusAnalogModules& analog, int& analog_count,
                             EchobusDigitalModules& digital, int& digital_count);
// retrive_echobus_channels: each channel into the module of its CARDNUM (the
// analog one when the card has both), in the input slot of its port (MSP)
// when OPTIONALP holds "ECHOBUS_CHANNEL_IN", the output slot when it holds
// "ECHOBUS_CHANNEL_OUT", or both. Run after retrive_echobus_modules; the
// counts are the channel rows taken into analog and digital modules.
void retrive_echobus_channels(const std::string& view, EchobusAnalogModules& analog, int& analog_count,
                              EchobusDigitalModules& digital, int& digital_count);
// retrive_echobus_zones: every zone set up anew, then each row into the zone
// of its number (MSP, 0 to 254).
void retrive_echobus_zones(const std::string& view, EchobusZones& zones, int& count);

// The loaded modules and their channels on the console.
void out_map_echobus(const EchobusAnalogModules& analog, const EchobusDigitalModules& digital);

// retrive_echobus_pollingmodules: every card's analog and digital record set
// up anew, then filled from the rows of `view` that are readable and carry
// "POLLING_TIMER=" in OPTIONALP. A row that does not read is skipped with its
// line; a failed query leaves the tables empty. The counts are the records
// filled, -1 when the view gave none.
void retrive_echobus_pollingmodules(const std::string& view, echobus::PolledCards& analog, int& analog_count,
                                    echobus::PolledCards& digital, int& digital_count);

// The polling time of an OPTIONALP text: the value after "POLLING_TIMER="
// (blanks, tabs and "=" skipped, cut at a blank or tab, at most 5
// characters); none without the tag or a whole number.
std::optional<int> polling_timer_of(std::string_view optionalp);
