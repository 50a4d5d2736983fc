// What a WHO 4 (thermoregulation) frame tells: the kind of address its
// WHERE names, the states its WHAT or its dimension carries, and the kinds
// of data point a thermoregulation device has. Pure: a parsed frame in, a
// record out, the debug lines the reading would log handed back as texts.
// The thermoregulation library applies the record to its tree; the fuzz
// target reads frames through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scs_message_codec.h"

namespace LOCAL_SCSWho4 {

// Node classes: bits 0 to 7 of a node's TypeCode.
enum ThermoClass : int {
    kPlainClass = 0,
    kHashZoneClass = 2,  // what a "#Z" WHERE is matched against; nothing is loaded as it
    kZoneClass = 3,
    kCentralUnitClass = 6,
    kSlaveProbeClass = 18,
    kCentralZoneClass = 19,
};

// Kinds of data point by their ordinal; the kind code is ordinal x 256
// (bits 8 to 15 of TypeCode), so it never clashes with a central unit's
// zone keys 7, 8, 9 and 16.
enum ThermoKind : int {
    kNoKind = 0,
    kRemoteControl = 2,
    kSeason = 3,
    kMode = 4,
    kAutomatic = 5,
    kHeatRequesting = 6,
    kCoolRequesting = 7,
    kFailure = 8,
    kTemperature = 9,
    kSetpoint = 26,
    kFanSpeed = 30,
    kActuator = 31,
    kOffset = 32,
    kSetpointActual = 33,
    kPump = 34,
    kLastKind = 34,
};
constexpr int KindCode(int ordinal) { return ordinal * 256; }

// The ordinal of a DESCRIPTION text (exact comparison), 0 for none.
int ThermoKindOf(const std::string& description);
// The DESCRIPTION text of an ordinal, "" for none.
const char* ThermoKindName(int ordinal);

// "0215" -> "21.5", "1050" -> "-5.0"; any text not of four characters -> "0".
std::string DecodeThermoTemperature(const std::string& text);
// A local offset code as a signed number ("12" -> "-2"); unknown codes "0".
std::string DecodeOffsetNumber(const std::string& code);
// Fan speeds travel with "0" and "15" exchanged, both ways.
std::string ExchangeFanSpeed(const std::string& value);

enum class ThermoAddressClass { None, Unit, MasterProbe, SlaveProbe, HashZone, AllProbes, Actuator, Pump };

struct ThermoAddress {
    ThermoAddressClass Class = ThermoAddressClass::None;
    std::string Zone;
    std::string Probe;
    std::string Pump;
    std::string Actuator;
};

// State flags a frame may carry, one bit each.
enum ThermoFlag : uint32_t {
    kActuatorStatus = 1u << 0,
    kPumpStatus = 1u << 1,
    kSeason0 = 1u << 2,
    kSeason1 = 1u << 3,
    kModeFrom40 = 1u << 4,
    kModeFrom15 = 1u << 5,
    kModeFrom10 = 1u << 6,
    kModeTo3 = 1u << 7,
    kModeFrom11 = 1u << 8,
    kModeTo2 = 1u << 9,
    kModeFromFour = 1u << 10,
    kFanSpeedFlag = 1u << 11,
    kOffsetFlag = 1u << 12,
    kSetpointFlag = 1u << 13,
    kActualSetpoint = 1u << 14,
    kTemperatureFlag = 1u << 15,
    kValves = 1u << 16,
};

struct ThermoFrame {
    bool Refused = false;  // an empty WHERE, an unknown dimension: nothing applies
    ThermoAddress Address;
    uint32_t Flags = 0;
    std::string Carried;  // the value of the one value-carrying flag (besides the valves)
    std::string Heating;  // valves
    std::string Cooling;
    std::vector<std::string> Notes;  // the reading's debug lines, in order
};

// Reads a WHO 4 frame (Who "4" or "4#"). A flag is set only when the frame
// holds the value it carries: a status request seen on the bus changes no state.
ThermoFrame ReadThermoFrame(const SCSClasses::SCSMessage& message);

// One row of the state flags: a node of `kind` takes `value` when it holds
// another one. The rows in the order they are applied.
enum class ThermoValueSource { Carried, Fixed0, Fixed1, Fixed2, Fixed3, Fixed5, Heating, Cooling, ActuatorTable };
struct ThermoStateRow {
    uint32_t Flags;  // any of these
    int Kind;
    ThermoValueSource Source;
};
const std::vector<ThermoStateRow>& ThermoStateRows();

// The value an actuator of `valuesType` takes for a carried status.
std::string ThermoActuatorValue(int valuesType, const std::string& carried);

// The node classes an address class reaches (bit per class); 0 for any class.
uint32_t ThermoClassesReached(ThermoAddressClass address);


// ---- Commands from the core --------------------------------------------------------------------

// A set-point in degrees ("21.5", "-3") as the four-character temperature of
// a frame: a sign digit and three digits in tenths. 100 degrees or more (or
// -100 or less) gives a longer text, which the frame cannot hold.
std::string EncodeThermoTemperature(const std::string& degrees);
// True for a non-empty text of the digits 0 to 9 only: the only values that
// may stand in a frame as its WHAT or status value, since a link sends every
// frame of the text it is given.
bool IsDecimalDigits(const std::string& text);
// The status an actuator of `valuesType` is commanded with for a core value.
std::string ThermoActuatorCommand(int valuesType, const std::string& value);

// Which call value a command row takes.
enum class ThermoMatch { Any, Mode2, Mode3, Mode4, Mode5, Off, On };
// For a central unit's mode rows: its own automatic child's value
// ("0" when it has none).
enum class ThermoUnitAutomatic { Any, One, NotOne };
// What a row does before its frames, in this order.
enum class ThermoStep {
    None,
    ReportMode5,     // report the called mode node "5", then as mode 5
    DelaySetpoint,   // wait DelaySeconds unless the call is the delayed one
    ZoneAutomatic,   // hand the call to the central unit when its automatic differs
    UnitAutomatic,   // report the automatic child of every zone of the unit
};
// What must hold of the node's container (its Parent) for the frames to go out.
enum class ThermoGuard {
    None,
    ModeAndSetpointSet,       // children "mode" and "setpoint", both non-empty
    AutomaticAndSetpointSet,  // "automatic" ("0" when absent) and "setpoint" non-empty
    SetpointSet,              // child "setpoint", non-empty
};
// Where T (the encoded temperature) comes from.
enum class ThermoTemperature {
    None,
    Own,                 // the called node's value
    ParentSetpoint,      // the container's "setpoint" child; frames with T are left out without one
    ParentSetpointOr0200,  // the same, "0200" (20 degrees) without one
};
// What V (the value in the frame) is and what is stored.
enum class ThermoValue {
    AsCalled,   // V and the stored value are the call's value, which must be digits when V is used
    FanSpeed,   // "0" and "15" exchanged, then digits only; the exchanged value is stored
    Actuator,   // V from the actuator table by ValuesType; the call's value is stored
};

// One row of the command tables: a node of class and kind, a call value that
// matches, and the frames sent in order. Placeholders: {Z} the node's Where,
// {N} its ActuatorNumber, {P} its PumpNumber, {V} the value, {T} the
// temperature.
struct ThermoCommandRow {
    int Class;
    int Kind;
    ThermoMatch Match;
    ThermoUnitAutomatic UnitAutomatic;
    ThermoStep Step;
    int DelaySeconds;
    ThermoGuard Guard;
    ThermoTemperature Temperature;
    ThermoValue Value;
    std::vector<const char*> Frames;
};
// Rows in the order they are tried: the first row of a node's class and kind
// whose value matches is the one taken.
const std::vector<ThermoCommandRow>& ThermoCommandRows();
// Whether a call value takes a row's value match (modes as integers).
bool ThermoMatches(ThermoMatch match, const std::string& value);

struct ThermoFields {
    std::string Z, N, P, V, T;
};
// A frame template with its placeholders filled.
std::string ExpandThermoFrame(const char* pattern, const ThermoFields& fields);

}  // namespace LOCAL_SCSWho4
