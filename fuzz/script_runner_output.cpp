// What a script runner or a normal-mode command prints: the loop-mode
// runner's first line with its port, and the output that becomes the
// object's value.
#include "fuzz_support.h"
#include "request_codec.h"
#include "script_runners.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto port = runner_port_from_first_line(text)) FUZZ_CHECK(*port >= 0 && *port <= 65535);
    const std::string value = command_output_value(text);
    FUZZ_CHECK(value.size() <= fsmcodec::kSlotValueMax);
    FUZZ_CHECK(value.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos);
    return 0;
}
