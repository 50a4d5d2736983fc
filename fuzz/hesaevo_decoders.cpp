// A payload through the zone, area and event decoders, with the entry's
// number, the table's bounds and the stored byte chosen by the input.
#include "fuzz_support.h"
#include "hesaevo_codec.h"

using namespace hevocodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int index = static_cast<int8_t>(data[0]) * 2;
    const int first = static_cast<int8_t>(data[1]);
    const int last = first + data[2];
    const uint8_t status = data[3];
    const std::string_view payload(reinterpret_cast<const char*>(data + 4), size - 4);
    for (const bool zone : {true, false}) {
        const Decoded d = zone ? decode_zone(payload, index, first, last, status)
                               : decode_area(payload, index, first, last, status);
        if (d.fault != DecodeFault::None) {
            FUZZ_CHECK(d.status == status);
            continue;
        }
        FUZZ_CHECK(index >= first && index <= last && index >= 0 && index <= (zone ? kMostZone : kMostArea));
        if (number_of(payload) != index) {
            FUZZ_CHECK(d.status == status);
            continue;
        }
        // A zone's state takes two bits but never both; bits 6 and 7 are not the zone's.
        if (zone) FUZZ_CHECK((d.status & 0xC0) == (status & 0xC0) && (d.status & 0x03) != 0x03);
        // Armed goes with exactly one kind of arm.
        if (!zone) FUZZ_CHECK(((d.status & 0x01) != 0) == ((d.status & 0x3C) != 0));
    }
    const Event e = decode_event(payload);
    // Three characters each, a sign included.
    if (e.fault == EventFault::None)
        for (const int n : {e.group, e.number, e.area}) FUZZ_CHECK(n >= -99 && n <= 999);
    return 0;
}
