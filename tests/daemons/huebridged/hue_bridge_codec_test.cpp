// The bridge's answers and the state-change bodies, and the colour arithmetic
// between the bridge's ranges and bytes.
#include <gtest/gtest.h>

#include <set>

#include "hue_bridge_codec.h"

namespace {

using namespace hue;

template <typename T>
std::string reason(const Read<T>& read) {
    const auto* unread = std::get_if<Unread>(&read);
    return unread ? unread->reason : "";
}

TEST(HueBridgeCodec, OneLight) {
    const auto color = read_light(
        R"({"state":{"on":true,"bri":127,"hue":8000,"sat":200,"ct":326,"colormode":"ct","reachable":true},)"
        R"("type":"Extended color light","name":"Hall"})");
    ASSERT_TRUE(std::holds_alternative<LightReading>(color)) << reason(color);
    const LightReading& c = std::get<LightReading>(color);
    EXPECT_TRUE(c.on);
    EXPECT_EQ(c.brightness, 127);
    EXPECT_EQ(c.color_temperature, 326);
    EXPECT_EQ(c.hue, 8000);
    EXPECT_EQ(c.saturation, 200);
    EXPECT_EQ(c.colormode, "ct");
    EXPECT_EQ(c.type, "Extended color light");
    EXPECT_TRUE(c.has_temperature_control() && c.has_color_control());

    // A dimmable lamp has neither ability; a lamp that lost power says so.
    const auto dimmable = read_light(R"({"state":{"on":false,"bri":1,"reachable":false},"type":"Dimmable light"})");
    ASSERT_TRUE(std::holds_alternative<LightReading>(dimmable)) << reason(dimmable);
    const LightReading& d = std::get<LightReading>(dimmable);
    EXPECT_FALSE(d.has_temperature_control() || d.has_color_control() || d.reachable);
}

TEST(HueBridgeCodec, AnswersThatAreNoLight) {
    // Only the bridge's type 3 says that the light does not exist; every
    // other answer is about the bridge or cannot be read.
    const struct {
        const char* answer;
        const char* reason;
        bool not_available = false;
    } cases[] = {
        {R"([{"error":{"type":3,"address":"/lights/9","description":"resource, /lights/9, not available"}}])",
         "bridge error: resource, /lights/9, not available", true},
        {R"([{"error":{"type":1}}])", "bridge error: without description"},
        {R"([{"error":{"type":"3","description":"resource, /lights/9, not available"}}])",
         "bridge error: resource, /lights/9, not available"},
        {"", "bridge answer is not JSON"},
        {"<html>", "bridge answer is not JSON"},
        {"[]", "light answer is not an object"},
        {R"({"type":"Dimmable light"})", "light answer has no state"},
        {R"({"state":{"on":1}})", "light state has no \"on\" flag"},
        {R"({"state":{"on":true,"bri":300}})", "light state \"bri\" is not a number from 0 to 255"},
        {R"({"state":{"on":true,"hue":-1}})", "light state \"hue\" is not a number from 0 to 65535"},
        {R"({"state":{"on":true,"ct":326.5}})", "light state \"ct\" is not a number from 0 to 65535"},
    };
    for (const auto& c : cases) {
        const auto read = read_light(c.answer);
        EXPECT_EQ(reason(read), c.reason) << c.answer;
        const auto* unread = std::get_if<Unread>(&read);
        EXPECT_EQ(unread && unread->not_available, c.not_available) << c.answer;
    }
}

TEST(HueBridgeCodec, AllLights) {
    // A key that is no id names no light; a light that does not read is
    // there with its reason, beside the others.
    const auto all = read_lights(R"({"1":{"state":{"on":true,"bri":10}},"x":{"state":{"on":true}},)"
                                 R"("0":{"state":{"on":true}},"3":{"state":{}},"12":{"state":{"on":false}}})");
    ASSERT_TRUE((std::holds_alternative<std::map<int32_t, Read<LightReading>>>(all))) << reason(all);
    const auto& lights = std::get<std::map<int32_t, Read<LightReading>>>(all);
    ASSERT_EQ(lights.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<LightReading>(lights.at(1)));
    EXPECT_EQ(std::get<LightReading>(lights.at(1)).brightness, 10);
    ASSERT_TRUE(std::holds_alternative<LightReading>(lights.at(12)));
    EXPECT_FALSE(std::get<LightReading>(lights.at(12)).on);
    EXPECT_EQ(reason(lights.at(3)), "light state has no \"on\" flag");

    EXPECT_EQ(reason(read_lights(R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])")),
              "bridge error: unauthorized user");
    EXPECT_EQ(reason(read_lights("[1]")), "lights answer is not an object");
    EXPECT_EQ(reason(read_lights("<html><body>Starting up</body></html>")), "bridge answer is not JSON");
}

TEST(HueBridgeCodec, StateChanges) {
    StateChange change;
    change.on = true;
    change.brightness = 127;
    change.hue = 65535;
    change.saturation = 128;
    EXPECT_EQ(state_body(change), R"({"on":true,"bri":127,"hue":65535,"sat":128,"transitiontime":4})");
    StateChange off;
    off.on = false;
    off.transition = 0;
    EXPECT_EQ(state_body(off), R"({"on":false,"transitiontime":0})");

    EXPECT_EQ(state_change_error(R"([{"success":{"/lights/1/state/on":true}}])"), std::nullopt);
    EXPECT_EQ(state_change_error(R"([{"success":{"/lights/1/state/on":true}},)"
                                 R"({"error":{"type":201,"description":"parameter, on, is not modifiable"}}])"),
              "bridge error: parameter, on, is not modifiable");
    // Each success entry names the attribute the bridge took.
    const StateAnswer mixed = read_state_answer(
        R"([{"success":{"/lights/1/state/on":true}},{"error":{"type":201,"address":"/lights/1/state/ct",)"
        R"("description":"parameter, ct, is not modifiable. Device is set to off."}},)"
        R"({"success":{"/lights/1/state/bri":40}},{"success":{"/lights/1/state/transitiontime":4}}])");
    EXPECT_EQ(mixed.taken, (std::set<std::string>{"on", "bri", "transitiontime"}));
    EXPECT_EQ(mixed.error, "bridge error: parameter, ct, is not modifiable. Device is set to off.");
    EXPECT_TRUE(mixed.listed);
    // An answer that is no list of entries says nothing of what was taken.
    for (const char* unread : {"{}", "", "<html></html>"}) EXPECT_FALSE(read_state_answer(unread).listed) << unread;
    EXPECT_TRUE(read_state_answer(R"([{"success":{"no path":1}}])").taken.empty());
    EXPECT_EQ(read_state_answer("{}").error, "state answer is not a list");
    EXPECT_EQ(state_change_error("{}"), "state answer is not a list");
    EXPECT_EQ(state_change_error(""), "bridge answer is not JSON");
}

TEST(HueBridgeCodec, HueScaling) {
    EXPECT_EQ(bridge_hue(255), 65535);
    EXPECT_EQ(bridge_hue(0), 0);
    EXPECT_EQ(bridge_hue(128), 32896);
    EXPECT_EQ(hue_byte(65535), 255);
    // One byte step is 257 bridge steps: 128 is short of its half, 129 past it.
    EXPECT_EQ(hue_byte(128), 0);
    EXPECT_EQ(hue_byte(129), 1);
    // Every byte survives the trip to the bridge and back.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(hue_byte(bridge_hue(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(bridge_level(255), 254);
    EXPECT_EQ(bridge_level(128), 128);
}

TEST(HueBridgeCodec, ByteColours) {
    const struct {
        Rgb rgb;
        Hsv hsv;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},       {{255, 255, 255}, {0, 0, 255}}, {{255, 0, 0}, {0, 255, 255}},
        {{0, 255, 0}, {85, 255, 255}}, {{0, 0, 255}, {170, 255, 255}}, {{128, 128, 128}, {0, 0, 128}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hsv_of(c.rgb), c.hsv) << int(c.rgb.red) << "," << int(c.rgb.green) << "," << int(c.rgb.blue);
        EXPECT_EQ(rgb_of(c.hsv), c.rgb) << int(c.hsv.hue) << "," << int(c.hsv.saturation);
    }
    // Orange: a twelfth of the circle, rounded; and back within one step.
    EXPECT_EQ(hsv_of({255, 128, 0}), (Hsv{21, 255, 255}));
    EXPECT_EQ(rgb_of({21, 255, 255}), (Rgb{255, 126, 0}));
    // Just short of a full turn rounds to red, never past the circle.
    EXPECT_EQ(hsv_of({255, 0, 1}).hue, 0);
}

}  // namespace
