// buildeibstructfromEIBdatagram over any frame of the eibd notify stream.
#include "fuzz_support.h"
#include "knx_telegrams.h"

// Checks payload length and destination only for frames the parser accepts by returning 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> frame(data, data + size);
    t_eibdatagram d;
    if (buildeibstructfromEIBdatagram(frame, &d) != 0) return 0;
    FUZZ_CHECK(d.RawPayloadLength == static_cast<int>(d.RawPayload.size()));
    FUZZ_CHECK(d.RawPayloadLength >= 1 && d.RawPayloadLength <= 14);
    // Exactly one of the two addresses must be negative; both negative or both non-negative fails.
    FUZZ_CHECK((d.ToGroupAddress < 0) != (d.ToPhisycalAddress < 0));
    return 0;
}
