// A frame of the bus-monitor stream as the SAI listener takes it: the
// parser with the frame-type words, then the RECDGRAM line of an accepted
// frame, and whether its payload may be logged.
#include <string>
#include <string_view>

#include "SAIModules.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const knxchild::FrameLine out = sai_listener_frame_line("fuzz", std::span(data, size), "");
    if (!out.line) return 0;
    const std::string& line = *out.line;
    FUZZ_CHECK(size >= 8 && size <= kSaiMaxFrameBytes);
    FUZZ_CHECK(line.rfind("RECDGRAM|", 0) == 0 && line.back() == '\n');
    size_t bars[5];
    size_t n = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '|') {
            FUZZ_CHECK(n < 5);
            bars[n++] = i;
        }
    FUZZ_CHECK(n == 5);
    const std::string_view word(line.data() + bars[2] + 1, bars[3] - bars[2] - 1);
    bool known = false;
    for (const SaiApciClass& row : kSaiApciClasses) known = known || (row.accepted && row.word == word);
    FUZZ_CHECK(known);
    FUZZ_CHECK(bars[4] - bars[3] - 1 == 4);  // the bit length in four characters
    FUZZ_CHECK((line.size() - 1 - bars[4] - 1) % 2 == 0 && line.size() - 1 - bars[4] - 1 >= 2);
    return 0;
}
