// The known ModBus masters' text (see modbus_masters_codec.h).
#include "modbus_masters_codec.h"

#include <arpa/inet.h>

#include <algorithm>

#include "modbus_password_backoff.h"

namespace alarmbusd {

namespace {

constexpr std::string_view kHeader = "hvra-modbus-masters 1\n";

// An address as the slave names a TCP master: dotted IPv4 in its one
// spelling (no leading zeros, no spaces), the serial line's name excluded.
bool master_address(const std::string& text) {
    in_addr address{};
    char spelt[INET_ADDRSTRLEN] = "";
    return inet_pton(AF_INET, text.c_str(), &address) == 1 &&
           inet_ntop(AF_INET, &address, spelt, sizeof spelt) != nullptr && text == spelt &&
           text != PasswordBackoff::kSerialLine;
}

}  // namespace

std::string encode_known_masters(const std::vector<std::string>& masters) {
    std::string text(kHeader);
    for (const std::string& master : masters) text += master + '\n';
    return text;
}

std::optional<std::vector<std::string>> decode_known_masters(std::string_view text) {
    if (!text.starts_with(kHeader) || !text.ends_with('\n')) return std::nullopt;
    std::vector<std::string> masters;
    for (std::string_view rest = text.substr(kHeader.size()); !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string master(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        if (!master_address(master) || masters.size() == PasswordBackoff::kMasters ||
            std::find(masters.begin(), masters.end(), master) != masters.end())
            return std::nullopt;
        masters.push_back(std::move(master));
    }
    return masters;
}

}  // namespace alarmbusd
