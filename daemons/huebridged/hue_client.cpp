#include "hue_client.h"

#include <algorithm>
#include <stdexcept>

namespace hue {

namespace {

template <typename T>
T take(Read<T> read, const std::string& what) {
    if (auto* unread = std::get_if<Unread>(&read)) {
        if (unread->not_available) throw LightUnknown(what + ": " + unread->reason);
        throw std::runtime_error(what + ": " + unread->reason);
    }
    return std::move(std::get<T>(read));
}

}  // namespace

HttpHandler::HttpHandler() {
    if (!HttpClient::library_ready()) throw std::runtime_error("HTTP library could not be initialised");
    if (!http_.ready()) throw std::runtime_error("HTTP handle could not be made");
}

std::string HttpHandler::send(const std::string& method, const std::string& host, const std::string& path,
                              const std::string& body, std::chrono::milliseconds limit) {
    HttpClient::Answer answer = http_.send(method, "http://" + host + path, body, {}, {}, limit);
    // curl's texts name the host and port, never the path that holds the user name.
    if (!answer.answered) throw std::runtime_error("bridge not reached: " + answer.error);
    if (answer.status < 200 || answer.status > 299)
        throw std::runtime_error("bridge answered HTTP " + std::to_string(answer.status));
    return std::move(answer.body);
}

namespace {

StateChange change_with(uint16_t transition) {
    StateChange change;
    change.transition = transition;
    return change;
}

}  // namespace

void Light::On(uint16_t transition, std::optional<Deadline> by) {
    StateChange change = change_with(transition);
    change.on = true;
    apply(change, by);
}

void Light::Off(uint16_t transition, std::optional<Deadline> by) {
    StateChange change = change_with(transition);
    change.on = false;
    apply(change, by);
}

void Light::setBrightness(int32_t brightness, uint16_t transition, std::optional<Deadline> by) {
    const int32_t level = std::clamp<int32_t>(brightness, 0, 254);
    // Brightness 0 is dark: the light is switched off and keeps its level
    // (the bridge takes 1 to 254 only); a light set to any other level is on.
    if (level == 0) return Off(transition, by);
    StateChange change = change_with(transition);
    change.on = true;
    change.brightness = level;
    apply(change, by);
}

void Light::setColorTemperature(int32_t mired, uint16_t transition, std::optional<Deadline> by) {
    StateChange change = change_with(transition);
    // An off light takes no temperature: the change switches it on.
    if (!reading_.on) change.on = true;
    change.color_temperature = std::clamp<int32_t>(mired, 153, 500);
    apply(change, by);
}

Rgb Light::getColorRGB() const {
    return rgb_of(getColorHSV());
}

Hsv Light::getColorHSV() const {
    return {hue_byte(reading_.hue.value_or(0)), static_cast<uint8_t>(std::min(reading_.saturation.value_or(0), 255)),
            static_cast<uint8_t>(std::min(reading_.brightness, 255))};
}

void Light::setColorRGB(uint8_t red, uint8_t green, uint8_t blue, uint16_t transition, std::optional<Deadline> by) {
    if (red == 0 && green == 0 && blue == 0) return Off(transition, by);
    const Hsv hsv = hsv_of({red, green, blue});
    StateChange change = change_with(transition);
    change.on = true;
    change.brightness = bridge_level(hsv.value);
    change.hue = bridge_hue(hsv.hue);
    change.saturation = bridge_level(hsv.saturation);
    apply(change, by);
}

void Light::setColorHSV(uint8_t hue, uint8_t saturation, uint8_t value, uint16_t transition,
                        std::optional<Deadline> by) {
    // Value 0 is dark, whatever the hue: the light is switched off.
    if (value == 0) return Off(transition, by);
    StateChange change = change_with(transition);
    if (!reading_.on) change.on = true;
    change.brightness = bridge_level(value);
    change.hue = bridge_hue(hue);
    change.saturation = bridge_level(saturation);
    apply(change, by);
}

void Light::apply(const StateChange& change, std::optional<Deadline> by) {
    // Nothing sent when no time is left: the light stays as it was.
    const auto limit = Bridge::limit_until(by);
    std::string answer;
    try {
        answer = bridge_->send("PUT", "/lights/" + std::to_string(id_) + "/state", state_body(change), limit);
    } catch (...) {
        known_ = false;
        throw;
    }
    // Each attribute follows its own success entry, also when another one was refused.
    const StateAnswer read = read_state_answer(answer);
    if (!read.listed) known_ = false;
    const auto took = [&](const char* key) { return read.taken.count(key) != 0; };
    if (change.on && took("on")) reading_.on = *change.on;
    if (change.brightness && took("bri")) reading_.brightness = *change.brightness;
    if (change.color_temperature && took("ct")) reading_.color_temperature = *change.color_temperature;
    if (change.hue && took("hue")) reading_.hue = *change.hue;
    if (change.saturation && took("sat")) reading_.saturation = *change.saturation;
    if (read.error) throw std::runtime_error("light " + std::to_string(id_) + ": " + *read.error);
}

Bridge::Bridge(std::string address, std::string username, std::shared_ptr<HttpHandler> transport)
    : address_(std::move(address)), username_(std::move(username)), transport_(std::move(transport)) {}

std::chrono::milliseconds Bridge::limit_until(std::optional<Deadline> by) {
    if (!by) return HttpClient::kWholeLimit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*by - std::chrono::steady_clock::now());
    if (left < std::chrono::milliseconds(1)) throw std::runtime_error("bridge not asked: the call's time is up");
    return std::min(HttpClient::kWholeLimit, left);
}

std::string Bridge::send(const std::string& method, const std::string& path, const std::string& body,
                         std::chrono::milliseconds limit) {
    return transport_->send(method, address_, "/api/" + username_ + path, body, limit);
}

Light& Bridge::keep(int32_t id, Read<LightReading> read) {
    const std::string what = "light " + std::to_string(id);
    LightReading reading = take(std::move(read), what);
    if (!reading.reachable) throw LightUnreachable(what + ": not reachable");
    auto [place, added] = lights_.try_emplace(id, *this, id, reading);
    if (!added) place->second.read(std::move(reading));
    return place->second;
}

Light& Bridge::getLight(int32_t id, std::optional<Deadline> by) {
    return keep(id, read_light(send("GET", "/lights/" + std::to_string(id), "", limit_until(by))));
}

void Bridge::refreshLights() {
    // A failed read leaves no list behind: a light is never taken for
    // missing from an answer that did not come.
    listed_.reset();
    listed_ = take(read_lights(send("GET", "/lights", "", HttpClient::kWholeLimit)), "lights");
    for (auto& [id, light] : lights_) {
        const auto found = listed_->find(id);
        if (found == listed_->end()) continue;
        if (const auto* reading = std::get_if<LightReading>(&found->second)) light.read(*reading);
    }
}

Light& Bridge::listedLight(int32_t id) {
    if (!listed_) throw std::runtime_error("lights not read");
    const auto found = listed_->find(id);
    if (found == listed_->end())
        throw LightNotListed("light " + std::to_string(id) + ": not among the bridge's lights");
    return keep(id, found->second);
}

Light& Bridge::peekLight(int32_t id) {
    const auto found = lights_.find(id);
    if (found == lights_.end()) throw std::runtime_error("light " + std::to_string(id) + " not known");
    return found->second;
}

}  // namespace hue
