// The speaker's hexadecimal text back to bytes: a text it takes gives at most
// 3,120 bytes that write back as the same digits (an odd last digit aside).
#include <cctype>

#include "fuzz_support.h"
#include "tutondo_codec.h"

using namespace tutondo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const HexRead read = bytes_of_hex(text);
    if (!read.ok) {
        FUZZ_CHECK(read.offset >= 0 && static_cast<size_t>(read.offset) <= text.size());
        return 0;
    }
    FUZZ_CHECK(read.bytes.size() <= kMaxDatagram && read.bytes.size() == (text.size() + 1) / 2);
    if (text.size() % 2 == 0) {
        std::string upper(text);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        FUZZ_CHECK(hex_of(read.bytes) == upper);
    }
    return 0;
}
