// The text of a server's kept ranks as kept on lasting storage (see
// kept_ranks_file.h), pure. Two forms are read:
//  - "hvra-first-served 2": a first line that names the file and its form,
//    then one line per address, its one dotted IPv4 spelling, a space, and
//    when it was last served (whole seconds since 1970, UTC, digits only, no
//    leading zero), the address that earned its rank first at the top, every
//    line ending in a newline. This is the form written.
//  - "hvra-first-served 1", the form of the earlier releases: the same list
//    of addresses without the times (`last_served` none: the reader counts
//    them as served when it reads them).
// Anything else (a cut or foreign text, an address twice, more than `most`)
// is damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list form alone, which the known ModBus masters' file and the file of
// the peers the admin names first share, each under a first line of its
// own: `header` (a line, its newline included), then the addresses;
// decoding takes at most `most`.
std::string encode_address_list(std::string_view header, const std::vector<std::string>& addresses);
std::optional<std::vector<std::string>> decode_address_list(std::string_view text, std::string_view header,
                                                            size_t most);

struct KeptRank {
    std::string address;
    // When it was last served, in seconds since 1970; none from a file of the first form.
    std::optional<int64_t> last_served;
    bool operator==(const KeptRank&) const = default;
};

// The written form; every rank's `last_served` is set (none is written as 0).
std::string encode_served_addresses(const std::vector<KeptRank>& ranks);
std::optional<std::vector<KeptRank>> decode_served_addresses(std::string_view text, size_t most);

// The first line of the admin's file of the peers that rank first (the list
// form above).
inline constexpr std::string_view kRankFirstHeader = "hvra-rank-first 1\n";
