// hue_handler::HueHandler: huebridged's only gateway. Calls from the core
// (RUN on a light's component object) are queued by the loop thread and
// applied to the light by a worker, while the loop thread waits for the
// bridge's verdict: the core's call is answered with it (0 only once the
// bridge took the change, kRefused when it refused or was not reached, or
// when the verdict was not had 4 s after the call came, within the core's
// wait); a monitor reads the lights at its start, then all lights every
// poll_seconds, and reports changes to the core as SETVALUE on the
// component objects, with the runner as caller.
//
// A light is used once it was read. One that could not be read because the
// bridge gave no answer, or one that says "later" or does not read (the box
// is up before the bridge after a power cut), or reported the lamp out of
// reach, or missing from a poll's list of all lights, is read again at each
// poll until it is, whatever calls come; only a light that the bridge
// answers it does not have (its error type 3 for the light) is out of use
// for the daemon's life.
//
// lights_mutex guards the light table and the bridge; requests_mutex the
// queue; the two are never held together. A command in progress always
// wins over a poll: the poll waits for its end, then takes its turn; a
// command's answer waits for a poll in progress only until its own time is
// up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "gtwbase.h"
#include "hue_client.h"

namespace hue_handler {

struct HvradRequest {
    int32_t object_id = 0;
    int32_t value = 0;
    // The bridge's verdict, for the core's call that waits on it: 0 once
    // every light the call touched took the change.
    std::shared_ptr<std::promise<int>> verdict;
    // When the call is answered, with the verdict or without it; every
    // request to the bridge for it ends by then, and none is sent after it.
    hue::Deadline due{};
};

enum class LightUse : uint8_t {
    unread,   // not read yet: read again at the next poll
    in_use,   // read: calls and polls take it
    unknown,  // the bridge answered it does not have it: never used
};

struct HueLightState {
    LightUse use = LightUse::unread;
    bool on = false;
    int32_t brightness = 0;
    int32_t color_temperature = 0;
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t hsv_hue = 0, hsv_saturation = 0, hsv_value = 0;
    int32_t onoff_object = 0;
    int32_t brightness_object = 0;
    int32_t temperature_object = 0;
    int32_t red_object = 0, green_object = 0, blue_object = 0;
    int32_t hsv_object = 0;
};

// The role a relation's OPTIONAL gives its component object: the field of
// the first tag the text contains, none for a text without a tag.
int32_t HueLightState::*component_role(std::string_view optional);
// A value text from the core: a text of 7 characters beginning with "#" as
// the six hexadecimal digits after it (none unless all six are digits),
// anything else as a decimal number with its leading digits (blanks and a
// sign before them); none when there are no digits.
std::optional<int32_t> read_value(std::string_view text);
// The reports' conversions.
uint32_t brightness_percent(int32_t brightness);
// Mireds below the bridge's 153 report 0 instead of wrapping round.
uint32_t temperature_percent(int32_t mired);

// A call's answer when the bridge did not take the change.
inline constexpr int kRefused = 1;

class HueHandler : public gtwbasenamespace::GtwBaseClass {
public:
    HueHandler(uint32_t runner_id, const std::string& bridge_address, const std::string& user_name);
    ~HueHandler() override;
    HueHandler(const HueHandler&) = delete;
    HueHandler& operator=(const HueHandler&) = delete;

    int init();
    int didReceiveCallFromCore(gtwhandlernamespace::GtwHandler* loop,
                               callfromcoreparametersnamespace::CallFromCoreParameters* call) override;
    int didReceiveCustomGatewayData(gtwhandlernamespace::GtwHandler* loop, int fd) override;
    int willTerminate(gtwhandlernamespace::GtwHandler* loop,
                      callfromcoreparametersnamespace::CallFromCoreParameters* call) override;
    bool is_monitoring() const { return monitoring; }
    int stop_monitor_lights_state();

private:
    void execute_request();
    // Reads the lights at its start, telling `holding` once it holds them,
    // then polls every poll_seconds.
    void state_monitor(std::promise<void> holding);
    void poll();
    // The request on every light it names; kRefused when any of them did not
    // take it. `handled`: a light in use took it as its own.
    int apply(const HvradRequest& request, bool& handled);
    // True when the core answered the report with 0.
    bool report(int32_t object_id, const std::string& value);
    // Reads every light still unread, under lights_mutex: at the start each
    // from the bridge, logging each one left unread; at a poll from the
    // poll's list of all lights, and one the list lacks from the bridge,
    // logging only the lights whose use changed.
    void read_unread_lights(bool at_start);
    void ends_wake();

    uint32_t runner_id;
    std::shared_ptr<hue::HttpHandler> transport;
    std::unique_ptr<hue::Bridge> bridge;
    std::deque<HvradRequest> requests;
    std::thread execute_thread;
    std::time_t last_request_time = 0;
    std::atomic<bool> stop{false};
    std::thread monitor_thread;
    std::atomic<bool> monitoring{false};
    uint32_t poll_seconds = 3;
    std::mutex lights_mutex;
    std::mutex requests_mutex;
    // Wakes the worker for a queued request or the stop: it waits on the
    // queue, not in turns of a sleep that a call would have to wait out.
    std::condition_variable requests_ready;
    std::map<int32_t, HueLightState> lights;
    int32_t rgb_threshold = 5;
    int32_t hue_threshold = 150;
    int32_t saturation_threshold = 5;
    int32_t value_threshold = 5;

    // Cuts the monitor's sleep short at the end, so that QUIT and the
    // destructor do not wait out a whole period.
    std::mutex sleep_mutex;
    std::condition_variable sleep_cut;
};

}  // namespace hue_handler
