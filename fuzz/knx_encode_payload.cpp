// encode_payload over value texts from the object model and the core's
// requests: the first byte is the EIS type, the rest the value text.
#include "EIButil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t type = data[0];
    const std::string payload = fuzz::c_text(data + 1, size - 1);
    // A fixed clock keeps "NO-VALUE" reproducible.
    std::tm now{};
    now.tm_wday = 3;
    now.tm_hour = 12;
    now.tm_mday = 15;
    now.tm_mon = 5;
    now.tm_year = 124;
    const auto bytes = encode_payload_at(type, payload.c_str(), now);
    if (!bytes) return 0;

    // The bytes have the type's length, and whatever is sent can be read back.
    const size_t length = std::max<size_t>(1, get_datalengthfromeistype(type));
    if (type == kEisUndef)
        FUZZ_CHECK(bytes->size() == 6 || bytes->size() == 1);
    else
        FUZZ_CHECK(bytes->size() == length);
    const std::string hex = convert_eibdatagramtohexstring(*bytes);
    FUZZ_CHECK(convert_hexstringtoeibdatagram(hex) == *bytes);
    FUZZ_CHECK(decode_payload(type, hex.c_str()).has_value());
    return 0;
}
