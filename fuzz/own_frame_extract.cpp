// What an OpenWebNet gateway writes on its sessions, as reads bring it: the
// frame rule (ExtractOWNString) stepped over the whole stream, and a reading
// thread's accumulation buffer fed the same bytes in pieces whose sizes the
// input's first eight bytes choose. Pieces never change the frames while
// nothing had to be dropped.
#include <string>
#include <string_view>
#include <vector>

#include "OpenWebNetClass.h"
#include "fuzz_support.h"
#include "own_frame_codec.h"

namespace {

constexpr size_t kSizes = 8;

void check_frame(const std::string& frame) {
    FUZZ_CHECK(frame.size() >= 3 && frame.size() <= own_frames::kFrameCapacity);
    FUZZ_CHECK(frame.front() == '*');
    // The first "##" ends it.
    FUZZ_CHECK(frame.find("##") == frame.size() - 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSizes) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data) + kSizes, size - kSizes);

    // The rule over the stream in one buffer, as OWN_Send runs it.
    std::string buffer(stream);
    size_t count = buffer.size();
    std::vector<std::string> stepped;
    char frame[own_frames::kFrameCapacity + 1];
    for (;;) {
        size_t length = own_frames::kFrameCapacity;
        const size_t before = count;
        if (!ExtractOWNString(count, buffer.data(), length, frame)) break;
        FUZZ_CHECK(count < before);
        if (length > 0) stepped.emplace_back(frame, length);
    }
    for (const auto& f : stepped) check_frame(f);

    // The same bytes in pieces through the accumulation buffer.
    own_frames::FrameCutter cutter(ExtractOWNString);
    std::vector<std::string> cut;
    size_t dropped = 0;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t piece = std::min<size_t>(data[i % kSizes] + 1u, stream.size() - at);
        const auto step = cutter.feed(stream.substr(at, piece));
        at += piece;
        cut.insert(cut.end(), step.frames.begin(), step.frames.end());
        dropped += step.dropped;
        FUZZ_CHECK(cutter.pending().size() <= own_frames::kAccumulation);
        FUZZ_CHECK(cutter.pending().size() <= 2 || cutter.pending().find("##") == std::string_view::npos);
    }
    for (const auto& f : cut) check_frame(f);
    if (dropped == 0) {
        FUZZ_CHECK(cut == stepped);
        FUZZ_CHECK(cutter.pending() == std::string_view(buffer.data(), count));
    }
    return 0;
}
