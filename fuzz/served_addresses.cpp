// A server's first-served addresses as read from their file at a start (the
// box's lasting storage, where a cut write or a damaged flash leaves any
// bytes): a text is either none carried over or a list within the bound that
// writes back as the same text.
#include <string_view>

#include "connection_places.h"
#include "fuzz_support.h"
#include "served_addresses_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<std::string>> addresses = decode_served_addresses(text, kKeptRanks);
    if (!addresses) return 0;
    FUZZ_CHECK(encode_served_addresses(*addresses) == text);
    FUZZ_CHECK(addresses->size() <= kKeptRanks);
    return 0;
}
