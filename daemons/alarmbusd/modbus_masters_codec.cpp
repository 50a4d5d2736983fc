// The known ModBus masters' text (see modbus_masters_codec.h), in the form
// of a lasting list of addresses (served_addresses_codec.h) under its own
// first line.
#include "modbus_masters_codec.h"

#include <algorithm>

#include "modbus_password_backoff.h"
#include "served_addresses_codec.h"

namespace alarmbusd {

namespace {

constexpr std::string_view kHeader = "hvra-modbus-masters 1\n";

}  // namespace

std::string encode_known_masters(const std::vector<std::string>& masters) {
    return encode_address_list(kHeader, masters);
}

std::optional<std::vector<std::string>> decode_known_masters(std::string_view text) {
    std::optional<std::vector<std::string>> masters = decode_address_list(text, kHeader, PasswordBackoff::kMasters);
    // The serial line's name is dotted too, but never a TCP master.
    if (masters && std::find(masters->begin(), masters->end(), PasswordBackoff::kSerialLine) != masters->end())
        return std::nullopt;
    return masters;
}

}  // namespace alarmbusd
