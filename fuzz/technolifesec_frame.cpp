// A frame the listener hands to buildinfosfromtechnolifesecdatagram, whole,
// with the central type the first byte chooses.
#include "TECHNOLIFEsecutil.h"
#include "fuzz_support.h"

// Splits the input into a central type and a frame, then holds every output of an accepted frame
// against that frame's own bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The remainder keeps its sign, so this runs from -7 to 7: a byte of 0xF7 is -9 and gives -1.
    const int central = static_cast<int8_t>(data[0]) % 8;
    const std::span<const uint8_t> frame(data + 1, size - 1);
    uint8_t indicator = 0;
    char type = 0, command = 0;
    std::string length, payload;
    if (buildinfosfromtechnolifesecdatagram(central, frame, indicator, type, command, length, payload) != 0) return 0;
    // The size test comes first because the indexed reads here and below need those bytes.
    FUZZ_CHECK(frame.size() >= 7 && frame[0] == tlscodec::kStart && frame.back() == tlscodec::kEnd);
    FUZZ_CHECK(indicator == tlscodec::kShort || indicator == tlscodec::kLong);
    FUZZ_CHECK(type == '?' || type == '!');
    FUZZ_CHECK(payload.size() == 2 * (frame.size() - tlscodec::kFrameOverhead));
    FUZZ_CHECK(length == std::to_string(payload.size()));
    FUZZ_CHECK(tlscodec::checksum(frame) == frame[frame.size() - 2]);
    return 0;
}
