// The tag tables of the panel's container kinds: tag number to the tag text
// that a relation row's OPTIONAL names ("tag_complex_element='<text>'"). The
// numbers are the keys under which a container keeps its value objects and
// by which the kinds' status and call code address them.
#pragma once

#include <map>
#include <string>

using map_int_of_string = std::map<int, std::string>;

namespace haitags {

// No tag 6: the panel's alarm bit 3 has no value object.
inline const map_int_of_string kArea = {
    {1, "current_status"}, {2, "burglary_alarm"}, {3, "fire_alarm"},         {4, "gas_alarm"}, {5, "freeze_alarm"},
    {7, "water_alarm"},    {8, "duress_alarm"},   {9, "temperature_alarm"}, {10, "cmd"},
};

inline const map_int_of_string kZone = {
    {1, "current_status"}, {2, "latched_status"}, {3, "arming_status"}, {4, "cmd"},
};

inline const map_int_of_string kUnit = {
    {1, "onoff"},      {2, "dimmer"},      {3, "scene"},      {4, "level"},       {5, "counter"},
    {6, "brightness"}, {11, "cmd_onoff"},  {12, "cmd_dimmer"}, {13, "cmd_scene"}, {14, "cmd_level"},
    {15, "cmd_counter"}, {16, "cmd_brightness"},
};

inline const map_int_of_string kThermostat = {
    {1, "communication"},
    {2, "alarm_freeze"},
    {3, "current_temperature"},
    {4, "heat_setpoint"},
    {5, "cool_setpoint"},
    {6, "system_mode"},
    {7, "fan_mode"},
    {8, "hold_status"},
    {9, "current_humidity"},
    {10, "humidity_sp"},
    {11, "dehumidity_sp"},
    {12, "onoff_heating"},
    {13, "onoff_cooling"},
    {14, "onoff_humidifying"},
    {15, "onoff_dehumidifying"},
    {103, "cmd_current_temperature"},
    {104, "cmd_heat_setpoint"},
    {105, "cmd_cool_setpoint"},
    {106, "cmd_system_mode"},
    {107, "cmd_fan_mode"},
    {108, "cmd_hold_status"},
    {109, "cmd_current_humidity"},
    {110, "cmd_humidity_sp"},
    {111, "cmd_dehumidity_sp"},
};

// Enclosures and messages share one table.
inline const map_int_of_string kEnclosure = {
    {1, "temperature"}, {2, "heat_setpoint"}, {3, "cool_setpoint"}, {4, "humidity"}, {5, "humiditying_setpoint"},
    {6, "dehumiditying_setpoint"}, {7, "generic"}, {8, "high_setpoint"}, {9, "low_setpoint"}, {10, "status"},
};

}  // namespace haitags
