// The Tecnoalarm status decoders over a payload text and a data length of
// the listener's choosing, and any numbers: each reads only inside both.
#include "TECNOUTutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int length = static_cast<int8_t>(data[0]);
    const int number = static_cast<int16_t>(data[1] | (data[2] << 8));
    const int first = number - (data[3] & 7);
    const int last = first + (data[4] & 7) - 1;
    const int output = static_cast<int8_t>(data[5]);
    const std::string hex(reinterpret_cast<const char*>(data + 6), size - 6);
    int status = -7;
    if (tecnoutzoneext_decode_payload(length, hex, number, first, last, status) == 0)
        FUZZ_CHECK(status >= 0 && status <= 0x3F);
    status = -7;
    if (tecnoutprogram_decode_payload(length, hex, number, first, last, status) == 0)
        FUZZ_CHECK(status == 0 || status == 3 || status == 8);
    status = -7;
    if (tecnoutoutput_decode_payload(length, hex, number, first, last, output, status) == 0)
        FUZZ_CHECK(status == 0 || status == 1);
    return 0;
}
