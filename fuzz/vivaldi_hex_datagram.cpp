// The speaker's hexadecimal text back to a frame: a text it takes gives a
// frame of 6 or 24 bytes by its command, whose text reads back the same.
#include <cctype>

#include "fuzz_support.h"
#include "vivaldi_codec.h"

using namespace vivaldi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Built built = build(text);
    if (!built.ok) {
        FUZZ_CHECK(built.piece.size() <= 2);
        return 0;
    }
    FUZZ_CHECK(frame_length(built.frame[1]) == built.length);
    FUZZ_CHECK(built.frame[2] == 0 && built.frame[3] == (built.length == kFrameBytes ? 19 : 1));
    const std::string again = hex_of(built.frame, built.length);
    FUZZ_CHECK(again.size() == 2 * built.length);
    const Built back = build(again);
    FUZZ_CHECK(back.ok && back.frame == built.frame);
    return 0;
}
