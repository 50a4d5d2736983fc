// A payload through the zone, area and warning decoders, with the entry's
// number, the table's bounds and the stored byte chosen by the input.
#include "fuzz_support.h"
#include "hesanx_codec.h"

using namespace hnxcodec;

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
        if (first_byte(payload) != index) {
            FUZZ_CHECK(d.status == status);
            continue;
        }
        // Bits 4 to 7 are not a zone's.
        if (zone) FUZZ_CHECK((d.status & 0xF0) == (status & 0xF0));
        // Away and stay exclude each other; away and night too.
        if (!zone) FUZZ_CHECK((d.status & 0x24) != 0x24 && (d.status & 0x60) != 0x60);
    }
    const Decoded w = decode_warning(payload, index, first, last);
    if (w.fault == DecodeFault::None) FUZZ_CHECK(w.status <= 1 && index >= 0 && index <= kMostWarning);
    if (w.fault == DecodeFault::NotHex) FUZZ_CHECK(w.offending.size() <= 2);
    return 0;
}
