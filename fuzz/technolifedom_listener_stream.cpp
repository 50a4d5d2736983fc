// What the bus brings to a TECHNOLIFEdom listener, cut into reads of at most
// five bytes: every datagram taken begins with a start byte, a wait on a cut
// datagram names fewer than five bytes, and the buffer never holds more than
// its 4096 bytes (a read that would not fit ends the listener: so here).
#include <algorithm>

#include "fuzz_support.h"
#include "technolifedom_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto mode = data[0] & 1 ? tldom::ListenerBuffer::Mode::Ethernet : tldom::ListenerBuffer::Mode::Serial;
    const size_t step = 1 + (data[0] >> 1) % 5;
    tldom::ListenerBuffer buffer(mode);
    for (size_t at = 1; at < size; at += step) {
        const size_t count = std::min(step, size - at);
        if (!buffer.fits(count)) return 0;
        buffer.append({data + at, count});
        for (;;) {
            const tldom::ListenerBuffer::Step s = buffer.next();
            if (s.kind == tldom::ListenerBuffer::Step::Kind::Wait) break;
            if (s.kind == tldom::ListenerBuffer::Step::Kind::Partial) {
                FUZZ_CHECK(s.length > 0 && s.length < 5 && s.end == buffer.fill());
                break;
            }
            FUZZ_CHECK(tldom::is_start_byte(s.datagram[0]));
            (void)tldom::decode(s.datagram);
        }
        FUZZ_CHECK(buffer.scan() <= buffer.fill() && buffer.fill() <= tldom::ListenerBuffer::kBytes);
    }
    return 0;
}
