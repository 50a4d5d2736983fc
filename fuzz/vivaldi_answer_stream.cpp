// What a GIOVE central's line brings to the Vivaldi listener, cut into reads
// at places the input chooses: every answer passed on has a checksum that
// holds and values in their ranges, and the buffer never holds more than
// its 4096 bytes.
#include <algorithm>

#include "VIVALDIModules.h"
#include "fuzz_support.h"
#include "vivaldi_codec.h"

using namespace vivaldi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    FrameReader reader;
    for (size_t at = 1; at < size; at += step) {
        const std::span<const uint8_t> part(data + at, std::min(step, size - at));
        for (const Answer& a : reader.feed(part)) {
            if (a.kind == Answer::Kind::Values || a.kind == Answer::Kind::Status ||
                a.kind == Answer::Kind::Recorded || a.kind == Answer::Kind::Done) {
                FUZZ_CHECK(a.frame.size() >= 6 && checksum(a.frame) == 0);
                FUZZ_CHECK(a.frame[2] == 0 && a.frame.size() == 5u + a.frame[3]);
            }
            if (a.kind == Answer::Kind::Values) {
                FUZZ_CHECK(a.values.rc20 >= 1 && a.values.rc20 <= kMaxRc20 && a.values.channel <= 16 &&
                           a.values.tuner <= 205);
                const std::string line = read_line(a.values);
                FUZZ_CHECK(std::count(line.begin(), line.end(), '|') == 10 && line.back() == '\n');
            }
            for (const int rc20 : a.changed) FUZZ_CHECK(rc20 >= 1 && rc20 <= kMaxRc20);
        }
        FUZZ_CHECK(reader.held().size() <= kReceiveBytes);
    }
    // The listener's own logging over the same bytes, in one read.
    FrameReader whole;
    vivaldi_listener_lines(whole, std::span<const uint8_t>(data, size));
    return 0;
}
