// A server's kept ranks as read from their file at a start (the box's
// lasting storage, where a cut write, a damaged flash or another program
// leaves any bytes): a text is either none carried over or a list within
// the bound; one of the written form writes back as the same text, one of
// the earlier form reads as its addresses without times; and the list form
// of the admin's file decodes within its bound too.
#include <string_view>

#include "fuzz_support.h"
#include "served_addresses_codec.h"
#include "served_addresses_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t most = ServedAddresses::kBound;
    if (const auto named = decode_address_list(text, kRankFirstHeader, most)) {
        FUZZ_CHECK(named->size() <= most);
        FUZZ_CHECK(encode_address_list(kRankFirstHeader, *named) == text);
    }
    const std::optional<std::vector<KeptRank>> ranks = decode_served_addresses(text, most);
    if (!ranks) return 0;
    FUZZ_CHECK(ranks->size() <= most);
    const bool earlier_form = text.starts_with("hvra-first-served 1\n");
    for (const KeptRank& rank : *ranks) FUZZ_CHECK(rank.last_served.has_value() != earlier_form);
    if (!earlier_form) FUZZ_CHECK(encode_served_addresses(*ranks) == text);
    return 0;
}
