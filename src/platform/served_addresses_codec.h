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

// The form itself, which the known ModBus masters' file shares under a
// first line of its own: `header` (a line, its newline included), then the
// addresses; decoding takes at most `most`.
std::string encode_address_list(std::string_view header, const std::vector<std::string>& addresses);
std::optional<std::vector<std::string>> decode_address_list(std::string_view text, std::string_view header,
                                                            size_t most);

std::string encode_served_addresses(const std::vector<std::string>& addresses);
std::optional<std::vector<std::string>> decode_served_addresses(std::string_view text, size_t most);
