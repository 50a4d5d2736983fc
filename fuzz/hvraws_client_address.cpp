// The web service's client address from REMOTE_ADDR and the forwarded list.
// The input is REMOTE_ADDR, a line feed and the X-Forwarded-For list (no line
// feed: the list is unset). Whatever the list holds, a request from elsewhere
// never turns local, and a caller is never left without an address.
#include <string>

#include "client_address.h"
#include "fuzz_support.h"

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::c_text(data, size);
    const size_t newline = input.find('\n');
    const std::string remote = input.substr(0, newline);
    const bool has_list = newline != std::string::npos;
    const std::string list = has_list ? input.substr(newline + 1) : std::string();
    const std::string address = hvraws::derive_client_address(remote.c_str(), has_list ? list.c_str() : nullptr);

    FUZZ_CHECK(address.size() <= hvraws::kClientAddressMax);
    FUZZ_CHECK(address == trimmed(address));
    // Empty only when REMOTE_ADDR names nobody: an address the walk cannot
    // read gives the unknown caller, never an empty one.
    FUZZ_CHECK(address.empty() == trimmed(remote).empty());
    if (hvraws::is_loopback_address(address)) {
        // Local only when the connection came from the box, and the front
        // proxy (the last item, when there is a list) saw the box too.
        FUZZ_CHECK(hvraws::is_loopback_address(trimmed(remote)));
        const size_t comma = list.rfind(',');
        const std::string last = trimmed(comma == std::string::npos ? list : list.substr(comma + 1));
        FUZZ_CHECK(list.empty() || hvraws::is_loopback_address(last));
    }
    return 0;
}
