// What a HESA NX panel's link brings to a listener, cut into reads at places
// the input chooses: unescaped and framed, and every frame split as the
// listener splits it.
#include <algorithm>

#include "fuzz_support.h"
#include "hesanx_codec.h"

using namespace hnxcodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    // The serial listener's room, small enough for the input to fill it.
    Framer framer(1024, 256);
    for (size_t at = 0; at < bytes.size(); at += step) {
        const auto piece = bytes.subspan(at, std::min(step, bytes.size() - at));
        const size_t held = framer.fill();
        const Framer::Fed fed = framer.feed(piece);
        if (fed.overflow) {
            FUZZ_CHECK(held + piece.size() > framer.capacity() && framer.fill() == held);
            framer.clear();
            continue;
        }
        if (fed.too_many) {
            framer.clear();
            continue;
        }
        for (const auto& frame : fed.frames) {
            FUZZ_CHECK(frame.size() >= 5 && frame[0] == kStart && frame.size() == size_t{frame[1]} + 4);
            const Split s = split(frame);
            FUZZ_CHECK(s.fault == SplitFault::None || s.fault == SplitFault::Checksum);
            if (s.fault != SplitFault::None) continue;
            FUZZ_CHECK(s.number < 0x80 && s.payload.size() == 2 * (size_t{frame[1]} - 1));
        }
        FUZZ_CHECK(framer.fill() <= framer.capacity());
    }
    return 0;
}
