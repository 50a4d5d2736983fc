// The track manager's pending-log file, read back at its start: whatever a
// torn write or damage left in it, the entries read are exactly the whole
// ones at its front, and nothing after them is read.
#include <string_view>

#include "fuzz_support.h"
#include "pending_log_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const pendinglog::Decoded decoded = pendinglog::decode_entries(bytes, 4096);
    FUZZ_CHECK(decoded.intact <= size);
    std::string again;
    for (const std::string& entry : decoded.entries) {
        FUZZ_CHECK(entry.size() <= 4096);
        again += pendinglog::encode_entry(entry);
    }
    FUZZ_CHECK(again == bytes.substr(0, decoded.intact));
    return 0;
}
