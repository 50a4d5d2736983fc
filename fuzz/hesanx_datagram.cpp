// Whatever a listener hands the splitter, through buildinfosfromhesanxdatagram
// with its log lines; a frame that splits is built again the same way.
#include "HESANXutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> datagram(data, size);
    uint8_t number = 0;
    bool ack = false;
    std::string length;
    std::string payload;
    if (buildinfosfromhesanxdatagram(datagram, number, ack, length, payload) != 0) return 0;
    FUZZ_CHECK(size >= 4 && data[0] == hnxcodec::kStart && length == std::to_string(data[1]));
    FUZZ_CHECK(number == (data[2] & 0x7F) && ack == ((data[2] & 0x80) != 0));
    FUZZ_CHECK(payload.size() == 2 * (size_t{data[1]} - 1) && payload.size() + 8 <= 2 * size);
    // Escaping and stripping give the frame back.
    std::vector<uint8_t> escaped;
    std::vector<uint8_t> stripped;
    hesanx_addExcapeChars(datagram.first(size_t{data[1]} + 4), escaped);
    hesanx_stripExcapeChars(escaped, stripped);
    FUZZ_CHECK(escaped.size() <= 2 * (size_t{data[1]} + 4));
    FUZZ_CHECK(std::equal(stripped.begin(), stripped.end(), data, data + data[1] + 4) &&
               stripped.size() == size_t{data[1]} + 4);
    return 0;
}
