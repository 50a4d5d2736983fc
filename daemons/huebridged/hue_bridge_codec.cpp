#include "hue_bridge_codec.h"

#include <algorithm>
#include <charconv>

#include "json_text.h"

namespace hue {

namespace {

constexpr int64_t kResourceNotAvailable = 3;

// The bridge's own refusal: [{"error":{"type":3,"address":"/lights/9",
// "description":"resource, /lights/9, not available"}}]. The first error
// is the reason; the address never holds the user name.
std::optional<Unread> bridge_error(const JsonValue& answer) {
    if (!answer.is_array()) return std::nullopt;
    for (size_t i = 0; i < answer.size(); ++i) {
        const auto error = answer.element(i)->member("error");
        if (!error) continue;
        const auto description = error->member("description");
        const auto text = description ? description->string() : std::nullopt;
        const auto type = error->member("type");
        const auto number = type ? type->integer() : std::nullopt;
        return Unread{"bridge error: " + (text ? *text : std::string("without description")),
                      number == kResourceNotAvailable};
    }
    return std::nullopt;
}

// A whole number member within [low, high]; none when absent; a reason when
// present but unusable.
using Bounded = std::variant<std::optional<int32_t>, std::string>;
Bounded bounded_member(const JsonValue& object, const char* key, int32_t low, int32_t high) {
    const auto member = object.member(key);
    if (!member) return std::optional<int32_t>{};
    const auto number = member->integer();
    if (!number || *number < low || *number > high)
        return std::string("light state \"") + key + "\" is not a number from " + std::to_string(low) + " to " +
               std::to_string(high);
    return std::optional<int32_t>(static_cast<int32_t>(*number));
}

Read<LightReading> read_light_value(const JsonValue& light) {
    if (!light.is_object()) return Unread{"light answer is not an object"};
    const auto state = light.member("state");
    if (!state || !state->is_object()) return Unread{"light answer has no state"};
    LightReading reading;
    const auto on = state->member("on");
    if (!on || !on->boolean()) return Unread{"light state has no \"on\" flag"};
    reading.on = *on->boolean();

    struct Field {
        const char* key;
        int32_t low, high;
        std::optional<int32_t>* into;
    };
    std::optional<int32_t> brightness;
    // A bridge that answers with a value beyond its own range is not trusted
    // with the rest of the state either.
    const Field fields[] = {
        {"bri", 0, 255, &brightness},
        {"ct", 0, 65535, &reading.color_temperature},
        {"hue", 0, 65535, &reading.hue},
        {"sat", 0, 255, &reading.saturation},
    };
    for (const Field& field : fields) {
        Bounded value = bounded_member(*state, field.key, field.low, field.high);
        if (auto* reason = std::get_if<std::string>(&value)) return Unread{std::move(*reason)};
        *field.into = std::get<std::optional<int32_t>>(value);
    }
    reading.brightness = brightness.value_or(0);
    if (const auto mode = state->member("colormode"); mode && mode->string()) reading.colormode = *mode->string();
    if (const auto reachable = state->member("reachable"); reachable && reachable->boolean())
        reading.reachable = *reachable->boolean();
    if (const auto type = light.member("type"); type && type->string()) reading.type = *type->string();
    return reading;
}

std::optional<int32_t> light_id(const std::string& key) {
    int32_t id = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (ec != std::errc() || end != key.data() + key.size() || id <= 0) return std::nullopt;
    return id;
}

}  // namespace

Read<LightReading> read_light(std::string_view answer) {
    const auto value = JsonValue::parse(answer);
    if (!value) return Unread{"bridge answer is not JSON"};
    if (auto error = bridge_error(*value)) return std::move(*error);
    return read_light_value(*value);
}

Read<std::map<int32_t, Read<LightReading>>> read_lights(std::string_view answer) {
    const auto value = JsonValue::parse(answer);
    if (!value) return Unread{"bridge answer is not JSON"};
    if (auto error = bridge_error(*value)) return std::move(*error);
    if (!value->is_object()) return Unread{"lights answer is not an object"};
    // One odd light must not hide the others: each keeps its own reading or
    // reason, and a key that is no id names no light at all.
    std::map<int32_t, Read<LightReading>> lights;
    for (const std::string& key : value->keys())
        if (const auto id = light_id(key)) lights.insert_or_assign(*id, read_light_value(*value->member(key)));
    return lights;
}

StateAnswer read_state_answer(std::string_view answer) {
    StateAnswer read;
    const auto value = JsonValue::parse(answer);
    if (!value) {
        read.error = "bridge answer is not JSON";
        return read;
    }
    if (auto error = bridge_error(*value)) read.error = std::move(error->reason);
    if (!value->is_array()) {
        if (!read.error) read.error = "state answer is not a list";
        return read;
    }
    read.listed = true;
    for (size_t i = 0; i < value->size(); ++i) {
        const auto success = value->element(i)->member("success");
        if (!success || !success->is_object()) continue;
        for (const std::string& path : success->keys()) {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos && slash + 1 < path.size()) read.taken.insert(path.substr(slash + 1));
        }
    }
    return read;
}

std::optional<std::string> state_change_error(std::string_view answer) { return read_state_answer(answer).error; }

std::string state_body(const StateChange& change) {
    JsonValue body = JsonValue::object();
    if (change.on) body.set("on", JsonValue(*change.on));
    if (change.brightness) body.set("bri", *change.brightness);
    if (change.color_temperature) body.set("ct", *change.color_temperature);
    if (change.hue) body.set("hue", *change.hue);
    if (change.saturation) body.set("sat", *change.saturation);
    body.set("transitiontime", static_cast<int>(change.transition));
    return body.compact_text();
}

uint8_t hue_byte(int32_t bridge_hue) {
    const int64_t clamped = std::clamp<int64_t>(bridge_hue, 0, 65535);
    return static_cast<uint8_t>((clamped * 255 + 32767) / 65535);
}

int32_t bridge_hue(uint8_t hue_byte) { return static_cast<int32_t>((int64_t{hue_byte} * 65535 + 127) / 255); }

int32_t bridge_level(uint8_t level) { return std::min<int32_t>(level, 254); }

// Six sectors of 255/6 hue steps each, so that the pure colours fall on
// whole bytes (green 85, blue 170) and the hue byte means the same fraction
// of the circle as the bridge's 0..65535. Fractions are kept as numerators
// over 255 and rounded once, so every target gives the same bytes.
Rgb rgb_of(const Hsv& hsv) {
    const int64_t v = hsv.value, s = hsv.saturation;
    const int64_t h6 = int64_t{hsv.hue} * 6;
    const int64_t region = (h6 / 255) % 6, f = h6 % 255;
    const auto p = static_cast<uint8_t>((v * (255 - s) + 127) / 255);
    const auto q = static_cast<uint8_t>((v * (65025 - s * f) + 32512) / 65025);
    const auto t = static_cast<uint8_t>((v * (65025 - s * (255 - f)) + 32512) / 65025);
    const auto w = static_cast<uint8_t>(v);
    switch (region) {
        case 0: return {w, t, p};
        case 1: return {q, w, p};
        case 2: return {p, w, t};
        case 3: return {p, q, w};
        case 4: return {t, p, w};
        default: return {w, p, q};
    }
}

Hsv hsv_of(const Rgb& rgb) {
    const int64_t r = rgb.red, g = rgb.green, b = rgb.blue;
    const int64_t high = std::max({r, g, b}), low = std::min({r, g, b});
    Hsv hsv;
    hsv.value = static_cast<uint8_t>(high);
    if (high == 0) return hsv;
    const int64_t span = high - low;
    hsv.saturation = static_cast<uint8_t>((255 * span + high / 2) / high);
    if (span == 0) return hsv;
    // Position on the circle in sixths, times span: never negative.
    int64_t sixths;
    if (high == r) sixths = g >= b ? g - b : 6 * span + g - b;
    else if (high == g) sixths = 2 * span + b - r;
    else sixths = 4 * span + r - g;
    hsv.hue = static_cast<uint8_t>(((255 * sixths + 3 * span) / (6 * span)) % 255);
    return hsv;
}

}  // namespace hue
