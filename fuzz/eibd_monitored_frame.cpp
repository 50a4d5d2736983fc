// The check octet of a frame read from the KNX daemon's bus monitor.
#include <vector>

#include "EIBDutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> frame(data, data + size);
    const int result = eibd_checkdatagramcrc(static_cast<int>(frame.size()), frame.empty() ? nullptr : frame.data());
    FUZZ_CHECK(result == 1 || result == -1);
    if (result == 1) {
        uint8_t x = 0xFF;
        for (uint8_t b : frame) x ^= b;
        FUZZ_CHECK(x == 0);
    }
    return 0;
}
