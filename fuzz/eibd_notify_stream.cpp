// The notify-stream reader of the eibd listeners: any bytes, cut at any
// place into receives, give frames that are whole, hold their check octet
// and are as long as their length field says; the buffer stays bounded.
#include <string_view>

#include "eibd_notify_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    NotifyStreamReader reader("fuzz");
    // The first byte says where the receives are cut.
    const size_t step = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < stream.size(); at += step) {
        for (const std::string& frame : reader.take(stream.substr(at, step))) {
            const std::vector<uint8_t> bytes = notify_frame_bytes(frame);
            FUZZ_CHECK(!bytes.empty());
            FUZZ_CHECK(bytes.size() <= kNotifyFrameMaxBytes);
            const bool standard = (bytes[0] & 0xC0) == 0x80;
            FUZZ_CHECK(standard || (bytes[0] & 0xC0) == 0x00);
            const size_t expected = standard ? (bytes[5] & 0x0F) + 8U : bytes[6] + 9U;
            FUZZ_CHECK(bytes.size() == expected);
            uint8_t x = 0xFF;
            for (uint8_t b : bytes) x ^= b;
            FUZZ_CHECK(x == 0);
        }
        FUZZ_CHECK(reader.held() <= 4 * kNotifyFrameMaxBytes);
    }
    return 0;
}
