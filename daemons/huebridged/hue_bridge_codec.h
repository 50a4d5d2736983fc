// The Hue bridge's JSON REST texts, read and written without any I/O: a
// light's answer (GET /api/<user>/lights/<id>), the answer for all lights
// (GET /api/<user>/lights), the answer to a state change (PUT .../state),
// the state change's body, and the colour arithmetic between the bridge's
// hue/sat/bri and the byte colours the handler works with.
//
// Every reader gives either a record or the reason why not, as a text fit for
// a log line; none of them throws. The bridge user name never appears in a
// reason: it is the key to the bridge.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace hue {

// One light as the bridge reports it. A light without "ct" in its state has
// no colour-temperature control; one without "hue" and "sat" no colour.
struct LightReading {
    bool on = false;
    int32_t brightness = 0;   // "bri", 0..254
    std::optional<int32_t> color_temperature;  // "ct", mired
    std::optional<int32_t> hue;                // "hue", 0..65535
    std::optional<int32_t> saturation;         // "sat", 0..254
    std::string colormode;
    bool reachable = true;
    std::string type;

    bool has_temperature_control() const { return color_temperature.has_value(); }
    bool has_color_control() const { return hue.has_value() && saturation.has_value(); }
};

// Why an answer could not be used, and whether it was the bridge's own word
// that what was asked for does not exist (its error type 3, "resource,
// /lights/9, not available"): of all the answers that give no record, the
// only one about the light itself rather than about the bridge's state.
struct Unread {
    std::string reason;
    bool not_available = false;
};

// A reader's result: the record, or why not.
template <typename T>
using Read = std::variant<T, Unread>;

// The bridge answers a request it refuses (unknown light, bad user) with a
// list of {"error":{...}} entries in place of the object it was asked for.
Read<LightReading> read_light(std::string_view answer);
// All lights by id; a member whose key is no id is left out, one whose
// light does not read is kept with its reason (the bridge has that light).
Read<std::map<int32_t, Read<LightReading>>> read_lights(std::string_view answer);
// The answer to a state change: a list of "success" and "error" entries,
// one per attribute. `taken` names the attributes of the success entries
// ("on", "bri" from "/lights/1/state/bri"); any error entry fails the change
// as a whole, with the bridge's description, although the attributes taken
// have changed at the lamp. An answer that is no such list (not JSON, an
// object) tells nothing of what the bridge did: `listed` false.
struct StateAnswer {
    std::set<std::string> taken;
    std::optional<std::string> error;
    bool listed = false;
};
StateAnswer read_state_answer(std::string_view answer);
std::optional<std::string> state_change_error(std::string_view answer);

// A state change's body; members left empty are not sent.
struct StateChange {
    std::optional<bool> on;
    std::optional<int32_t> brightness;
    std::optional<int32_t> color_temperature;
    std::optional<int32_t> hue;
    std::optional<int32_t> saturation;
    uint16_t transition = 4;  // tenths of a second
};
std::string state_body(const StateChange& change);

// Byte colours. Hue as a byte is the bridge's hue scaled to 0..255.
struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct Hsv {
    uint8_t hue = 0, saturation = 0, value = 0;
    friend bool operator==(const Hsv&, const Hsv&) = default;
};

// The bridge's hue (0..65535) as a byte and back, both rounded.
uint8_t hue_byte(int32_t bridge_hue);
int32_t bridge_hue(uint8_t hue_byte);
// The bridge's sat and bri are 0..254; a byte 255 is sent as 254.
int32_t bridge_level(uint8_t level);

// Integer HSV in bytes, the same on every target.
Rgb rgb_of(const Hsv& hsv);
Hsv hsv_of(const Rgb& rgb);

}  // namespace hue
