/*
 * Translates between WHO 4 frames on the bus and the kinds of value the core knows, in both
 * directions. For reading, ReadThermoFrame classifies the address, then turns the WHAT or the
 * dimension into flags and carried texts; ThermoStateRows ties those flags to kinds, and
 * ThermoClassesReached ties the address to object classes. For writing, ThermoCommandRows lists
 * frame patterns by class, kind and value, and ExpandThermoFrame fills their placeholders. The
 * small code tables and temperature helpers serve one direction each, except the fan speed
 * exchange, which is its own inverse. The tables are constant, so calls share no changing state.
 */
#include "scs_who4_codec.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Tarsel02.h"

namespace LOCAL_SCSWho4 {

namespace {

// Index = ordinal; ordinals 0 and 1 name nothing.
constexpr std::array<const char*, kLastKind + 1> kKindNames = {
    "",
    "",
    "remote_control",
    "season",
    "mode",
    "automatic",
    "heat_requesting",
    "cool_requesting",
    "failure",
    "temperature",
    "setpoint_heat_max",
    "setpoint_heat_min",
    "setpoint_heat_protection",
    "setpoint_heat_eco",
    "setpoint_heat_comfort",
    "setpoint_cool_max",
    "setpoint_cool_min",
    "setpoint_cool_protection",
    "setpoint_cool_eco",
    "setpoint_cool_comfort",
    "heat_thr_1",
    "heat_thr_2",
    "heat_thr_3",
    "cool_thr_1",
    "cool_thr_2",
    "cool_thr_3",
    "setpoint",
    "knob",
    "holiday_days",
    "scenario",
    "fanspeed",
    "actuator",
    "offset",
    "setpoint_actual",
    "pump",
};

// One offset as the bus writes it and as a signed number. In the codes listed, a leading 1 marks a
// negative: "12" stands for "-2".
struct OffsetRow {
    const char* code;
    const char* number;
};
constexpr OffsetRow kOffsets[] = {
    {"00", "0"}, {"01", "1"}, {"02", "2"}, {"03", "3"}, {"11", "-1"}, {"12", "-2"}, {"13", "-3"},
};

// One actuator status: the value type it applies to, the text carried by the frame and the value
// it becomes. The same text can mean different things by type: "3" becomes "0" for type 1 and "2"
// for type 2.
struct ActuatorRow {
    int valuesType;
    const char* carried;
    const char* value;
};
// ValuesType 0 and any other type than these three take the row of -1.
constexpr ActuatorRow kActuatorRows[] = {
    {1, "2", "1"}, {1, "3", "0"},                                  //
    {2, "2", "1"}, {2, "3", "2"},                                  //
    {3, "6", "1"}, {3, "7", "2"}, {3, "8", "3"}, {3, "9", "5"},  //
    {-1, "1", "1"},
};

// The format may hold one or two "%s" and nothing else that takes an argument; with one, b is
// passed and ignored. Text beyond 255 characters is cut off, and the result is still terminated.
std::string line(const char* format, const std::string& a, const std::string& b = "") {
    char text[256];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

// Sorts a WHERE by its shape, first match wins, so the order of the tests matters. A shape that
// fits no branch, such as "123#1", comes back with the record's defaults, and so does "#0".
ThermoAddress classify(const std::string& where, std::vector<std::string>& notes) {
    ThermoAddress a;
    const size_t n = where.size();
    const bool hash = where.find('#') != std::string::npos;
    if (where == "#0") return a;
    if (where == "0") {
        // Must be tested before the branch for addresses without "#", which would take "0" for the
        // master probe of zone 0.
        a.Class = ThermoAddressClass::Unit;
    } else if (n >= 4 && where.compare(0, 3, "#0#") == 0) {
        // Only a note is added and the class keeps its default. The test stands before the general
        // "#" branch, which would otherwise read "#0#1" as zone "0#1".
        notes.push_back(line("Trovata Centrale, [%s]", where.substr(2)));
    } else if (n >= 2 && where[0] == '#') {
        a.Class = ThermoAddressClass::HashZone;
        a.Zone = where.substr(1);
        notes.push_back(line("Trovata Zona, [%s]", a.Zone));
    } else if (!hash && n > 0) {
        // A plain number is a zone seen through its master probe: "12" gives zone "12" and probe
        // "0".
        a.Class = ThermoAddressClass::MasterProbe;
        a.Zone = where;
        a.Probe = "0";
        notes.push_back(line("Trovata Sonda Master, [%s]", a.Zone));
    } else if (n == 3 && where[1] == '#' && where[0] == '0') {
        // "0#1" is pump 1. This has to come before the next branch, which has the same shape and
        // would make it actuator 1 of zone 0.
        a.Class = ThermoAddressClass::Pump;
        a.Pump = where.substr(2, 1);
        notes.push_back(line("Trovata Pompa, [%s]", a.Pump));
    } else if (n == 3 && where[1] == '#') {
        a.Class = ThermoAddressClass::Actuator;
        a.Zone = where.substr(0, 1);
        a.Actuator = where.substr(2, 1);
        notes.push_back(line("Trovato attuatore, [%s][%s]", a.Zone, a.Actuator));
    } else if (n == 4 && where[2] == '#') {
        // The form for two-digit zones: "12#1" is actuator 1 of zone "12", as "3#1" is actuator 1
        // of zone "3".
        a.Class = ThermoAddressClass::Actuator;
        a.Zone = where.substr(0, 2);
        a.Actuator = where.substr(3, 1);
        notes.push_back(line("Trovato attuatore, [%s][%s]", a.Zone, a.Actuator));
    } else if (n == 3 && hash && where[0] == '0') {
        a.Class = ThermoAddressClass::AllProbes;
        a.Zone = where.substr(0, 1);
        notes.push_back(line("Trovata Comando a tutte le Sonde, [%s]", a.Zone));
    } else if (n == 3 && hash) {
        a.Class = ThermoAddressClass::SlaveProbe;
        a.Zone = where.substr(0, 1);
        a.Probe = where.substr(2, 1);
        notes.push_back(line("Trovato Comando ad una Singola Sonda Slave, [%s][%s]", a.Zone, a.Probe));
    }
    return a;
}

// The WHAT of a command frame: a season, a mode, and with "x10" the
// set-point it goes to.
void read_what(const std::string& what, ThermoFrame& f) {
    f.Notes.emplace_back("What non \xE8 zero");
    // A WHAT may carry a parameter after "#": "110#0215" splits into the code "110" and the
    // temperature "0215". A code matched by none of the branches below sets no flag and is not
    // refused.
    const Tarsel02::StringList parts = Tarsel02::Explode(what, "#");
    if (parts.empty()) {
        f.Refused = true;
        return;
    }
    const std::string& p = parts[0];
    f.Notes.push_back(line("Explode What non \xE8 zero:[0]->%s", p));
    if (p == "0") {
        f.Flags |= kSeason0;
    } else if (p == "1") {
        f.Flags |= kSeason1;
    } else if (p == "40") {
        f.Flags |= kModeFrom40;
    } else if (p.size() == 3) {
        // The first character is left out of the decision, so "110", "210" and "310" are handled
        // alike.
        const std::string tail = p.substr(1, 2);
        f.Notes.push_back(line("Exploded [0].(1,2) = %s", tail));
        if (tail == "02") {
            f.Flags |= kModeTo2;
        } else if (tail == "03") {
            f.Flags |= kModeTo3;
        } else if (tail == "10") {
            f.Flags |= kModeFrom10;
            // The set-point flag is raised only with a temperature present. "110#0215" sets both
            // flags and carries "21.5"; a bare "110" changes the mode alone.
            if (parts.size() > 1) {
                f.Flags |= kSetpointFlag;
                f.Carried = DecodeThermoTemperature(parts[1]);
            }
        } else if (tail == "11") {
            f.Flags |= kModeFrom11;
        } else if (tail == "15") {
            f.Flags |= kModeFrom15;
        }
    } else if (p.size() == 4 && p[1] == '2') {
        f.Flags |= kModeFromFour;
    }
}

// A dimension frame. Every flag that carries a value is set only when the
// frame holds it: a status request ("*#4*1*12##") names a dimension and no
// value, and must not blank what the core knows.
void read_dimension(const std::string& dimension, const std::vector<std::string>& values, ThermoAddressClass address,
                    ThermoFrame& f) {
    // SCSMessage::Parse has already removed the "#", but a dimension that still has it is accepted
    // too.
    const std::string d = !dimension.empty() && dimension[0] == '#' ? dimension.substr(1) : dimension;
    f.Notes.push_back(line("Explode DIMENSION non \xE8 zero:[0]->%s", d));
    // values[0] is the dimension token itself, so the data starts at index 1: "#4*1*0*0215" holds
    // "0" and "0215", and value1 is "0215".
    const bool has1 = values.size() > 1;
    const bool has2 = values.size() > 2;
    const std::string value1 = has1 ? values[1] : std::string();
    if (d == "0") {
        f.Notes.emplace_back("Aggiorno Temperatura");
        if (has1) {
            f.Flags |= kTemperatureFlag;
            f.Carried = DecodeThermoTemperature(value1);
            f.Notes.push_back(line("Temperatura = [%s]", f.Carried));
        }
    } else if (d == " " || d == "11") {
        // "11" is where the bus tells the fan speed (the library's own fan
        // command writes it there); the one-blank row stays beside it.
        if (has1) {
            f.Flags |= kFanSpeedFlag;
            // The bus and the core use 0 and 15 the other way round, so the speed is exchanged
            // before it is carried.
            f.Carried = ExchangeFanSpeed(value1);
        }
    } else if (d == "12") {
        if (has1) {
            f.Flags |= kActualSetpoint;
            f.Carried = DecodeThermoTemperature(value1);
        }
    } else if (d == "13") {
        if (has1) {
            f.Flags |= kOffsetFlag;
            f.Carried = DecodeOffsetNumber(value1);
        }
    } else if (d == "19") {
        // Both valve texts must be present, cooling first and heating second. With one of them
        // missing neither is reported, since a single flag covers the pair.
        if (has2) {
            f.Flags |= kValves;
            f.Cooling = value1;
            f.Heating = values[2];
        }
    } else if (d == "20") {
        f.Notes.emplace_back("Actuator Status...");
        // The same dimension serves pumps and actuators, and the address class decides which:
        // "0#1" is a pump, "3#1" an actuator. With another class no flag is set. The value is
        // carried raw, because turning an actuator status into a value needs the value type, which
        // the frame does not hold.
        if (has1 && address == ThermoAddressClass::Pump) {
            f.Flags |= kPumpStatus;
            f.Carried = value1;
            f.Notes.emplace_back("...Is Pumpe");
            f.Notes.push_back(line("...with Value \"%s\"", value1));
        } else if (has1 && address == ThermoAddressClass::Actuator) {
            f.Flags |= kActuatorStatus;
            f.Carried = value1;
            f.Notes.emplace_back("...Is Actuator");
            f.Notes.push_back(line("...with Value \"%s\"", value1));
        }
    } else if (d != "14" && d != "22" && d != "30") {
        // Dimensions 14, 22 and 30 are accepted without setting a flag; one that no branch knows
        // marks the frame as refused.
        f.Refused = true;
    }
}

}  // namespace

// The search starts at 2 because the names at 0 and 1 are empty and would match an empty
// description. The comparison is exact: "mode" gives 4, "Mode" gives kNoKind.
int ThermoKindOf(const std::string& description) {
    for (int ordinal = 2; ordinal <= kLastKind; ++ordinal)
        if (description == kKindNames[static_cast<size_t>(ordinal)]) return ordinal;
    return kNoKind;
}

const char* ThermoKindName(int ordinal) {
    // An ordinal out of range gets the same empty text as 0 and 1, so a caller can test for a name
    // without knowing the limits. The returned text is static and must not be freed.
    if (ordinal < 0 || ordinal > kLastKind) return "";
    return kKindNames[static_cast<size_t>(ordinal)];
}

// Expects a sign digit and three digits of tenths: "0215" gives "21.5" and "1050" gives "-5.0". A
// text of another length gives "0", without a decimal.
std::string DecodeThermoTemperature(const std::string& text) {
    if (text.size() != 4) return "0";
    const int tenths = std::atoi(text.substr(1).c_str());
    char out[32];
    // The sign is applied to the integer, so "1000" gives "0.0" and not "-0.0".
    std::snprintf(out, sizeof out, "%.1f", (text[0] == '1' ? -tenths : tenths) * 0.1);
    return out;
}

std::string DecodeOffsetNumber(const std::string& code) {
    // A code outside the table counts as no offset and yields "0".
    for (const auto& row : kOffsets)
        if (code == row.code) return row.number;
    return "0";
}

// Swaps 0 and 15 and leaves other speeds alone, so applying it twice gives back the first value.
std::string ExchangeFanSpeed(const std::string& value) {
    if (value == "0") return "15";
    if (value == "15") return "0";
    return value;
}

std::string ThermoActuatorValue(int valuesType, const std::string& carried) {
    // Types outside 1 to 3 share the row of -1, in which only "1" is known. A text without a row
    // yields "0": type 3 with "8" gives "3", type 1 with "8" gives "0".
    const int type = valuesType >= 1 && valuesType <= 3 ? valuesType : -1;
    for (const auto& row : kActuatorRows)
        if (row.valuesType == type && carried == row.carried) return row.value;
    return "0";
}

// Reads one parsed message without touching any object; the caller gets flags, texts and log notes
// to act on. A frame without a WHERE is refused before anything else is looked at.
ThermoFrame ReadThermoFrame(const SCSClasses::SCSMessage& message) {
    ThermoFrame f;
    if (message.Where.empty()) {
        f.Refused = true;
        return f;
    }
    // Must run before the dimension is read, since dimension 20 is understood through the address
    // class.
    f.Address = classify(message.Where, f.Notes);
    // The WHAT wins over a dimension if both are filled. With neither, the result holds the
    // address and its notes, and no flag is set here.
    if (!message.What.empty()) {
        read_what(message.What, f);
    } else if (!message.Dimension.empty()) {
        read_dimension(message.Dimension, message.Values, f.Address.Class, f);
    }
    return f;
}

// Each row says which kind a flag updates and where its value comes from. One frame can match
// several rows: "110#0215" updates the mode and the set-point, and kValves appears twice for
// heating and cooling. A reader that stops at the first match would lose updates. read_what sets
// at most one season flag per frame, so the row with both needs a test for either flag.
const std::vector<ThermoStateRow>& ThermoStateRows() {
    using S = ThermoValueSource;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ThermoStateRow> rows = {
        {kActuatorStatus, kActuator, S::ActuatorTable},
        {kPumpStatus, kPump, S::Carried},
        {kSeason0, kSeason, S::Fixed0},
        {kSeason1, kSeason, S::Fixed1},
        {kModeFrom40, kMode, S::Fixed5},
        {kSeason0 | kSeason1, kMode, S::Fixed5},
        {kModeFrom15, kMode, S::Fixed5},
        {kModeFrom10, kMode, S::Fixed5},
        {kModeTo3, kMode, S::Fixed3},
        {kModeFrom11, kMode, S::Fixed5},
        {kModeTo2, kMode, S::Fixed2},
        {kModeFromFour, kMode, S::Fixed5},
        {kFanSpeedFlag, kFanSpeed, S::Carried},
        {kOffsetFlag, kOffset, S::Carried},
        {kSetpointFlag, kSetpoint, S::Carried},
        {kActualSetpoint, kSetpointActual, S::Carried},
        {kTemperatureFlag, kTemperature, S::Carried},
        {kValves, kHeatRequesting, S::Heating},
        {kValves, kCoolRequesting, S::Cooling},
    };
    return rows;
}

// The result is a bit set with one bit per object class, so the class constants must stay below
// the width of an unsigned int. A master probe address reaches zones and central zones: two bits
// from one address.
uint32_t ThermoClassesReached(ThermoAddressClass address) {
    constexpr auto bit = [](int cls) { return 1u << cls; };
    switch (address) {
        case ThermoAddressClass::MasterProbe: return bit(kZoneClass) | bit(kCentralZoneClass);
        case ThermoAddressClass::SlaveProbe: return bit(kSlaveProbeClass);
        case ThermoAddressClass::Unit:
        // The unit address and the one for all probes concern zones, slave probes and central
        // zones together.
        case ThermoAddressClass::AllProbes: return bit(kZoneClass) | bit(kSlaveProbeClass) | bit(kCentralZoneClass);
        case ThermoAddressClass::HashZone: return bit(kHashZoneClass);
        case ThermoAddressClass::Actuator:
        case ThermoAddressClass::Pump:
        // 0 means that no class is reached through this set. Actuator and pump frames still raise
        // their own status flags in read_dimension.
        case ThermoAddressClass::None: return 0;
    }
    // Reached only by a value outside the enumeration. Without a default label above, a compiler
    // that checks enum switches can point out a new enumerator.
    return 0;
}


// ---- Commands from the core --------------------------------------------------------------------

std::string EncodeThermoTemperature(const std::string& degrees) {
    const float value = Tarsel02::StringToFloat(degrees);
    char tenths[64];
    // The sign travels in the leading digit, so the magnitude is printed alone, rounded to whole
    // tenths and padded to three digits: "21.5" becomes "0215" and "-5" becomes "1050".
    // DecodeThermoTemperature reads this form back.
    std::snprintf(tenths, sizeof tenths, "%03.0f", static_cast<double>(std::fabs(value * 10.0f)));
    return std::string(value < 0 ? "1" : "0") + tenths;
}

bool IsDecimalDigits(const std::string& text) {
    // A sign, a blank or a decimal point makes the text fail, as does an empty one. The length is
    // not limited, so a pass does not promise that the number fits an int.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string ThermoActuatorCommand(int valuesType, const std::string& value) {
    // The way back from ThermoActuatorValue: a value of the core and the status sent for it. For
    // type 3 both "0" and "5" send "9", which reads back as "5".
    struct Row {
        int valuesType;
        const char* value;
        const char* status;
    };
    // ValuesType 0 and any type but these three take the row of -1.
    static constexpr Row kRows[] = {
        {1, "0", "3"}, {1, "1", "2"},                                               //
        {2, "0", "4"}, {2, "1", "2"}, {2, "2", "3"},                                //
        {3, "0", "9"}, {3, "1", "6"}, {3, "2", "7"}, {3, "3", "8"}, {3, "5", "9"},  //
        {-1, "1", "1"},
    };
    const int type = valuesType >= 1 && valuesType <= 3 ? valuesType : -1;
    for (const auto& row : kRows)
        if (row.valuesType == type && value == row.value) return row.status;
    // A value without a row sends "0": type 1 knows just "0" and "1", so "2" ends here.
    return "0";
}

// Decides whether a command row applies to the value the core asks for. Modes are compared as
// numbers, off and on as text.
bool ThermoMatches(ThermoMatch match, const std::string& value) {
    switch (match) {
        case ThermoMatch::Any: return true;
        case ThermoMatch::Mode2: return Tarsel02::StringToInteger(value) == 2;
        case ThermoMatch::Mode3: return Tarsel02::StringToInteger(value) == 3;
        case ThermoMatch::Mode4: return Tarsel02::StringToInteger(value) == 4;
        case ThermoMatch::Mode5: return Tarsel02::StringToInteger(value) == 5;
        case ThermoMatch::Off: return value == "0";
        // Whatever is not exactly "0" counts as on, an empty text included, so Off and On never
        // both hold.
        case ThermoMatch::On: return value != "0";
    }
    return false;
}

// Rows of the same class and kind are told apart by the match on the value and, for modes 4 and 5
// of the central unit, by the unit's automatic state. As the table stands, at most one row fits a
// request; a new row must not overlap another. A mode outside 2 to 5 has no row.
const std::vector<ThermoCommandRow>& ThermoCommandRows() {
    using M = ThermoMatch;
    using U = ThermoUnitAutomatic;
    using S = ThermoStep;
    using G = ThermoGuard;
    using T = ThermoTemperature;
    using V = ThermoValue;
    // Mode 4 is mode 5 after a report: the two rows share their frames.
    const std::vector<const char*> zoneMode5 = {"*4*40*{Z}##", "*#4*{Z}*#14*{T}*3##", "*#4*{Z}##"};
    const std::vector<const char*> centralZoneMode5 = {"*4*40*{Z}##", "*#4*#{Z}*#14*{T}*3##", "*#4*{Z}##"};
    // These patterns have no {T}, so their rows take T::None. A row whose frames contain {T} must
    // name a temperature source, as the manual pair below does.
    const std::vector<const char*> unitAutomaticMode5 = {"*4*311#3100*#{Z}##", "*4*311#3100*#0#{Z}##"};
    const std::vector<const char*> unitManualMode5 = {"*#4*{Z}*#14*{T}*3##", "*#4*#0#{Z}*#14*{T}*3##"};
    // Zone 3, actuator 1 and status 2 give "*#4*3#1*#20*2##", the address shape that classify
    // takes for an actuator.
    const std::vector<const char*> actuator = {"*#4*{Z}#{N}*#20*{V}##"};
    const std::vector<const char*> pump = {"*#4*0#{P}*#20*{V}##"};
    // The pattern lists above are locals and end with the call, but the rows hold copies of them,
    // and the pointers inside lead to string literals that last as long as the program.
    static const std::vector<ThermoCommandRow> rows = {
        // Zone
        {kZoneClass, kMode, M::Mode2, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*40*{Z}##", "*4*302*{Z}##", "*4*302*#0#{Z}##"}},
        {kZoneClass, kMode, M::Mode3, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*40*{Z}##", "*4*303*{Z}##", "*4*303*#0#{Z}##"}},
        {kZoneClass, kMode, M::Mode4, U::Any, S::ReportMode5, 0, G::None, T::ParentSetpointOr0200, V::AsCalled,
         zoneMode5},
        {kZoneClass, kMode, M::Mode5, U::Any, S::None, 0, G::None, T::ParentSetpointOr0200, V::AsCalled, zoneMode5},
        {kZoneClass, kAutomatic, M::Off, U::Any, S::ZoneAutomatic, 0, G::ModeAndSetpointSet, T::ParentSetpoint,
         V::AsCalled, {"*#4*{Z}*#14*{T}*3##", "*#4*#0#{Z}*#14*{T}*3##"}},
        {kZoneClass, kAutomatic, M::On, U::Any, S::ZoneAutomatic, 0, G::ModeAndSetpointSet, T::None, V::AsCalled,
         {"*4*3100*#{Z}##"}},
        {kZoneClass, kSeason, M::Any, U::Any, S::None, 0, G::None, T::None, V::AsCalled, {"*4*{V}*{Z}##"}},
        {kZoneClass, kFanSpeed, M::Any, U::Any, S::None, 0, G::None, T::None, V::FanSpeed, {"*#4*{Z}*#11*{V}##"}},
        {kZoneClass, kSetpoint, M::Any, U::Any, S::DelaySetpoint, 5, G::None, T::Own, V::AsCalled,
         {"*#4*{Z}*#14*{T}*3##", "*#4*#0#{Z}*#14*{T}*3##", "*4*40*{Z}##", "*#4*{Z}##"}},
        {kZoneClass, kActuator, M::Any, U::Any, S::None, 0, G::None, T::None, V::Actuator, actuator},
        {kZoneClass, kPump, M::Any, U::Any, S::None, 0, G::None, T::None, V::AsCalled, pump},
        // Central zone
        {kCentralZoneClass, kMode, M::Mode2, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*40*{Z}##", "*4*302*#{Z}##"}},
        {kCentralZoneClass, kMode, M::Mode3, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*40*#{Z}##", "*4*303*#{Z}##"}},
        {kCentralZoneClass, kMode, M::Mode4, U::Any, S::ReportMode5, 0, G::None, T::ParentSetpoint, V::AsCalled,
         centralZoneMode5},
        {kCentralZoneClass, kMode, M::Mode5, U::Any, S::None, 0, G::None, T::ParentSetpoint, V::AsCalled,
         centralZoneMode5},
        {kCentralZoneClass, kAutomatic, M::Off, U::Any, S::None, 0, G::ModeAndSetpointSet, T::ParentSetpoint,
         V::AsCalled, {"*#4*#{Z}*#14*{T}*3##"}},
        {kCentralZoneClass, kAutomatic, M::On, U::Any, S::None, 0, G::ModeAndSetpointSet, T::None, V::AsCalled,
         {"*4*3100*#{Z}##"}},
        {kCentralZoneClass, kSeason, M::Any, U::Any, S::None, 0, G::None, T::None, V::AsCalled, {"*4*{V}*#{Z}##"}},
        {kCentralZoneClass, kFanSpeed, M::Any, U::Any, S::None, 0, G::None, T::None, V::FanSpeed,
         {"*#4*{Z}*#11*{V}##", "*#4*#0#{Z}*#11*{V}##"}},
        {kCentralZoneClass, kSetpoint, M::Any, U::Any, S::DelaySetpoint, 5, G::None, T::Own, V::AsCalled,
         {"*4*40*{Z}##", "*#4*#{Z}*#14*{T}*3##", "*#4*{Z}##"}},
        {kCentralZoneClass, kActuator, M::Any, U::Any, S::None, 0, G::None, T::None, V::Actuator, actuator},
        {kCentralZoneClass, kPump, M::Any, U::Any, S::None, 0, G::None, T::None, V::AsCalled, pump},
        // Central unit
        {kCentralUnitClass, kMode, M::Mode2, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*302*{Z}##", "*4*302*#0#{Z}##"}},
        {kCentralUnitClass, kMode, M::Mode3, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*303*{Z}##", "*4*303*#0#{Z}##"}},
        {kCentralUnitClass, kMode, M::Mode4, U::One, S::ReportMode5, 0, G::AutomaticAndSetpointSet, T::None,
         V::AsCalled, unitAutomaticMode5},
        {kCentralUnitClass, kMode, M::Mode4, U::NotOne, S::ReportMode5, 0, G::AutomaticAndSetpointSet,
         T::ParentSetpoint, V::AsCalled, unitManualMode5},
        {kCentralUnitClass, kMode, M::Mode5, U::One, S::None, 0, G::AutomaticAndSetpointSet, T::None, V::AsCalled,
         unitAutomaticMode5},
        {kCentralUnitClass, kMode, M::Mode5, U::NotOne, S::None, 0, G::AutomaticAndSetpointSet, T::ParentSetpoint,
         V::AsCalled, unitManualMode5},
        {kCentralUnitClass, kAutomatic, M::Off, U::Any, S::UnitAutomatic, 0, G::SetpointSet, T::ParentSetpoint,
         V::AsCalled, {"*#4*#0#{Z}*#14*{T}*3##"}},
        {kCentralUnitClass, kAutomatic, M::On, U::Any, S::UnitAutomatic, 0, G::SetpointSet, T::None, V::AsCalled,
         {"*4*3100*#0#{Z}##"}},
        {kCentralUnitClass, kSeason, M::Any, U::Any, S::None, 0, G::None, T::None, V::AsCalled,
         {"*4*{V}*{Z}##", "*4*{V}*#0#{Z}##"}},
        {kCentralUnitClass, kFanSpeed, M::Any, U::Any, S::None, 0, G::None, T::None, V::FanSpeed,
         {"*#4*{Z}*#11*{V}##", "*#4*#0#{Z}*#11*{V}##"}},
        {kCentralUnitClass, kSetpoint, M::Any, U::Any, S::DelaySetpoint, 10, G::None, T::Own, V::AsCalled,
         {"*#4*#0#{Z}*#14*{T}*3##"}},
    };
    return rows;
}

// Copies the pattern and replaces each known placeholder: with Z "1" and T "0215",
// "*#4*{Z}*#14*{T}*3##" becomes "*#4*1*#14*0215*3##". Inserted text is not scanned again.
std::string ExpandThermoFrame(const char* pattern, const ThermoFields& fields) {
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        // The test of p[1] comes first so that p[2] is not read past the end of a pattern that
        // closes with "{".
        if (p[0] == '{' && p[1] != '\0' && p[2] == '}') {
            switch (p[1]) {
                case 'Z': out += fields.Z; break;
                case 'N': out += fields.N; break;
                case 'P': out += fields.P; break;
                case 'V': out += fields.V; break;
                case 'T': out += fields.T; break;
                // An unknown letter is copied with its braces, so a mistyped placeholder stays
                // visible in the frame.
                default: out.append(p, 3); break;
            }
            // Two steps here and one from the loop pass over the three characters of the
            // placeholder.
            p += 2;
            continue;
        }
        out += *p;
    }
    return out;
}

}  // namespace LOCAL_SCSWho4
