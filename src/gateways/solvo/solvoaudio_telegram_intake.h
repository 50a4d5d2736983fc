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
// dropped; a refusal of the core is logged and the value stays in the image.
//
// Where this differs from the intake as first described: a disrupted
// address only loses its validity, with a debug line; no property read is
// built for it, as the audio gateway runs no property-read manager to take it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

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

    // The radio FM state kept between frames: -1 until a frame set it.
    int memory() const { return memory_; }
    int action() const { return action_; }

private:
    // False: the object is not reported (its value is no number).
    bool memory_bookkeeping(const knx2systemelementsolvoobject& object, const std::string& value);
    bool passes_memory_filter(const knx2systemelementsolvoobject& object) const;
    void memory_notifications(const knx2systemgroupobjectelement& element, const std::string& destination);
    int report(const std::string& object_id, const std::string& value);

    SolvoAudioGatewayImage& image_;
    SolvoAudioCoreSink core_;
    int memory_ = -1;
    int action_ = -1;
};
