// What a bridge's pipes carry as hex text, read back into bytes: every text
// gives a byte for each pair of characters, and the bytes' own hex text reads
// back to the same bytes.
#include "BRIDGEutil.h"
#include "bridge_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int length = -1;
    std::vector<uint8_t> bytes;
    const int result = buildbridgedatagram(text, length, bytes);
    FUZZ_CHECK(result == (text.empty() ? -1 : 0));
    FUZZ_CHECK(length == static_cast<int>(bytes.size()));
    FUZZ_CHECK(bytes.size() == (text.size() + 1) / 2);
    // The input as raw bytes from a bus: its line and its way back.
    const std::string hex = bridge::hex_text(text);
    FUZZ_CHECK(hex.size() == 2 * text.size());
    const std::vector<uint8_t> back = bridge::bytes_of(hex);
    FUZZ_CHECK(std::string(back.begin(), back.end()) == text);
    const std::string line = bridge::listener_line(text);
    FUZZ_CHECK(line.back() == '\n' && line.find('\n') == line.size() - 1);
    return 0;
}
