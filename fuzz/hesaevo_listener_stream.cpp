// What a HESA EVO panel's line brings to the listener, cut into reads at
// places the input chooses: framed, and every frame split as the listener
// splits it.
#include <algorithm>

#include "fuzz_support.h"
#include "hesaevo_codec.h"

using namespace hevocodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    Framer framer;
    for (size_t at = 0; at < bytes.size(); at += step) {
        const auto piece = bytes.subspan(at, std::min(step, bytes.size() - at));
        const size_t held = framer.fill();
        const Framer::Fed fed = framer.feed(piece);
        if (fed.overflow) {
            FUZZ_CHECK(held + piece.size() > Framer::kBytes && framer.fill() == held);
            framer.clear();
            continue;
        }
        for (const auto& frame : fed.frames) {
            FUZZ_CHECK(frame.size() >= 2 && frame_length(frame[0], frame[1]) == frame.size());
            const Split s = split(frame);
            if (s.fault != SplitFault::None) continue;
            FUZZ_CHECK(s.payload.size() <= kLongestFrame);
            FUZZ_CHECK(s.payloadlen == std::to_string(s.payload.size()));
        }
        FUZZ_CHECK(framer.fill() <= Framer::kBytes);
    }
    return 0;
}
