// The handler's readings of the core's texts and rows, and its report
// conversions, apart from any thread or socket.
#include <gtest/gtest.h>

#include "hue_handler.h"

namespace {

using namespace hue_handler;

TEST(HueHandlerValues, ValueTexts) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"#FF8000", 0xFF8000}, {"#000000", 0},  {"#ff8000", 0xFF8000}, {"50", 50},     {"  -7x", -7},
        {"12x", 12},           {"#FF80", std::nullopt},                  {"#ZZ0000", std::nullopt},
        {"x", std::nullopt},   {"", std::nullopt}, {"#FF80001", std::nullopt},
        // Six digits whole, or no colour: not the colour of the leading digits.
        {"#FF80ZZ", std::nullopt}, {"#12 345", std::nullopt}, {"# 12345", std::nullopt},
        {"#-12345", std::nullopt}, {"#+12345", std::nullopt}, {"#0x1234", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_value(c.text), c.value) << c.text;
}

TEST(HueHandlerValues, RolesByTag) {
    const struct {
        const char* optional;
        int32_t HueLightState::*role;
    } cases[] = {
        {"tag_complex_element='on_off'", &HueLightState::onoff_object},
        {"tag_complex_element=value", &HueLightState::brightness_object},
        {"x=1|tag_complex_element='temperature'", &HueLightState::temperature_object},
        {"tag_complex_element=r", &HueLightState::red_object},
        {"tag_complex_element='g'", &HueLightState::green_object},
        {"tag_complex_element=b", &HueLightState::blue_object},
        {"tag_complex_element='hsv'", &HueLightState::hsv_object},
        // The first of the table's tags that the text contains wins.
        {"tag_complex_element=hsv tag_complex_element=on_off", &HueLightState::onoff_object},
        {"TAG_COMPLEX_ELEMENT=r", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(component_role(c.optional), c.role) << c.optional;
}

TEST(HueHandlerValues, ReportConversions) {
    EXPECT_EQ(brightness_percent(127), 50u);
    EXPECT_EQ(brightness_percent(254), 100u);
    EXPECT_EQ(brightness_percent(0), 0u);
    EXPECT_EQ(temperature_percent(153), 0u);
    EXPECT_EQ(temperature_percent(326), 49u);
    EXPECT_EQ(temperature_percent(500), 100u);
    // Below the bridge's range the unsigned formula would wrap round.
    EXPECT_EQ(temperature_percent(152), 0u);
    EXPECT_EQ(temperature_percent(0), 0u);
}

}  // namespace
