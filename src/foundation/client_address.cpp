// The client address of a web request (see client_address.h).
#include "client_address.h"

#include <vector>

#include "line_protocol.h"

namespace hvraws {

namespace {

constexpr std::string_view kRelayPrefix = "10.8.";

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The list's items without the blanks a proxy writes after each comma; an
// unset or empty header has none.
std::vector<std::string_view> items_of(const char* list) {
    std::vector<std::string_view> items;
    if (list == nullptr || *list == '\0') return items;
    std::string_view rest(list);
    for (;;) {
        const size_t comma = rest.find(',');
        items.push_back(trimmed(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return items;
}

// An address the walk can take: it fits its slot whole and is one word of
// printable characters.
bool readable(std::string_view address) {
    if (address.empty() || address.size() > kClientAddressMax) return false;
    for (const char c : address)
        if (c <= ' ' || c > '~') return false;
    return true;
}

}  // namespace

bool is_loopback_address(std::string_view address) {
    return lineproto::equals_nocase(address, "127.0.0.1") || lineproto::equals_nocase(address, "localhost");
}

std::string derive_client_address(const char* remote_addr, const char* forwarded_for) {
    const std::vector<std::string_view> items = items_of(forwarded_for);
    std::string_view current = trimmed(remote_addr != nullptr ? std::string_view(remote_addr) : std::string_view());
    if (current.empty()) return {};
    // REMOTE_ADDR stands right of the whole list: `next` is the index of the
    // item left of the current address plus one.
    size_t next = items.size();
    if (is_loopback_address(current) && next > 0) current = items[--next];
    while (readable(current) && lineproto::starts_with_nocase(current, kRelayPrefix) && next > 0) {
        // The relay never forwards for the box itself: a loopback address
        // left of it is written by the caller, and the walk ends here.
        if (is_loopback_address(items[next - 1])) break;
        current = items[--next];
    }
    return readable(current) ? std::string(current) : std::string(kUnknownClient);
}

}  // namespace hvraws
