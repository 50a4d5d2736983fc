// The Bentel listener's framing over whatever the panel's line brings, fed
// whole, byte by byte and in bursts of a size the input chooses: the frames
// cut must not depend on how the line split its bytes, and each must begin
// with a start byte of the table and have that row's length.
#include <algorithm>
#include <vector>

#include "bentel_codec.h"
#include "fuzz_support.h"

using namespace bentel;

namespace {

std::vector<std::vector<uint8_t>> cut(std::span<const uint8_t> stream, size_t step, size_t& held) {
    FrameCutter cutter;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < stream.size(); at += step) {
        FrameCutter::Fed fed = cutter.feed(stream.subspan(at, std::min(step, stream.size() - at)));
        if (fed.overflow) return {};
        for (auto& f : fed.frames) frames.push_back(std::move(f));
    }
    held = cutter.held();
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > FrameCutter::kCapacity) return 0;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    const size_t burst = 1 + data[0] % 64;
    size_t held_whole = 0, held_bytes = 0, held_bursts = 0;
    const auto whole = cut(stream, std::max<size_t>(stream.size(), 1), held_whole);
    FUZZ_CHECK(cut(stream, 1, held_bytes) == whole);
    FUZZ_CHECK(cut(stream, burst, held_bursts) == whole);
    FUZZ_CHECK(held_whole == held_bytes && held_whole == held_bursts);
    for (const auto& frame : whole) {
        const auto row = std::find_if(std::begin(kFrameStarts), std::end(kFrameStarts),
                                      [&](const FrameStart& s) { return s.first == frame[0]; });
        FUZZ_CHECK(row != std::end(kFrameStarts) && frame.size() == row->length);
        if (row->needs_second) FUZZ_CHECK(frame[1] == 0x05 || frame[1] == 0x1F);
        identify_frame(frame);
    }
    return 0;
}
