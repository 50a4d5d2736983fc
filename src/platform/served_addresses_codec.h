// The text of a server's first-served addresses as kept on lasting storage
// (see connection_places.h), pure: a first line that names the file and its
// form, then one IPv4 address a line in its one dotted spelling, the address
// that earned its rank first at the top, every line ending in a newline.
// Anything else (a cut or foreign text, an address twice, more than `most`)
// is damaged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string encode_served_addresses(const std::vector<std::string>& addresses);
std::optional<std::vector<std::string>> decode_served_addresses(std::string_view text, size_t most);
