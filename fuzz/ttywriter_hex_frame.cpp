// ttywriter's frame from the text an installer types, in each mode.
#include <string_view>

#include "fuzz_support.h"
#include "tty_frame_codec.h"

// Builds a frame from one text in both modes and checks that a refusal leaves no bytes and an
// accepted frame fits its buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    for (const auto mode : {ttytool::TtyMode::Hex, ttytool::TtyMode::Ascii}) {
        const ttytool::Frame frame = ttytool::build_frame(text, mode);
        if (frame.fault != ttytool::FrameFault::None) {
            FUZZ_CHECK(frame.bytes.empty());
            continue;
        }
        FUZZ_CHECK(frame.bytes.size() <= ttytool::kFrameBufferSize);
        // Hex rounds up, so five characters allow at most two bytes; Ascii gives exactly one byte
        // per character.
        if (mode == ttytool::TtyMode::Hex) FUZZ_CHECK(frame.bytes.size() <= (text.size() + 3) / 4);
        else FUZZ_CHECK(frame.bytes.size() == text.size());
    }
    return 0;
}
