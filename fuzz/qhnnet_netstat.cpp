// OpenVPN's status file as getNetStat scans it, fed whole and in pieces cut
// by the input's first byte: both feedings find the same counter, and a
// counter holds neither a comma nor a line feed.
#include <string_view>

#include "fuzz_support.h"
#include "qhnnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    NetStatScan whole("TUN/TAP read");
    whole.feed(text);
    whole.finish();
    NetStatScan pieces("TUN/TAP read");
    for (size_t at = 0; at < text.size(); at += piece) pieces.feed(text.substr(at, piece));
    pieces.finish();
    FUZZ_CHECK(whole.state() == pieces.state());
    FUZZ_CHECK(whole.value() == pieces.value());
    FUZZ_CHECK(whole.value().find_first_of(",\n") == std::string::npos);
    const long long counter = counterValue(whole.value());
    FUZZ_CHECK(counter >= 0);
    return 0;
}
