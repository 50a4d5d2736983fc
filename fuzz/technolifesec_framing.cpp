// What a Technolife security panel's link brings to the listener, cut into
// reads at places the input chooses, framed for the central type it chooses.
#include <algorithm>

#include "fuzz_support.h"
#include "technolifesec_codec.h"

using namespace tlscodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the read size and the central type (6 and 7: unknown).
    const size_t step = 1 + (data[0] & 0x1F) * 16;
    const int central = (data[0] >> 5) & 0x07;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    Framer framer(central);
    for (size_t at = 0; at < bytes.size(); at += step) {
        const auto piece = bytes.subspan(at, std::min(step, bytes.size() - at));
        const Framer::Fed fed = framer.feed(piece);
        if (fed.overflow) {
            FUZZ_CHECK(framer.fill() + piece.size() > kFramerBytes);
            framer.clear();
            continue;
        }
        for (const Framer::Event& e : fed.events) {
            FUZZ_CHECK(e.bytes.size() >= kRequestBytes && e.bytes.front() == kStart);
            FUZZ_CHECK(e.bytes.size() == frame_length(e.bytes[1], static_cast<char>(e.bytes[2]),
                                                      static_cast<char>(e.bytes[3]), central));
            if (e.frame.fault == FrameFault::None) {
                FUZZ_CHECK(e.bytes.back() == kEnd);
                FUZZ_CHECK(e.frame.payload.size() == 2 * (e.bytes.size() - kFrameOverhead));
            }
        }
        FUZZ_CHECK(framer.fill() <= kFramerBytes);
    }
    return 0;
}
