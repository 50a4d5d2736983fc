// The Bentel status decoders over a payload text and a data length of the
// listener's choosing, and any number: each reads only inside both.
#include "bentel_codec.h"
#include "fuzz_support.h"

using namespace bentel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int bytes = static_cast<int8_t>(data[0]) * 2;
    const int number = static_cast<int16_t>(data[1] | (data[2] << 8));
    const uint8_t stored = data[3];
    const std::string hex(reinterpret_cast<const char*>(data + 4), size - 4);
    const int last = number + (stored & 3);
    for (const Decoded& d : {zone_status1(bytes, hex, number, number - 1, last),
                             zone_status2(bytes, hex, number, number - 1, last, stored),
                             partition_status(bytes, hex, number, number - 1, last),
                             warning_status(bytes, hex, number, number - 1, last)}) {
        if (d.fault == StatusFault::None) FUZZ_CHECK(d.status <= 11);
    }
    return 0;
}
