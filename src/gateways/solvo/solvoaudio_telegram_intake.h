// The Solvo audio gateway's intake of its listener's RECDGRAM lines: group
// frames decoded into object values and reported to the core
// (RECEIVESOLVOAUDIODATAGRAMGA), with the radio FM memory bookkeeping: the
// memory number and action that the memory frames set and keep from frame
// to frame, the filter that reports a memory_N_frequency object only for
// the current memory, and the listening and changed notifications of the
// memory lists. Called by the gateway loop (SolvoAUDIOGatewayutil.cpp) for
// every listener line, after the skeleton has split it into its six fields.
//
// Nothing here is fatal: a line that does not fit the plant is logged and
// dropped. A value the core refuses stays in the image and stays owed to the
// core: owed_reports, run on every pass of the loop, sends it again (at most
// once a second) until the core took it or a newer value of the object
// replaced it; its refusal is logged once per change of the core's answer.
// A memory's listening state is owed the same way; a memory-changed
// notification is an event of its frame and is not sent again.
//
// Where this differs from the intake as first described: a disrupted
// address only loses its validity, with a debug line; no property read is
// built for it, as the audio gateway runs no property-read manager to take it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "owed_values.h"
#include "request_codec.h"
#include "solvoaudio_gateway_image.h"

// Where a report goes: the core; the result is the core's code.
using SolvoAudioCoreSink = std::function<int(std::string_view request, std::span<const hvrad_fsmparam> params)>;

class SolvoAudioTelegramIntake {
public:
    SolvoAudioTelegramIntake(SolvoAudioGatewayImage& image, SolvoAudioCoreSink core)
        : image_(image), core_(std::move(core)) {}

    // One listener line of six fields ("RECDGRAM", source, destination,
    // frame type, data length, payload).
    void take(std::span<const std::string_view> fields);

    // Sends again every value the core still owes an answer to, whose pace is over at `now`.
    void owed_reports(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

    // The radio FM state kept between frames: -1 until a frame set it.
    int memory() const { return memory_; }
    int action() const { return action_; }

private:
    // False: the object is not reported (its value is no number).
    bool memory_bookkeeping(const knx2systemelementsolvoobject& object, const std::string& value);
    bool passes_memory_filter(const knx2systemelementsolvoobject& object) const;
    void memory_notifications(const knx2systemgroupobjectelement& element, const std::string& destination);
    int report(const std::string& object_id, const std::string& value);
    int send(int64_t object_id, const std::string& value) { return report(std::to_string(object_id), value); }
    gwskel::OwedValues owed_;

    SolvoAudioGatewayImage& image_;
    SolvoAudioCoreSink core_;
    int memory_ = -1;
    int action_ = -1;
};
