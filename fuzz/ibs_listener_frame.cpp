// What the CAN adapter brings to the IBS listener, cut into reads of 1 to 32
// bytes: every frame handed over begins with the start marker and ends two
// bytes after an end marker, its RECDGRAM line is one line, and the buffer
// never holds more than its 4096 bytes.
#include <algorithm>

#include "fuzz_support.h"
#include "ibs_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 32;
    ibs::ListenerBuffer buffer;
    for (size_t at = 1; at < size; at += step) {
        const size_t count = std::min(step, size - at);
        if (!buffer.append({data + at, count})) continue;
        while (const auto frame = buffer.next()) {
            FUZZ_CHECK(frame->size() >= 5 && (*frame)[0] == 0x10 && (*frame)[1] == 0x02);
            FUZZ_CHECK((*frame)[frame->size() - 3] == 0x10 && (*frame)[frame->size() - 2] == 0x03);
            ibs::Notes notes;
            if (const auto line = ibs::recdgram_line(*frame, buffer.held(), &notes))
                FUZZ_CHECK(line->rfind("RECDGRAM|", 0) == 0 && line->find('\n') == line->size() - 1);
        }
        FUZZ_CHECK(buffer.held().size() <= ibs::ListenerBuffer::kBytes);
    }
    return 0;
}
