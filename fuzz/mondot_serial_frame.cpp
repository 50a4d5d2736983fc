// What a MondoT central's serial line brings to the listener, cut into reads
// at places the input chooses: every frame runs from "!S" to a CR/LF pair,
// and each decoded status gets a class and, when forwarded, a line of six fields.
#include <algorithm>

#include "fuzz_support.h"
#include "mondot_codec.h"

using namespace mondot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    SerialReader reader;
    for (size_t at = 1; at < size; at += step) {
        const SerialReader::Fed fed = reader.feed({data + at, std::min(step, size - at)});
        for (const std::vector<uint8_t>& frame : fed.frames) {
            FUZZ_CHECK(frame.size() >= 4 && frame[0] == '!' && frame[1] == 'S');
            const uint8_t last = frame.back(), before = frame[frame.size() - 2];
            FUZZ_CHECK((last == '\n' && before == '\r') || (last == '\r' && before == '\n'));
            const std::optional<Status> status = decode_serial(frame);
            if (!status) continue;
            FUZZ_CHECK(status->command >= 0 && status->command < 256 && status->value >= 0 && status->value < 256);
            const Class c = classify(*status, Link::Serial);
            if (c.name.empty()) continue;
            FUZZ_CHECK(c.refused.empty() && status->command != 62);
            const std::string line = listener_line(c.name, *status);
            FUZZ_CHECK(std::count(line.begin(), line.end(), '|') == 5 && line.back() == '\n');
            FUZZ_CHECK(std::count(line.begin(), line.end(), '\n') == 1);
        }
        FUZZ_CHECK(reader.held() <= kSerialAssemblyBytes);
    }
    return 0;
}
