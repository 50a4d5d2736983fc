// A datagram the listener hands to the answer decoder, whole.
#include "fuzz_support.h"
#include "securforce_codec.h"

using namespace sfcodec;

// Decodes the datagram once and, when no fault is reported, checks the answer against the raw
// bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> datagram(data, size);
    const Answer a = decode_answer(datagram);
    if (a.fault != AnswerFault::None) return 0;
    FUZZ_CHECK(size >= 4 && data[0] == kStart && data[size - 1] == kEnd);
    FUZZ_CHECK(a.indicator == kRequest || a.indicator == kAnswer);
    FUZZ_CHECK(a.type == '?' || a.type == '!');
    // Two characters per byte beyond six: 9 bytes give 6, and 4 to 6 bytes give none.
    FUZZ_CHECK(a.payload.size() == 2 * (size > 6 ? size - 6 : 0));
    FUZZ_CHECK(checksum(datagram) == data[size - 2]);
    return 0;
}
