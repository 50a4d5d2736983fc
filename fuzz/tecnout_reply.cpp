// A Tecnoalarm reply datagram as the listener hands it over, whatever its
// length byte announces: only the bytes given are read.
#include <cstring>

#include "TECNOUTutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // A copy of exactly `size` bytes, so that the sanitizer sees any read past them.
    std::vector<uint8_t> bytes(data, data + size);
    std::string code, word, length, payload;
    const int rc = buildinfosfromtecnoutdatagram(static_cast<int>(size), bytes.empty() ? nullptr : bytes.data(), code,
                                                 word, length, payload);
    if (rc == 0) {
        FUZZ_CHECK(size >= 6 && code.size() == 6);
        FUZZ_CHECK(word == "ACK" || word == "NAK" || word == "BUSY");
        const size_t n = bytes[5];
        FUZZ_CHECK(length == std::to_string(n));
        FUZZ_CHECK(n == 0 ? payload == "NO-PAYLOAD" : payload.size() == 2 * n);
        FUZZ_CHECK(size >= 6 + n);
    }
    tecnout::crc_matches(bytes);
    return 0;
}
