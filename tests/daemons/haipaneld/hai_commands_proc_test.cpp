// The core's calls on the command objects of areas, zones, units and
// thermostats, through the daemon's port, as the panel simulator deciphers
// them: one panel command of type 20 (code, parameter, panel number high and
// low, 0) or nothing. After each call a marker call (a zone restored) is
// made: the daemon takes calls in order, so what came before the marker is
// what the call sent.
#include "haipaneld_test_kit.h"

using namespace haipaneld_test;
using hvratest::HaiPanelSim;
using hvratest::PanelBytes;
using hvratest::prints;

namespace hai_commands {

constexpr long kArea = 10, kZone = 11, kMarkerZone = 99;
constexpr long kType1 = 21, kType3 = 22, kType6 = 24, kType7 = 25, kType0 = 27;
constexpr long kCelsius = 31, kFahrenheit = 32;
constexpr int kUserCode = 7;

std::vector<PanelBytes> commands(const HaiPanelSim& panel) {
    std::vector<PanelBytes> out;
    for (const auto& p : omnilink_test::messages(panel))
        if (p.message_type == 20) out.push_back(p.data);
    return out;
}

std::string rows() {
    return container_rows(kArea, "hvraHaiArea", "1", "", "", haitags::kArea) +
           container_rows(kZone, "hvraHaiZone", "17", "", "", haitags::kZone) +
           container_rows(kMarkerZone, "hvraHaiZone", "99", "", "", haitags::kZone) +
           container_rows(kType1, "hvraHaiUnit", "1", "1", "", haitags::kUnit) +
           container_rows(kType3, "hvraHaiUnit", "3", "3", "", haitags::kUnit) +
           container_rows(kType6, "hvraHaiUnit", "300", "6", "", haitags::kUnit) +
           container_rows(kType7, "hvraHaiUnit", "5", "7", "", haitags::kUnit) +
           container_rows(kType0, "hvraHaiUnit", "8", "0", "", haitags::kUnit) +
           container_rows(kCelsius, "hvraHaiThermostat", "2", "1", "", haitags::kThermostat) +
           container_rows(kFahrenheit, "hvraHaiThermostat", "3", "1", "DEGREEE_SCALE=F", haitags::kThermostat);
}


TEST_F(Daemon, CommandsToThePanel) {
    HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(panel.port(), "|USERCODE=" + std::to_string(kUserCode)), rows()));
    start();
    ASSERT_TRUE(daemon.ready(prints("0, ")));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("HAI Central"); }));
    ASSERT_TRUE(panel_log_has("Connection established!"));

    const uint8_t u = kUserCode;
    const PanelBytes none;
    const struct {
        const char* what;
        long object;  // the called object, as the core's caller
        const char* value;
        PanelBytes sent;
    } cases[] = {
        {"area: disarm", value_id(kArea, 10), "0", {48, u, 0, 1, 0}},
        {"area: night delayed", value_id(kArea, 10), "6", {54, u, 0, 1, 0}},
        {"area: no mode 7", value_id(kArea, 10), "7", none},
        {"area: no negative mode", value_id(kArea, 10), "-1", none},
        {"area: the empty value is no disarm", value_id(kArea, 10), "", none},
        {"area: a word is no disarm", value_id(kArea, 10), "abc", none},
        {"area: the container itself", kArea, "0", none},
        {"area: another of its objects", value_id(kArea, 1), "0", none},
        {"zone: bypass", value_id(kZone, 4), "0", {4, u, 0, 17, 0}},
        {"zone: restore", value_id(kZone, 4), "1", {5, u, 0, 17, 0}},
        {"zone: 2", value_id(kZone, 4), "2", none},
        {"zone: the empty value is no bypass", value_id(kZone, 4), "", none},
        {"type 7: on with code 20", value_id(kType7, 11), "1", {20, 1, 0, 5, 0}},
        {"type 7: off with code 20", value_id(kType7, 11), "0", {20, 0, 0, 5, 0}},
        {"type 7: level", value_id(kType7, 14), "50", {9, 50, 0, 5, 0}},
        {"type 7: scene 12", value_id(kType7, 13), "12", {14, 13, 0, 5, 0}},
        {"type 7: no scene 0", value_id(kType7, 13), "0", none},
        {"type 7: no scene 13", value_id(kType7, 13), "13", none},
        {"type 7: no dimmer branch", value_id(kType7, 12), "3", none},
        {"type 1: on", value_id(kType1, 11), "1", {1, 0, 0, 1, 0}},
        {"type 1: off", value_id(kType1, 11), "0", {0, 0, 0, 1, 0}},
        {"type 1: 2", value_id(kType1, 11), "2", none},
        {"type 1: no level branch", value_id(kType1, 14), "50", none},
        {"type 3: level 0 is off", value_id(kType3, 14), "0", {0, 0, 0, 3, 0}},
        {"type 3: level 100", value_id(kType3, 14), "100", {9, 100, 0, 3, 0}},
        {"type 3: no level 101", value_id(kType3, 14), "101", none},
        {"type 3: dimmer 9", value_id(kType3, 12), "9", {25, 9, 0, 3, 0}},
        {"type 3: dimmer 0", value_id(kType3, 12), "0", {16, 0, 0, 3, 0}},
        {"type 3: no dimmer 10", value_id(kType3, 12), "10", none},
        {"type 3: brightness 9", value_id(kType3, 16), "9", {41, 9, 0, 3, 0}},
        {"type 3: no scene branch", value_id(kType3, 13), "1", none},
        {"type 6: unit 300", value_id(kType6, 15), "255", {12, 255, 1, 44, 0}},
        {"type 6: no counter 256", value_id(kType6, 15), "256", none},
        {"type 0: the plain on/off first", value_id(kType0, 11), "1", {1, 0, 0, 8, 0}},
        {"type 0: scene", value_id(kType0, 13), "1", {14, 2, 0, 8, 0}},
        {"Celsius: heat 25", value_id(kCelsius, 104), "25", {66, 130, 0, 2, 0}},
        {"Celsius: heat 80 is 50", value_id(kCelsius, 104), "80", {66, 180, 0, 2, 0}},
        {"Celsius: cool 21.5", value_id(kCelsius, 105), "21.5", {67, 123, 0, 2, 0}},
        {"Celsius: cool below the scale", value_id(kCelsius, 105), "-60", {67, 0, 0, 2, 0}},
        {"Celsius: a word is no set-point", value_id(kCelsius, 104), "abc", none},
        {"Celsius: the empty value", value_id(kCelsius, 105), "", none},
        {"Fahrenheit: heat 25", value_id(kFahrenheit, 104), "25", {66, 72, 0, 3, 0}},
        {"Fahrenheit: heat 80", value_id(kFahrenheit, 104), "80", {66, 133, 0, 3, 0}},
        {"system mode 3", value_id(kCelsius, 106), "3", {68, 3, 0, 2, 0}},
        {"no system mode 4", value_id(kCelsius, 106), "4", none},
        {"no system mode from a word", value_id(kCelsius, 106), "auto", none},
        {"fan 1", value_id(kCelsius, 107), "1", {69, 1, 0, 2, 0}},
        {"no fan 2", value_id(kCelsius, 107), "2", none},
        {"hold 255", value_id(kCelsius, 108), "255", {70, 255, 0, 2, 0}},
        {"hold 0", value_id(kCelsius, 108), "0", {70, 0, 0, 2, 0}},
        {"no hold 1", value_id(kCelsius, 108), "1", none},
        {"humidity set-point takes no calls", value_id(kCelsius, 110), "40", none},
        {"no serial port: no temperature", value_id(kCelsius, 103), "21", none},
    };
    const PanelBytes marker = {5, u, 0, 99, 0};
    auto roe = [&](long object, const std::string& value) {
        return call("SERVICE_RUNONELEMENT",
                    {std::to_string(kPanel), "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", std::to_string(object)});
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(roe(c.object, c.value), 0);
        ASSERT_EQ(roe(value_id(kMarkerZone, 4), "1"), 0);
        ASSERT_TRUE(hvratest::wait_until([&] {
            const auto got = commands(panel);
            return got.size() > seen && got.back() == marker;
        }));
        const auto got = commands(panel);
        std::vector<PanelBytes> expected;
        if (!c.sent.empty()) expected.push_back(c.sent);
        expected.push_back(marker);
        EXPECT_EQ(std::vector<PanelBytes>(got.begin() + static_cast<std::ptrdiff_t>(seen), got.end()), expected);
        seen = got.size();
    }
    // The level 0 of the type-3 unit wrote 0 to its "cmd_onoff" row.
    EXPECT_EQ(hvratest::sqlite_exec(managertest::kDatabase, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID=" +
                                                                std::to_string(value_id(kType3, 11)) + ";"),
              "0\n");
    // Every command went out whole, under a CRC the panel accepts.
    for (const auto& p : omnilink_test::messages(panel)) EXPECT_TRUE(p.crc_ok);
}

}  // namespace hai_commands
