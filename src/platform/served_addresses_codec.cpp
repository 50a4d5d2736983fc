// The kept ranks' text (see served_addresses_codec.h).
#include "served_addresses_codec.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace {

// Decoding accepts just the spelling the encoders would write, and one bad line discards the whole
// list, so a caller never gets part of one. The newline belongs to the header: a first line ending
// in "12" matches neither form.
constexpr std::string_view kFirstForm = "hvra-first-served 1\n";
constexpr std::string_view kTimedForm = "hvra-first-served 2\n";

// Parses the text, spells the result again and compares, so one address cannot appear under two
// spellings. The comparison covers the full string, so bytes after an embedded NUL, where
// inet_pton stops, are refused too.
bool dotted_address(const std::string& text) {
    in_addr address{};
    char spelt[INET_ADDRSTRLEN] = "";
    return inet_pton(AF_INET, text.c_str(), &address) == 1 &&
           inet_ntop(AF_INET, &address, spelt, sizeof spelt) != nullptr && text == spelt;
}

// Digits only, no leading zero, within int64: the one spelling that writes
// back as itself.
std::optional<int64_t> seconds_of(std::string_view text) {
    // A lone "0" passes, since the encoder writes it for a missing time; "007" does not.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int64_t seconds = 0;
    // Digits alone can still overflow: 9223372036854775808 is one past int64 and comes back as a
    // fault.
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (fault != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return seconds;
}

// The lines after `header`, each handed to `line` (false: damaged).
template <class Line>
bool each_line(std::string_view text, std::string_view header, Line line) {
    // The closing newline is checked first because the loop relies on it: every non-empty rest
    // then holds a newline, so `end` is never npos. A text of the header alone gives an empty
    // list, not damage.
    if (!text.starts_with(header) || !text.ends_with('\n')) return false;
    for (std::string_view rest = text.substr(header.size()); !rest.empty();) {
        const size_t end = rest.find('\n');
        if (!line(rest.substr(0, end))) return false;
        rest.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace

std::string encode_address_list(std::string_view header, const std::vector<std::string>& addresses) {
    std::string text(header);
    for (const std::string& address : addresses) text += address + '\n';
    return text;
}

std::optional<std::vector<std::string>> decode_address_list(std::string_view text, std::string_view header,
                                                            size_t most) {
    std::vector<std::string> addresses;
    const bool whole = each_line(text, header, [&](std::string_view line) {
        std::string address(line);
        // The count is tested before adding: with `most` 2, two addresses pass and a third line
        // makes the whole text damaged.
        if (!dotted_address(address) || addresses.size() == most ||
            std::find(addresses.begin(), addresses.end(), address) != addresses.end())
            return false;
        addresses.push_back(std::move(address));
        return true;
    });
    if (!whole) return std::nullopt;
    return addresses;
}

std::string encode_served_addresses(const std::vector<KeptRank>& ranks) {
    std::string text(kTimedForm);
    // An unset or negative time is written as 0, because seconds_of would refuse a minus sign and
    // with it the whole file.
    for (const KeptRank& rank : ranks)
        text += rank.address + ' ' + std::to_string(std::max<int64_t>(rank.last_served.value_or(0), 0)) + '\n';
    return text;
}

std::optional<std::vector<KeptRank>> decode_served_addresses(std::string_view text, size_t most) {
    std::vector<KeptRank> ranks;
    if (text.starts_with(kFirstForm)) {
        std::optional<std::vector<std::string>> addresses = decode_address_list(text, kFirstForm, most);
        if (!addresses) return std::nullopt;
        for (std::string& address : *addresses) ranks.push_back({std::move(address), std::nullopt});
        return ranks;
    }
    const bool whole = each_line(text, kTimedForm, [&](std::string_view line) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        std::string address(line.substr(0, space));
        const std::optional<int64_t> seconds = seconds_of(line.substr(space + 1));
        if (!seconds || !dotted_address(address) || ranks.size() == most ||
            std::any_of(ranks.begin(), ranks.end(), [&](const KeptRank& r) { return r.address == address; }))
            return false;
        ranks.push_back({std::move(address), seconds});
        return true;
    });
    if (!whole) return std::nullopt;
    return ranks;
}
