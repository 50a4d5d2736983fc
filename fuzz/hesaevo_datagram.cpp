// Whatever the listener hands the splitter, through
// buildinfosfromhesaevodatagram with its log lines.
#include "HESAEVOutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> datagram(data, size);
    char header = 0;
    char command = 0;
    std::string length;
    std::string payload;
    if (buildinfosfromhesaevodatagram(datagram, header, command, length, payload) != 0) return 0;
    FUZZ_CHECK(size > 0 && header == static_cast<char>(data[0]));
    // The letters and the CR around the payload; an event has no command letter and no CR.
    FUZZ_CHECK(payload.size() + (header == 'G' ? 1 : 3) <= size);
    FUZZ_CHECK(length == std::to_string(payload.size() % 256));
    if (header == 'G') FUZZ_CHECK(command == '\0' && payload.size() == 11);
    // What the gateway then does with the payload.
    uint8_t status = 0;
    hesaevozonestatus_decode_payload(length, payload, hevocodec::number_of(payload), 0, 192, status);
    return 0;
}
