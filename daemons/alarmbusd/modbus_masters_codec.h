// The known ModBus masters' file as text, pure (the file itself:
// modbus_known_masters.h). A first line that names the file and its form,
// then one IPv4 address a line, the master that unlocked longest ago first,
// every line ending in a newline. Anything else (a cut or foreign text, an
// address twice, more than the back-off keeps) is damaged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace alarmbusd {

std::string encode_known_masters(const std::vector<std::string>& masters);
std::optional<std::vector<std::string>> decode_known_masters(std::string_view text);

}  // namespace alarmbusd
