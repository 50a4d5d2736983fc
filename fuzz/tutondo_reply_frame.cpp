// What a Tutondo central's line brings to the listener, cut into reads at
// places the input chooses: every frame runs from "!" to a carriage return,
// and each decoded reply gets a status and, when passed on, a line of six fields.
#include <algorithm>

#include "fuzz_support.h"
#include "tutondo_codec.h"

using namespace tutondo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    const Encode encode = data[0] & 0x80 ? Encode::MR : (data[0] & 0x40 ? Encode::RD : Encode::Unknown);
    FrameReader reader;
    for (size_t at = 1; at < size; at += step) {
        const std::span<const uint8_t> part(data + at, std::min(step, size - at));
        const FrameReader::Fed fed = reader.feed(part);
        for (const std::vector<uint8_t>& frame : fed.frames) {
            FUZZ_CHECK(frame.front() == '!' && frame.back() == '\r');
            for (size_t i = 0; i + 1 < frame.size(); ++i) FUZZ_CHECK(frame[i] != '\r');
            const std::optional<Reply> reply = decode_reply(frame);
            FUZZ_CHECK(reply.has_value() == (frame.size() >= kReplyMinBytes));
            if (!reply) continue;
            FUZZ_CHECK(reply->command >= 0 && reply->command < 256 && reply->value >= 0 && reply->value < 256);
            const Status status = status_of(*reply, encode);
            if (status.name.empty()) continue;
            FUZZ_CHECK(reply->zone >= 1 && reply->zone <= 40);
            const std::string line = listener_line(status.name, *reply);
            FUZZ_CHECK(std::count(line.begin(), line.end(), '|') == 5 && line.back() == '\n');
        }
        FUZZ_CHECK(reader.held() <= kAssemblyBytes);
    }
    return 0;
}
