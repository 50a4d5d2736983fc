// The bridges' hex text (see bridge_codec.h).
#include "bridge_codec.h"

#include "hex_text.h"

namespace bridge {

std::string hex_text(std::string_view bytes) {
    return hextext::text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

uint8_t hex_byte(size_t len, std::string_view text) { return static_cast<uint8_t>(hextext::leading_value(text, len)); }

std::vector<uint8_t> bytes_of(std::string_view hex) {
    std::vector<uint8_t> out;
    out.reserve((hex.size() + 1) / 2);
    for (size_t at = 0; at < hex.size(); at += 2) out.push_back(hex_byte(2, hex.substr(at, 2)));
    return out;
}

std::string listener_line(std::string_view bytes) {
    return std::string(kLineWord) + "|" + std::to_string(bytes.size()) + "|" + hex_text(bytes) + "\n";
}

std::string speaker_line(std::string_view bytes) {
    return std::string(kLineWord) + "|" + std::to_string(bytes.size() * 2) + "|" + hex_text(bytes) + "\n";
}

}  // namespace bridge
