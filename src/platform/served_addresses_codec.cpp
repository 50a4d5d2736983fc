// The first-served addresses' text (see served_addresses_codec.h).
#include "served_addresses_codec.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

constexpr std::string_view kHeader = "hvra-first-served 1\n";

bool dotted_address(const std::string& text) {
    in_addr address{};
    char spelt[INET_ADDRSTRLEN] = "";
    return inet_pton(AF_INET, text.c_str(), &address) == 1 &&
           inet_ntop(AF_INET, &address, spelt, sizeof spelt) != nullptr && text == spelt;
}

}  // namespace

std::string encode_address_list(std::string_view header, const std::vector<std::string>& addresses) {
    std::string text(header);
    for (const std::string& address : addresses) text += address + '\n';
    return text;
}

std::optional<std::vector<std::string>> decode_address_list(std::string_view text, std::string_view header,
                                                            size_t most) {
    if (!text.starts_with(header) || !text.ends_with('\n')) return std::nullopt;
    std::vector<std::string> addresses;
    for (std::string_view rest = text.substr(header.size()); !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string address(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        if (!dotted_address(address) || addresses.size() == most ||
            std::find(addresses.begin(), addresses.end(), address) != addresses.end())
            return std::nullopt;
        addresses.push_back(std::move(address));
    }
    return addresses;
}

std::string encode_served_addresses(const std::vector<std::string>& addresses) {
    return encode_address_list(kHeader, addresses);
}

std::optional<std::vector<std::string>> decode_served_addresses(std::string_view text, size_t most) {
    return decode_address_list(text, kHeader, most);
}
