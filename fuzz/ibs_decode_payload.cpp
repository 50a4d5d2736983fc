// The IBS decoder over any channel, data type, record type and data bytes:
// a value comes only with result 0 and is a decimal number.
#include <cstring>

#include "fuzz_support.h"
#include "ibs_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const int32_t channel = static_cast<int8_t>(data[0]);
    const int32_t type = data[1] % 8;
    const int32_t record = data[2];
    std::array<uint8_t, 6> bytes{};
    memcpy(bytes.data(), data + 3, 6);
    ibs::Notes notes;
    const ibs::Decoded decoded = ibs::ibs_decode_payload(channel, type, record, bytes, &notes);
    FUZZ_CHECK(decoded.result == 0 || decoded.result == -1);
    if (decoded.value) {
        FUZZ_CHECK(decoded.result == 0 && !decoded.value->empty());
        FUZZ_CHECK(decoded.value->find_first_not_of("0123456789") == std::string::npos);
    }
    // Whatever the encoder accepts becomes a frame the listener's checks take back.
    const std::string text(reinterpret_cast<const char*>(data + 9), size - 9);
    const size_t bar = text.find('|');
    if (bar != std::string::npos) {
        if (const auto encoded = ibs::ibs_encode_payload(text.substr(0, bar), "PDS2", std::to_string(type),
                                                         text.substr(bar + 1)))
            FUZZ_CHECK(ibs::buildibscandatagram("1.5", encoded->record_type, encoded->data_length, encoded->payload));
    }
    return 0;
}
