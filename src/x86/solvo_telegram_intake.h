// The Solvo gateway's intake of its listeners' RECDGRAM lines: group
// telegrams, property responses and function-property responses turned
// into changes of the plant image and into requests to the core
// (RECEIVESOLVODATAGRAMGA, RECEIVESOLVODATAGRAMFP, INSERTTRACKQEGMESSAGE),
// with the property reads of the groups a scene or dimming command leaves
// stale and the on/off image of a dimmer. Called by the gateway loop
// (SolvoGatewayutil.cpp) for every listener line, after the skeleton has
// split it into its six fields.
//
// Nothing here is fatal: a line that does not fit the plant is logged and
// dropped; a refusal of the core is logged and the value stays in the image.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fsmcore_requests.h"
#include "owed_values.h"
#include "request_codec.h"
#include "solvo_gateway_image.h"

// Where the intake's results go: the core (the request's result code), and
// the property-read manager of the first running section (a whole line).
struct SolvoIntakeSinks {
    std::function<int(std::string_view request, std::span<const hvrad_fsmparam> params)> core;
    std::function<void(const std::string& line)> property_reader;
};

class SolvoTelegramIntake {
public:
    SolvoTelegramIntake(SolvoGatewayImage& image, SolvoIntakeSinks sinks)
        : image_(image), sinks_(std::move(sinks)) {}

    // One listener line of six fields ("RECDGRAM", source, destination,
    // frame type, data length, payload), then the on/off line it injected,
    // if any, before the listener's next line.
    void take(std::span<const std::string_view> fields);
    // Sends again every object value the core refused and still owes an
    // answer to (run on every pass of the loop, at most once a second each).
    // Property reads' function answers are replies to a request, not sent again.
    void owed_reports(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

private:
    struct GroupTelegram {
        std::string source, destination, length, payload;
    };

    void group(const GroupTelegram& t);
    void property_response(std::span<const std::string_view> fields);
    void function_property_response(std::span<const std::string_view> fields);
    void read_disrupted(int32_t group_address);
    void dimmer_on_off(const GroupTelegram& t, const std::string& dpt);
    int to_core(std::string_view request, std::initializer_list<std::string_view> values);
    int send_value(int64_t object_id, const std::string& value) {
        return to_core(fsmreq::RECEIVESOLVODATAGRAMGA, {std::to_string(object_id), value});
    }
    gwskel::OwedValues owed_;

    SolvoGatewayImage& image_;
    SolvoIntakeSinks sinks_;
    std::optional<GroupTelegram> last_;   // the last group telegram taken
    std::optional<GroupTelegram> injected_;  // the pending on/off line
};

// The twelve values of INSERTTRACKQEGMESSAGE for an object's sample taken at `when`.
std::vector<std::string> solvo_track_values(const std::string& dpt, const std::string& field, const std::string& value,
                                            time_t when);
