// What a Hue bridge (or whatever answers at its address) sends back: one
// light, all lights, the answer to a state change. A reading never holds a
// value beyond the bridge's own ranges, and the colour arithmetic on it stays
// in bytes.
#include <algorithm>
#include <string_view>

#include "fuzz_support.h"
#include "hue_bridge_codec.h"

using namespace hue;

namespace {

void check(const LightReading& light) {
    FUZZ_CHECK(light.brightness >= 0 && light.brightness <= 255);
    if (light.hue) FUZZ_CHECK(*light.hue >= 0 && *light.hue <= 65535);
    if (light.saturation) FUZZ_CHECK(*light.saturation >= 0 && *light.saturation <= 255);
    if (light.color_temperature) FUZZ_CHECK(*light.color_temperature >= 0);
    const Hsv hsv{hue_byte(light.hue.value_or(0)), static_cast<uint8_t>(light.saturation.value_or(0)),
                  static_cast<uint8_t>(light.brightness)};
    const Rgb rgb = rgb_of(hsv);
    FUZZ_CHECK(std::max({rgb.red, rgb.green, rgb.blue}) == hsv.value);
    FUZZ_CHECK(hsv_of(rgb).value == hsv.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto one = read_light(text);
    if (const auto* light = std::get_if<LightReading>(&one)) check(*light);
    else FUZZ_CHECK(!std::get<Unread>(one).reason.empty());
    const auto all = read_lights(text);
    if (const auto* lights = std::get_if<std::map<int32_t, Read<LightReading>>>(&all))
        for (const auto& [id, light] : *lights) {
            FUZZ_CHECK(id > 0);
            if (const auto* reading = std::get_if<LightReading>(&light)) check(*reading);
            else FUZZ_CHECK(!std::get<Unread>(light).reason.empty());
        }
    const StateAnswer state = read_state_answer(text);
    if (state.error) FUZZ_CHECK(!state.error->empty());
    for (const std::string& key : state.taken) FUZZ_CHECK(!key.empty() && key.find('/') == std::string::npos);
    return 0;
}
