// decode_payload over what a bus listener receives: the first byte is the
// EIS type, the rest the payload's hexadecimal text.
#include "EIButil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t type = data[0];
    const std::string payload = fuzz::c_text(data + 1, size - 1);
    const auto text = decode_payload(type, payload.c_str());
    if (!text) return 0;

    // Every text an ISO-8859-1 string decodes to encodes back to its bytes.
    if (type == 59 && payload.size() % 2 == 0) {
        const auto bytes = encode_payload(59, text->c_str());
        FUZZ_CHECK(bytes && bytes->size() == 14);
        auto sent = convert_hexstringtoeibdatagram(payload);
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i] == 0) sent.resize(i);
        sent.resize(14, 0);
        FUZZ_CHECK(*bytes == sent);
    }
    // A status byte decodes to eight digits and comes back as the same byte.
    if (type == kEisUndef && payload.size() == 2) {
        FUZZ_CHECK(text->size() == 15);
        const auto bytes = encode_payload(kEisUndef, text->c_str());
        FUZZ_CHECK(bytes && bytes->size() == 1);
        FUZZ_CHECK((*bytes)[0] == strtol(payload.c_str(), nullptr, 16));
    }
    return 0;
}
