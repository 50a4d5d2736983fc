// The thirteen fields of a SAI event by a table of senders: the gateway
// itself, the configurator, a device of the event's zone, a device of another
// zone, a sender that none of the zones holds; and the cut of an over-long
// name to its 511-character slot.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "SAIGatewayutil.h"

namespace sai_event_fields_test {

constexpr int32_t kWebServer = 0x11FA;
constexpr int32_t kConfigurator = 0x1101;

// Partializations Day (41, number 1) and Night (43, number 2); zone 0 "Hall"
// on Day with device 1.1.32 (id 100), zone 1 "Attic" on no partialization with
// device 1.1.48 (id 200).
SaiPlantImage plant() {
    SaiPlantImage p;
    p.partializations = {{1, 41, 1, "Day", 2, 141}, {1, 43, 2, "Night", 1, 143}};
    p.partializations_num = 2;
    t_saizone hall;
    hall.IsValid = 1;
    hall.Zone_Id = 50;
    hall.Zone_Number = 1;
    hall.Zone_Name = "Hall";
    hall.Partialization_Number = 1;
    hall.Partialization_Index = 0;
    hall.DeviceCount = 1;
    hall.Devices[0] = {1, 100, "1120", "Hall PIR"};
    t_saizone attic = hall;
    attic.Zone_Id = 52;
    attic.Zone_Number = 3;
    attic.Zone_Name = "Attic";
    attic.Partialization_Number = -1;
    attic.Partialization_Index = -1;
    attic.Devices[0] = {1, 200, "1130", "Attic PIR"};
    p.zones = {hall, attic};
    p.zones_num = 2;
    return p;
}

using Fields = std::array<std::string, 13>;

TEST(SaiEventFields, BySender) {
    const SaiPlantImage p = plant();
    const auto named = [](uint16_t a) -> std::optional<std::string> {
        if (a == 0x1140) return "Kitchen PIR";
        return std::nullopt;
    };
    const std::string m7 = "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_07";
    const struct {
        const char* what;
        int zone_index;
        uint16_t address;
        Fields fields;
    } cases[] = {
        {"the gateway itself", 0, 0x11FA,
         {"1700000000", "50", "1", "Hall", "41", "1", "Day", "-1", "11FA", "_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME", m7,
          "7", "SAI"}},
        {"the configurator, no zone", -1, 0x1101,
         {"1700000000", "-1", "-1", "-", "-1", "-1", "-", "-1", "1101", "_HVRA_DBCONSTANT_SAI_CONFIGURATOR_NAME", m7,
          "7", "SAI"}},
        {"a device of the zone", 0, 0x1120,
         {"1700000000", "50", "1", "Hall", "41", "1", "Day", "100", "1120", "Hall PIR", m7, "7", "SAI"}},
        // Found in another zone: that zone, and still the named zone's partialization.
        {"a device of another zone", 0, 0x1130,
         {"1700000000", "52", "3", "Attic", "41", "1", "Day", "200", "1130", "Attic PIR", m7, "7", "SAI"}},
        // No zone named: the device's zone, and no partialization.
        {"a device, no zone named", -1, 0x1120,
         {"1700000000", "50", "1", "Hall", "-1", "-1", "-", "100", "1120", "Hall PIR", m7, "7", "SAI"}},
        {"unknown, named by the devices table", -1, 0x1140,
         {"1700000000", "-1", "-1", "-", "-1", "-1", "-", "-1", "1140", "Kitchen PIR", m7, "7", "SAI"}},
        {"unknown, nameless", 1, 0x1150,
         {"1700000000", "52", "3", "Attic", "-1", "-1", "-", "-1", "1150", "-", m7, "7", "SAI"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sai_event_fields(p, 1700000000, 7, c.zone_index, c.address, kWebServer, kConfigurator, named),
                  c.fields);
    }
    // The message carries the type in two digits whatever it is.
    EXPECT_EQ(sai_event_fields(p, 5, 51, -1, 0x11FA, kWebServer, kConfigurator, named)[10],
              "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_51");
}

// A name beyond its 511-character slot is cut to the slot, never refused.
TEST(SaiEventFields, LongTextsCutToTheirSlot) {
    SaiPlantImage p = plant();
    p.zones[0].Zone_Name = std::string(600, 'z');
    const Fields f = sai_event_fields(p, 1, 7, 0, 0x11FA, kWebServer, kConfigurator, {});
    EXPECT_EQ(f[3], std::string(511, 'z'));
}

}  // namespace sai_event_fields_test
