// The KNX daemon's name-service file, read for the box's source address.
#include "EIBDutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto address = eibd_sourceaddress_from_text(text);
    if (address) {
        unsigned area = 99, line = 99, device = 999;
        char end = 0;
        FUZZ_CHECK(sscanf(address->c_str(), "%u.%u.%u%c", &area, &line, &device, &end) == 3);
        FUZZ_CHECK(area <= 15 && line <= 15 && device <= 255);
    }
    return 0;
}
