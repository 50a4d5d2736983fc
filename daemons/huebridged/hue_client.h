// The daemon's own Hue client: one bridge at a fixed address (no discovery),
// its lights and the operations the handler uses on them, over the bridge's
// JSON REST interface in plain HTTP through libcurl.
//
// Every failure (no answer, HTTP status, a refusal of the bridge, an answer
// that does not read) is thrown as std::runtime_error with a message that
// never holds the user name. The two that the bridge says about the light
// itself have types of their own: LightUnknown, which holds for good, and
// LightUnreachable, a lamp without power; every other failure says nothing
// about the light, and may pass. Not thread-safe: the handler guards the
// bridge with its lights mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "http_client.h"
#include "hue_bridge_codec.h"

namespace hue {

// The bridge answered that it does not have the light: its error type 3 for
// the light itself.
struct LightUnknown : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The last list of all lights lacks the light. A bridge that is starting
// answers its list before it has all its lights: this says nothing about
// the light, which the light's own request answers.
struct LightNotListed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The bridge knows the light and reports it out of its reach: a lamp without
// power, or one that has not joined the bridge again after a power cut.
struct LightUnreachable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Deadline = std::chrono::steady_clock::time_point;

// The HTTP side: one request at a time, a 5-second limit on each, no proxy.
class HttpHandler {
public:
    HttpHandler();
    // `method` on http://<host><path> with a JSON body (none for GET), given
    // up at `limit` (at most the 5 s); the answer's body for a 2xx status,
    // otherwise throws.
    std::string send(const std::string& method, const std::string& host, const std::string& path,
                     const std::string& body, std::chrono::milliseconds limit = HttpClient::kWholeLimit);

private:
    HttpClient http_{"http"};
};

class Bridge;

// A light as the bridge last reported it. The setters send one state change
// that the bridge's rules take (a light that is off is switched on by a
// change of its colour or temperature; brightness 0 switches it off), keep
// each attribute the bridge took in the cache, and throw when the bridge
// refused any of them. Each ends by `by` when given (see Bridge::getLight).
//
// A change whose answer did not come or did not read (no answer in time, a
// status other than 2xx, a page that is no list of the bridge's entries)
// may have been made all the same: the bridge can take a change and answer
// too late. The cache then no longer tells the light's state (stateKnown
// false) until the light is read again; a change the bridge answered, taken
// or refused, or one never sent, leaves it known.
class Light {
public:
    Light(Bridge& bridge, int32_t id, LightReading reading) : bridge_(&bridge), id_(id), reading_(std::move(reading)) {}

    int32_t id() const { return id_; }
    const LightReading& reading() const { return reading_; }
    bool stateKnown() const { return known_; }

    bool isOn() const { return reading_.on; }
    void On(uint16_t transition, std::optional<Deadline> by = std::nullopt);
    void Off(uint16_t transition, std::optional<Deadline> by = std::nullopt);
    int32_t getBrightness() const { return reading_.brightness; }
    // 0 (or less) switches the light off and leaves its level.
    void setBrightness(int32_t brightness, uint16_t transition, std::optional<Deadline> by = std::nullopt);
    bool hasTemperatureControl() const { return reading_.has_temperature_control(); }
    int32_t getColorTemperature() const { return reading_.color_temperature.value_or(0); }
    void setColorTemperature(int32_t mired, uint16_t transition, std::optional<Deadline> by = std::nullopt);
    bool hasColorControl() const { return reading_.has_color_control(); }
    Rgb getColorRGB() const;
    // All three 0 turn the light off.
    void setColorRGB(uint8_t red, uint8_t green, uint8_t blue, uint16_t transition,
                     std::optional<Deadline> by = std::nullopt);
    // Hue scaled from the bridge's 0..65535 to a byte, saturation and brightness as they stand.
    Hsv getColorHSV() const;
    // Value 0 turns the light off; otherwise hue scaled up to the bridge's
    // range, saturation and brightness sent as given, and the light on.
    void setColorHSV(uint8_t hue, uint8_t saturation, uint8_t value, uint16_t transition,
                     std::optional<Deadline> by = std::nullopt);

private:
    friend class Bridge;
    void apply(const StateChange& change, std::optional<Deadline> by);
    void read(LightReading reading) {
        reading_ = std::move(reading);
        known_ = true;
    }

    Bridge* bridge_;
    int32_t id_;
    LightReading reading_;
    bool known_ = true;
};

class Bridge {
public:
    Bridge(std::string address, std::string username, std::shared_ptr<HttpHandler> transport);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Fetches the light and keeps it in the cache; throws LightUnknown for
    // a light the bridge does not have, LightUnreachable for one it cannot
    // reach. With `by`, the request ends by then, and with no time left it
    // is not sent: a call whose answer is due then has nothing to gain from
    // a later verdict, and a change sent after it would be one its caller
    // was told did not happen. Without it, the client's own limit alone.
    Light& getLight(int32_t id, std::optional<Deadline> by = std::nullopt);
    // One request for all lights: every cached light takes its new state,
    // and the answer is kept for listedLight until the next one.
    void refreshLights();
    // The light as the last refreshLights found it, kept in the cache
    // without traffic; throws LightNotListed for a light the list lacks,
    // LightUnreachable as getLight does, and a plain error when no list was
    // read or the light's entry does not read.
    Light& listedLight(int32_t id);
    // The cached light, without traffic; throws for a light never fetched.
    Light& peekLight(int32_t id);

private:
    friend class Light;
    // What is left until `by`, within the client's own limit; throws when
    // nothing is, before anything is sent.
    static std::chrono::milliseconds limit_until(std::optional<Deadline> by);
    std::string send(const std::string& method, const std::string& path, const std::string& body,
                     std::chrono::milliseconds limit);
    Light& keep(int32_t id, Read<LightReading> read);

    std::string address_;
    std::string username_;
    std::shared_ptr<HttpHandler> transport_;
    std::map<int32_t, Light> lights_;
    std::optional<std::map<int32_t, Read<LightReading>>> listed_;
};

}  // namespace hue
