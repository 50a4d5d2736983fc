#include "hue_client.h"

#include <algorithm>
#include <stdexcept>

namespace hue {

namespace {

constexpr long kRequestSeconds = 5;
// A bridge's answer is a few kB even with many lights; a peer that sends more
// is not a bridge.
constexpr size_t kAnswerLimit = 1 << 20;

size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kAnswerLimit) return 0;
    body->append(data, bytes);
    return bytes;
}

template <typename T>
T take(Read<T> read, const std::string& what) {
    if (auto* reason = std::get_if<std::string>(&read)) throw std::runtime_error(what + ": " + *reason);
    return std::move(std::get<T>(read));
}

}  // namespace

HttpHandler::HttpHandler() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) throw std::runtime_error("HTTP library could not be initialised");
    curl_.reset(curl_easy_init());
    if (!curl_) throw std::runtime_error("HTTP handle could not be made");
}

std::string HttpHandler::send(const std::string& method, const std::string& host, const std::string& path,
                              const std::string& body) {
    CURL* curl = curl_.get();
    curl_easy_reset(curl);
    struct SlistFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    const std::string url = "http://" + host + path;
    std::string answer;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestSeconds);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // curl's texts name the host and port, never the path that holds the user name.
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("bridge not reached: ") + (error[0] ? error : curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) throw std::runtime_error("bridge answered HTTP " + std::to_string(status));
    return answer;
}

namespace {

StateChange change_with(uint16_t transition) {
    StateChange change;
    change.transition = transition;
    return change;
}

}  // namespace

void Light::On(uint16_t transition) {
    StateChange change = change_with(transition);
    change.on = true;
    apply(change);
}

void Light::Off(uint16_t transition) {
    StateChange change = change_with(transition);
    change.on = false;
    apply(change);
}

void Light::setBrightness(int32_t brightness, uint16_t transition) {
    const int32_t level = std::clamp<int32_t>(brightness, 0, 254);
    // Brightness 0 is dark: the light is switched off and keeps its level
    // (the bridge takes 1 to 254 only); a light set to any other level is on.
    if (level == 0) return Off(transition);
    StateChange change = change_with(transition);
    change.on = true;
    change.brightness = level;
    apply(change);
}

void Light::setColorTemperature(int32_t mired, uint16_t transition) {
    StateChange change = change_with(transition);
    // An off light takes no temperature: the change switches it on.
    if (!reading_.on) change.on = true;
    change.color_temperature = std::clamp<int32_t>(mired, 153, 500);
    apply(change);
}

Rgb Light::getColorRGB() const {
    return rgb_of(getColorHSV());
}

Hsv Light::getColorHSV() const {
    return {hue_byte(reading_.hue.value_or(0)), static_cast<uint8_t>(std::min(reading_.saturation.value_or(0), 255)),
            static_cast<uint8_t>(std::min(reading_.brightness, 255))};
}

void Light::setColorRGB(uint8_t red, uint8_t green, uint8_t blue, uint16_t transition) {
    if (red == 0 && green == 0 && blue == 0) return Off(transition);
    const Hsv hsv = hsv_of({red, green, blue});
    StateChange change = change_with(transition);
    change.on = true;
    change.brightness = bridge_level(hsv.value);
    change.hue = bridge_hue(hsv.hue);
    change.saturation = bridge_level(hsv.saturation);
    apply(change);
}

void Light::setColorHSV(uint8_t hue, uint8_t saturation, uint8_t value, uint16_t transition) {
    // Value 0 is dark, whatever the hue: the light is switched off.
    if (value == 0) return Off(transition);
    StateChange change = change_with(transition);
    if (!reading_.on) change.on = true;
    change.brightness = bridge_level(value);
    change.hue = bridge_hue(hue);
    change.saturation = bridge_level(saturation);
    apply(change);
}

void Light::apply(const StateChange& change) {
    const std::string answer =
        bridge_->send("PUT", "/lights/" + std::to_string(id_) + "/state", state_body(change));
    // Each attribute follows its own success entry, also when another one was refused.
    const StateAnswer read = read_state_answer(answer);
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

std::string Bridge::send(const std::string& method, const std::string& path, const std::string& body) {
    return transport_->send(method, address_, "/api/" + username_ + path, body);
}

Light& Bridge::getLight(int32_t id) {
    const std::string what = "light " + std::to_string(id);
    LightReading reading = take(read_light(send("GET", "/lights/" + std::to_string(id), "")), what);
    if (!reading.reachable) throw std::runtime_error(what + ": not reachable");
    auto [place, added] = lights_.try_emplace(id, *this, id, reading);
    if (!added) place->second.reading_ = std::move(reading);
    return place->second;
}

void Bridge::refreshLights() {
    const auto lights = take(read_lights(send("GET", "/lights", "")), "lights");
    for (auto& [id, light] : lights_)
        if (const auto found = lights.find(id); found != lights.end()) light.reading_ = found->second;
}

Light& Bridge::peekLight(int32_t id) {
    const auto found = lights_.find(id);
    if (found == lights_.end()) throw std::runtime_error("light " + std::to_string(id) + " not known");
    return found->second;
}

}  // namespace hue
