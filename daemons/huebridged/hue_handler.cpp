#include "hue_handler.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "box_places.h"
#include "callfromcoreparameters.h"
#include "core_request.h"
#include "db_request_strings.h"
#include "hex_text.h"
#include "logging.h"

namespace hue_handler {

namespace {

constexpr uint16_t kTransition = 4;
// The longest a core call waits for the bridge's verdict, counted from the
// call's arrival (a call that waited for the loop behind another has waited
// since then). The core's call asks for its answer within 5 s ("Waittime:
// 5"), and a runner not answered in its wait is taken for gone: the core
// marks it stopped and holds back every later call until a web RUN. 4 s
// leaves the answer its way back on a loaded box; the verdict not had by
// then is the refusal.
constexpr auto kAnswerWithin = std::chrono::seconds(4);
constexpr const char* kCoreSocket = HVRA_FSMCORE_SOCKET;
// The caller ids of the suite's own call sources; any other caller of a RUN
// is a component object, by its decimal id.
constexpr const char* kCallSources[] = {"WEB-HALVORA_SOAP", "SERVICE_TICKER", "SERVICE"};

struct RoleRow {
    const char* quoted;
    const char* bare;
    int32_t HueLightState::*field;
};
// In the order a text is tested: the first tag it contains names the role.
constexpr RoleRow kRoles[] = {
    {"tag_complex_element='on_off'", "tag_complex_element=on_off", &HueLightState::onoff_object},
    {"tag_complex_element='value'", "tag_complex_element=value", &HueLightState::brightness_object},
    {"tag_complex_element='temperature'", "tag_complex_element=temperature", &HueLightState::temperature_object},
    {"tag_complex_element='r'", "tag_complex_element=r", &HueLightState::red_object},
    {"tag_complex_element='g'", "tag_complex_element=g", &HueLightState::green_object},
    {"tag_complex_element='b'", "tag_complex_element=b", &HueLightState::blue_object},
    {"tag_complex_element='hsv'", "tag_complex_element=hsv", &HueLightState::hsv_object},
};

std::optional<int32_t> decimal(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const long long number = std::strtoll(copy.c_str(), &end, 10);
    if (end == copy.c_str()) return std::nullopt;
    return static_cast<int32_t>(number);
}

std::string hsv_text(uint8_t hue, uint8_t saturation, uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", hue, saturation, value);
    return text;
}

int difference(uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}); }

}  // namespace

int32_t HueLightState::*component_role(std::string_view optional) {
    for (const RoleRow& row : kRoles)
        if (optional.find(row.quoted) != std::string_view::npos || optional.find(row.bare) != std::string_view::npos)
            return row.field;
    return nullptr;
}

std::optional<int32_t> read_value(std::string_view text) {
    if (text.size() == 7 && text[0] == '#') {
        // Six digits whole: a colour text with a blank, a sign or a stray
        // letter in it is no colour, not the colour of its first digits.
        const auto colour = hextext::whole_value(text.substr(1));
        if (!colour) return std::nullopt;
        return static_cast<int32_t>(*colour);
    }
    return decimal(text);
}

uint32_t brightness_percent(int32_t brightness) { return static_cast<uint32_t>(brightness) * 50u / 127u; }

uint32_t temperature_percent(int32_t mired) {
    if (mired < 153) return 0;
    return (static_cast<uint32_t>(mired) * 100u - 15300u) / 347u;
}

HueHandler::HueHandler(uint32_t runner, const std::string& bridge_address, const std::string& user_name)
    : runner_id(runner),
      transport(std::make_shared<hue::HttpHandler>()),
      bridge(std::make_unique<hue::Bridge>(bridge_address, user_name, transport)) {}

HueHandler::~HueHandler() {
    stop = true;
    monitoring = false;
    ends_wake();
    if (execute_thread.joinable()) execute_thread.join();
    if (monitor_thread.joinable()) monitor_thread.join();
}

void HueHandler::ends_wake() {
    {
        const std::lock_guard lock(sleep_mutex);
        sleep_cut.notify_all();
    }
    const std::lock_guard lock(requests_mutex);
    requests_ready.notify_all();
}

int HueHandler::init() {
    char query[512];
    const int length = std::snprintf(
        query, sizeof query,
        "SELECT hvrad_object.msp, hvrad_object_relation.childobj_id, hvrad_object_relation.optional FROM "
        "hvrad_object INNER JOIN hvrad_object_relation ON hvrad_object.id = hvrad_object_relation.parentobj_id "
        "WHERE hvrad_object.id IN (SELECT hvrad_object_relation.childobj_id FROM hvrad_object INNER JOIN "
        "hvrad_object_relation ON hvrad_object.id = hvrad_object_relation.parentobj_id WHERE hvrad_object.id = %d) "
        "AND hvrad_object_relation.optional NOT LIKE '%%preset%%'",
        static_cast<int>(runner_id));
    if (length < 0 || static_cast<size_t>(length) >= sizeof query) return -1;
    const libenvdb::db_request request(45168, query);
    if (!request.get_last_error().empty()) {
        error("ERR %d: %s", -2, request.get_last_error().c_str());
        return -2;
    }
    for (const auto& result : request.mapselectresults) {
        const auto& columns = result.second;
        // The manager names the columns as the table declares them; the
        // statement writes them in lower case.
        const auto cell = [&](const char* name) {
            for (const auto& [column, value] : columns)
                if (strcasecmp(column.c_str(), name) == 0) return value;
            return std::string();
        };
        const auto light_id = decimal(cell("MSP"));
        const auto child = decimal(cell("CHILDOBJ_ID"));
        if (!light_id || !child) continue;
        HueLightState& light = lights[*light_id];
        if (const auto role = component_role(cell("OPTIONAL"))) light.*role = *child;
    }
    // The lights are read by the monitor's first turn, not here: the loop
    // serves no call before init returns, and a bridge that hangs would make
    // the calls that came meanwhile wait out its limit before they are even
    // taken. The worker starts once the monitor holds the lights, so that a
    // call that comes at once meets the lights read, not the table unread.
    stop = false;
    monitoring = true;
    // The promise goes with the thread that keeps it; the wait here holds
    // only the future, whose state outlives both.
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    monitor_thread = std::thread([this, holding = std::move(holding)]() mutable { state_monitor(std::move(holding)); });
    held.wait();
    execute_thread = std::thread([this] { execute_request(); });
    return 0;
}

void HueHandler::read_unread_lights(bool at_start) {
    constexpr const char* kReadAgain = "%s; read again at the next poll (id = %d)";
    // Once the bridge gave no answer to a light's own request, no other light
    // is asked this time: each would meet the same answer or wait out the
    // same failure, up to the client's limit, with the lights held. A poll
    // reads a light from its list of all lights and asks for it on its own
    // only when the list lacks it: a bridge starting up answers its list
    // before it has all its lights, so a list says nothing about a light it
    // lacks. A light that is truly gone costs one request a poll until the
    // bridge says so of the light itself.
    std::optional<std::string> unanswered;
    for (auto& [id, light] : lights) {
        if (light.use != LightUse::unread) continue;
        bool asked = at_start;
        try {
            hue::Light* bulb = nullptr;
            if (!at_start) {
                try {
                    bulb = &bridge->listedLight(id);
                } catch (const hue::LightNotListed&) {
                    asked = true;
                }
            }
            if (asked) {
                if (unanswered) {
                    if (at_start) error(kReadAgain, unanswered->c_str(), id);
                    continue;
                }
                bulb = &bridge->getLight(id);
            }
            if (light.onoff_object) light.on = bulb->isOn();
            if (light.brightness_object) light.brightness = bulb->getBrightness();
            if (light.temperature_object) light.color_temperature = bulb->getColorTemperature();
            if (bulb->hasColorControl()) {
                const hue::Rgb rgb = bulb->getColorRGB();
                light.red = rgb.red;
                light.green = rgb.green;
                light.blue = rgb.blue;
                const hue::Hsv hsv = bulb->getColorHSV();
                light.hsv_hue = hsv.hue;
                light.hsv_saturation = hsv.saturation;
                light.hsv_value = hsv.value;
            }
            light.use = LightUse::in_use;
            if (!at_start) {
                // Where its loss was told: the console and syslog.
                info("light %d read: in use", id);
                logged_info("light %d read: in use", id);
            }
        } catch (const hue::LightUnknown& e) {
            // Only the bridge's word that it does not have the light is final.
            error("%s; the light stays unused (id = %d)", e.what(), id);
            light.use = LightUse::unknown;
        } catch (const hue::LightUnreachable& e) {
            if (at_start) error(kReadAgain, e.what(), id);
        } catch (const std::exception& e) {
            // No answer, or one that says "later" or does not read (a 429,
            // an empty or HTML page): nothing about the light. An entry of
            // the list that does not read stops no other light.
            if (!asked) continue;
            unanswered = e.what();
            if (at_start) error(kReadAgain, e.what(), id);
        }
    }
}

int HueHandler::didReceiveCallFromCore(gtwhandlernamespace::GtwHandler*,
                                       callfromcoreparametersnamespace::CallFromCoreParameters* call) {
    if (call->action != "RUN") {
        logged_info("Discard received request since it is not a RUN");
        return 0;
    }
    if (call->value == "NO-PAYLOAD") return 0;
    const auto object_id = decimal(call->callerId);
    if (!object_id) {
        // A RUN of the runner itself, from the web service, the start-up run
        // or the engine, names no component: nothing to change, nothing wrong.
        for (const char* source : kCallSources)
            if (strcasecmp(call->callerId.c_str(), source) == 0) return 0;
        error("Invalid RUN parameters: %s", ("caller id is no number: " + call->callerId).c_str());
        return 0;
    }
    const auto value = read_value(call->value);
    if (!value) {
        error("Invalid RUN parameters: %s", ("value is no number: " + call->value).c_str());
        return 0;
    }
    auto verdict = std::make_shared<std::promise<int>>();
    std::future<int> answer = verdict->get_future();
    const hue::Deadline due = call->arrived + kAnswerWithin;
    {
        const std::lock_guard lock(requests_mutex);
        requests.push_back({*object_id, *value, verdict, due});
        requests_ready.notify_one();
    }
    // The worker's requests to the bridge end by then too; a verdict not had
    // (the bridge hangs, a call or a poll before this one holds the lights)
    // leaves the change unconfirmed.
    if (answer.wait_until(due) != std::future_status::ready) {
        error("no verdict of the bridge in time for the call of object %d: refused", *object_id);
        return kRefused;
    }
    return answer.get();
}

int HueHandler::didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler*, int) { return 0; }

int HueHandler::willTerminate(gtwhandlernamespace::GtwHandler*,
                              callfromcoreparametersnamespace::CallFromCoreParameters*) {
    logged_info("huebridged will terminate soon");
    stop = true;
    monitoring = false;
    ends_wake();
    // The process ends at SIGTERM without unwinding: the threads are joined here,
    // once they saw the stop, so none is left running or unjoined at its exit.
    if (execute_thread.joinable()) execute_thread.join();
    if (monitor_thread.joinable()) monitor_thread.join();
    return 0;
}

int HueHandler::stop_monitor_lights_state() {
    monitoring = false;
    ends_wake();
    return 0;
}

void HueHandler::execute_request() {
    while (true) {
        if (stop) {
            logged_info("Exit from execute_request thread:");
            return;
        }
        std::optional<HvradRequest> request;
        {
            std::unique_lock lock(requests_mutex);
            requests_ready.wait(lock, [this] { return stop || !requests.empty(); });
            if (stop) continue;
            request = requests.front();
            requests.pop_front();
        }
        // A call whose time is up (a poll held the lights while it waited
        // for the bridge) was answered with the refusal, and sends nothing
        // now (apply's requests end by its due). Its verdict is set all the
        // same: a promise dropped unset would be a broken one, which the
        // loop, at the call's due at that moment, would meet as an exception.
        const std::lock_guard lock(lights_mutex);
        bool handled = false;
        const int verdict = apply(*request, handled);
        if (request->verdict) request->verdict->set_value(verdict);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The polls' quiet time lets a change the bridge took settle; a call
        // that no light took changed nothing and holds no poll off.
        if (handled) last_request_time = std::time(nullptr);
    }
}

int HueHandler::apply(const HvradRequest& request, bool& handled) {
    const int32_t id = request.object_id, v = request.value;
    // Every request for the call ends by the time its answer is due, and
    // none is sent after it: a change made then would be one its caller was
    // told did not happen.
    const std::optional<hue::Deadline> by = request.due;
    int verdict = 0;
    // Whether any light in use took the request as its own: a call for a
    // light the bridge does not have, or one not read yet, for no light, or
    // for an ability the light lacks sends nothing and is no success.
    handled = false;
    for (auto& [light_id, light] : lights) {
        if (light.use != LightUse::in_use || light.onoff_object <= 0) continue;
        try {
            hue::Light* cached = &bridge->peekLight(light_id);
            const bool colour = id == light.hsv_object || id == light.red_object || id == light.green_object ||
                                id == light.blue_object;
            if (!(id == light.onoff_object || id == light.brightness_object ||
                  (id == light.temperature_object && cached->hasTemperatureControl()) ||
                  (colour && cached->hasColorControl())))
                continue;
            handled = true;
            // An earlier change whose answer did not come may have been made
            // all the same: what the cache holds is then no base for this one
            // (it would skip a switch the lamp needs), the bridge's reading is.
            if (!cached->stateKnown()) cached = &bridge->getLight(light_id, by);
            hue::Light& bulb = *cached;
            if (id == light.onoff_object) {
                if (v == 1 && !bulb.isOn()) bulb.On(kTransition, by);
                if (v == 0 && bulb.isOn()) bulb.Off(kTransition, by);
                light.on = bulb.isOn();
            } else if (id == light.brightness_object) {
                if (v == 0) {
                    bulb.Off(kTransition, by);
                    light.brightness = 0;
                } else {
                    bulb.setBrightness(v * 254 / 100, kTransition, by);
                }
            } else if (id == light.temperature_object && bulb.hasTemperatureControl()) {
                bulb.setColorTemperature(v * 347 / 100 + 153, kTransition, by);
            } else if (!bulb.hasColorControl()) {
                continue;
            } else if (id == light.hsv_object) {
                bulb.setColorHSV(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                 static_cast<uint8_t>(v), kTransition, by);
            } else if (id == light.red_object || id == light.green_object || id == light.blue_object) {
                uint8_t& component = id == light.red_object     ? light.red
                                     : id == light.green_object ? light.green
                                                                : light.blue;
                const uint8_t previous = component;
                component = static_cast<uint8_t>(v);
                try {
                    bulb.setColorRGB(light.red, light.green, light.blue, kTransition, by);
                } catch (...) {
                    component = previous;
                    throw;
                }
            }
        } catch (const std::exception& e) {
            error("%s (id = %d)", e.what(), light_id);
            verdict = kRefused;
        }
    }
    if (!handled) {
        error("Invalid RUN parameters: %s", ("no light in use has object " + std::to_string(id)).c_str());
        return kRefused;
    }
    return verdict;
}

void HueHandler::state_monitor(std::promise<void> holding) {
    {
        const std::lock_guard lock(lights_mutex);
        holding.set_value();
        read_unread_lights(true);
    }
    while (monitoring) {
        poll();
        std::unique_lock lock(sleep_mutex);
        sleep_cut.wait_for(lock, std::chrono::seconds(poll_seconds), [this] { return !monitoring; });
    }
    logged_info("Exit from state_monitor thread:");
}

bool HueHandler::report(int32_t object_id, const std::string& value) {
    const std::string object = std::to_string(object_id), caller = std::to_string(runner_id);
    libenvcore::core_request request(kCoreSocket, "SERVICE_RUNONELEMENT");
    if (request.compose_runonelement(object.c_str(), "SETVALUE", value.c_str(), "NO-OPTIONALS", "NO-HASHCODE",
                                     caller.c_str()) != 0) {
        error("Core Request error: %s", request.get_last_error() ? request.get_last_error() : "");
        return false;
    }
    if (request.run() == 0) return true;
    error("ERROR sending hvrad request: %s", request.get_last_error() ? request.get_last_error() : "");
    return false;
}

void HueHandler::poll() {
    // A call in progress ends first, and the poll comes after it: a poll that
    // skipped its turn at a busy lock would meet calls at a steady pace (a
    // switch pressed every second, which no light may even take) at the same
    // moment of theirs each period, and be held off for as long as they come.
    const std::lock_guard lock(lights_mutex);
    // The quiet time after a call holds off the reports, not the read of a
    // light still unread: calls made while it is unread (people pressing
    // the switch again and again after a power cut) would keep it so.
    const bool quiet = std::time(nullptr) - last_request_time >= static_cast<std::time_t>(poll_seconds);
    const bool unread = std::any_of(lights.begin(), lights.end(),
                                    [](const auto& entry) { return entry.second.use == LightUse::unread; });
    if (!quiet && !unread) return;
    try {
        bridge->refreshLights();
    } catch (const std::exception& e) {
        // One failed read of all lights is one line, not one per light.
        error("%s (id = %d)", e.what(), 0);
        return;
    }
    // The bridge answers: a light it did not answer for before is read now.
    read_unread_lights(false);
    if (!quiet) return;
    // A value is stored once the core took its report (answered 0): a report
    // refused is tried again at the next poll, and a change below a threshold
    // is measured from what the core last took, so a slow drift is reported
    // once it has gone far enough.
    for (auto& [light_id, light] : lights) {
        if (light.use != LightUse::in_use || light.onoff_object < 1) continue;
        try {
            const hue::Light& bulb = bridge->peekLight(light_id);
            const bool on = bulb.isOn();
            const int32_t brightness = bulb.getBrightness();
            if (on != light.on && report(light.onoff_object, on ? "1" : "0")) light.on = on;
            if (brightness != light.brightness && light.brightness_object) {
                if (report(light.brightness_object, std::to_string(brightness_percent(brightness))))
                    light.brightness = brightness;
                else
                    error("!! BRIGHTNESS id %d !!", light.brightness_object);
            }
            if (bulb.hasColorControl()) {
                if (light.red_object && light.green_object && light.blue_object) {
                    const hue::Rgb rgb = bulb.getColorRGB();
                    const struct {
                        uint8_t now;
                        uint8_t& stored;
                        int32_t object;
                    } parts[] = {{rgb.red, light.red, light.red_object},
                                 {rgb.green, light.green, light.green_object},
                                 {rgb.blue, light.blue, light.blue_object}};
                    for (const auto& part : parts) {
                        if (difference(part.now, part.stored) <= rgb_threshold) continue;
                        if (report(part.object, std::to_string(part.now))) part.stored = part.now;
                        else error("!! %d !!", part.object);
                    }
                } else if (light.hsv_object) {
                    const hue::Hsv hsv = bulb.getColorHSV();
                    if (difference(hsv.hue, light.hsv_hue) > hue_threshold ||
                        difference(hsv.saturation, light.hsv_saturation) > saturation_threshold ||
                        difference(hsv.value, light.hsv_value) > value_threshold) {
                        if (report(light.hsv_object, hsv_text(hsv.hue, hsv.saturation, hsv.value))) {
                            light.hsv_hue = hsv.hue;
                            light.hsv_saturation = hsv.saturation;
                            light.hsv_value = hsv.value;
                        } else {
                            error("!! %d !!", light.hsv_object);
                        }
                    }
                }
            }
            if (bulb.hasTemperatureControl() && light.temperature_object) {
                const int32_t mired = bulb.getColorTemperature();
                if (mired != light.color_temperature) {
                    if (report(light.temperature_object, std::to_string(temperature_percent(mired))))
                        light.color_temperature = mired;
                    else
                        error("!! TEMPERATURE id %d !!", light.temperature_object);
                }
            }
        } catch (const std::exception& e) {
            error("%s (id = %d)", e.what(), light_id);
        }
    }
}

}  // namespace hue_handler
