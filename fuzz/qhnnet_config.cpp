// qhnnet.cfg as readConfig takes it apart: every key is trimmed and not
// empty, every value trimmed, and the defaults are always there.
#include <string_view>

#include "fuzz_support.h"
#include "qhnnet_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Config config = parseConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(config.count("net") == 1 && config.count("hrb") == 1);
    for (const auto& [key, value] : config) {
        FUZZ_CHECK(!key.empty());
        FUZZ_CHECK(key.find('=') == std::string::npos && key.find('\n') == std::string::npos);
        FUZZ_CHECK(value.find('\n') == std::string::npos);
    }
    parseDuration(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
