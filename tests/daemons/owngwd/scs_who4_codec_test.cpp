// The thermoregulation frames read alone: the temperature and offset
// fields, the kind of address a WHERE names, and the states a WHAT or a
// dimension carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scs_who4_codec.h"

namespace scs_who4_codec_test {

using namespace LOCAL_SCSWho4;
using A = ThermoAddressClass;

ThermoFrame read(const std::string& frame) {
    SCSClasses::SCSMessage message;
    message.Parse(SCSClasses::SplitSCSFrames(frame).at(0));
    return ReadThermoFrame(message);
}

TEST(ScsWho4CodecTest, TemperatureAndOffsetFields) {
    const std::vector<std::pair<std::string, std::string>> temperatures = {
        {"0215", "21.5"}, {"1050", "-5.0"}, {"0000", "0.0"}, {"0005", "0.5"}, {"1999", "-99.9"},
        {"215", "0"},     {"02150", "0"},   {"", "0"},
    };
    for (const auto& [field, degrees] : temperatures) EXPECT_EQ(DecodeThermoTemperature(field), degrees) << field;
    const std::vector<std::pair<std::string, std::string>> offsets = {
        {"00", "0"},  {"01", "1"},  {"02", "2"}, {"03", "3"}, {"11", "-1"}, {"12", "-2"},
        {"13", "-3"}, {"4", "0"},   {"5", "0"},  {"10", "0"}, {"", "0"},    {"011", "0"},
    };
    for (const auto& [code, number] : offsets) EXPECT_EQ(DecodeOffsetNumber(code), number) << code;
}

TEST(ScsWho4CodecTest, KindsByTheirExactDescription) {
    EXPECT_EQ(ThermoKindOf("remote_control"), 2);
    EXPECT_EQ(ThermoKindOf("setpoint"), kSetpoint);
    EXPECT_EQ(ThermoKindOf("setpoint_actual"), kSetpointActual);
    EXPECT_EQ(ThermoKindOf("pump"), kPump);
    EXPECT_EQ(ThermoKindOf("Setpoint"), kNoKind);
    EXPECT_EQ(ThermoKindOf(""), kNoKind);
    for (int ordinal = 2; ordinal <= kLastKind; ++ordinal) EXPECT_EQ(ThermoKindOf(ThermoKindName(ordinal)), ordinal);
}

TEST(ScsWho4CodecTest, AddressClassFromTheWhere) {
    struct Case {
        std::string frame;
        A cls;
        std::string zone, probe, pump, actuator;
    };
    const Case cases[] = {
        {"*#4*0*14##", A::Unit, "", "", "", ""},
        {"*#4*#0*14##", A::None, "", "", "", ""},
        {"*#4*#0#12*14##", A::None, "", "", "", ""},
        {"*#4*#12*14##", A::HashZone, "12", "", "", ""},
        {"*#4*12*14##", A::MasterProbe, "12", "0", "", ""},
        {"*#4*0#2*14##", A::Pump, "", "", "2", ""},
        {"*#4*5#2*14##", A::Actuator, "5", "", "", "2"},
        {"*#4*12#3*14##", A::Actuator, "12", "", "", "3"},
        {"*#4*01#*14##", A::AllProbes, "0", "", "", ""},
        {"*#4*51#*14##", A::SlaveProbe, "5", "#", "", ""},
        {"*#4*123#4*14##", A::None, "", "", "", ""},
        {"*#4*1#4#01*14##", A::MasterProbe, "1", "0", "", ""},  // the level is cut off first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const ThermoFrame f = read(c.frame);
        EXPECT_FALSE(f.Refused);
        EXPECT_EQ(f.Address.Class, c.cls);
        EXPECT_EQ(f.Address.Zone, c.zone);
        EXPECT_EQ(f.Address.Probe, c.probe);
        EXPECT_EQ(f.Address.Pump, c.pump);
        EXPECT_EQ(f.Address.Actuator, c.actuator);
    }
}

TEST(ScsWho4CodecTest, StatesFromTheWhatOrTheDimension) {
    struct Case {
        std::string frame;
        uint32_t flags;
        std::string carried, heating, cooling;
        bool refused = false;
    };
    const Case cases[] = {
        {"*4*0*1##", kSeason0, "", "", ""},
        {"*4*1*1##", kSeason1, "", "", ""},
        {"*4*40*1##", kModeFrom40, "", "", ""},
        {"*4*41*1##", 0, "", "", ""},
        {"*4*302*1##", kModeTo2, "", "", ""},
        {"*4*303*1##", kModeTo3, "", "", ""},
        {"*4*311*1##", kModeFrom11, "", "", ""},
        {"*4*315*1##", kModeFrom15, "", "", ""},
        {"*4*310#0215*1##", kModeFrom10 | kSetpointFlag, "21.5", "", ""},
        {"*4*310*1##", kModeFrom10, "", "", ""},  // no set-point without its field
        {"*4*399*1##", 0, "", "", ""},
        {"*4*1201*1##", kModeFromFour, "", "", ""},
        {"*4*3100*1##", 0, "", "", ""},
        {"*#4*1*0*0215##", kTemperatureFlag, "21.5", "", ""},
        {"*#4*1*12*1030##", kActualSetpoint, "-3.0", "", ""},
        {"*#4*1*13*12##", kOffsetFlag, "-2", "", ""},
        {"*#4*1*19*1*0##", kValves, "", "0", "1"},
        {"*#4*1*#11*0##", kFanSpeedFlag, "15", "", ""},
        {"*#4*1*#11*15##", kFanSpeedFlag, "0", "", ""},
        {"*#4*1*#11*2##", kFanSpeedFlag, "2", "", ""},
        {"*#4*0#2*20*1##", kPumpStatus, "1", "", ""},
        {"*#4*12#3*20*2##", kActuatorStatus, "2", "", ""},
        {"*#4*12*20*2##", 0, "", "", ""},  // a status of neither pump nor actuator
        {"*#4*1*#14*0215*3##", 0, "", "", ""},
        {"*#4*1*22*1##", 0, "", "", ""},
        {"*#4*1*30*1##", 0, "", "", ""},
        // Status requests seen on the bus: a dimension, no value.
        {"*#4*1*0##", 0, "", "", ""},
        {"*#4*1*12##", 0, "", "", ""},
        {"*#4*1*13##", 0, "", "", ""},
        {"*#4*1*19*1##", 0, "", "", ""},
        {"*#4*1*#11##", 0, "", "", ""},
        {"*#4*1*20##", 0, "", "", ""},
        {"*#4*1##", 0, "", "", ""},
        // An unknown dimension, a lone "#" and an empty WHERE refuse the frame.
        {"*#4*1*7*1##", 0, "", "", "", true},
        {"*#4*1*#*1##", 0, "", "", "", true},
        {"*#4**0*0215##", 0, "", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const ThermoFrame f = read(c.frame);
        EXPECT_EQ(f.Refused, c.refused);
        EXPECT_EQ(f.Flags, c.flags);
        EXPECT_EQ(f.Carried, c.carried);
        EXPECT_EQ(f.Heating, c.heating);
        EXPECT_EQ(f.Cooling, c.cooling);
    }
}

TEST(ScsWho4CodecTest, ActuatorValueByItsValuesType) {
    struct Case {
        int valuesType;
        std::string carried, value;
    };
    const Case cases[] = {
        {1, "2", "1"}, {1, "3", "0"}, {1, "1", "0"}, {2, "2", "1"}, {2, "3", "2"}, {2, "4", "0"},
        {3, "6", "1"}, {3, "7", "2"}, {3, "8", "3"}, {3, "9", "5"}, {3, "1", "0"}, {0, "1", "1"},
        {0, "2", "0"}, {7, "1", "1"}, {-1, "1", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThermoActuatorValue(c.valuesType, c.carried), c.value) << c.valuesType << " " << c.carried;
}

}  // namespace scs_who4_codec_test
