// The bridges' hex text (see bridge_codec.h).
#include "bridge_codec.h"

#include <charconv>

#include "hex_text.h"

namespace bridge {

std::string hex_text(std::string_view bytes) {
    return hextext::text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

uint8_t hex_byte(size_t len, std::string_view text) { return static_cast<uint8_t>(hextext::leading_value(text, len)); }

void bytes_into(std::string_view hex, std::vector<uint8_t>& out) {
    out.resize((hex.size() + 1) / 2);
    for (size_t at = 0, i = 0; at < hex.size(); at += 2, ++i) {
        const int high = hextext::digit(hex[at]);
        const int low = at + 1 < hex.size() ? hextext::digit(hex[at + 1]) : -1;
        // A pair of digits, as a bus sends them; anything else the slow way.
        out[i] = high >= 0 && low >= 0 ? static_cast<uint8_t>(high << 4 | low) : hex_byte(2, hex.substr(at, 2));
    }
}

std::vector<uint8_t> bytes_of(std::string_view hex) {
    std::vector<uint8_t> out;
    bytes_into(hex, out);
    return out;
}

namespace {

// "RECDGRAM|<count>|<hex>\n", made in one piece of memory: a listener makes one for every read of its bus.
std::string line_of(size_t count, std::string_view bytes) {
    char digits[24];
    const auto counted = std::to_chars(digits, digits + sizeof digits, count);
    std::string line;
    line.reserve(kLineWord.size() + static_cast<size_t>(counted.ptr - digits) + 2 * bytes.size() + 3);
    line.append(kLineWord).append(1, '|').append(digits, counted.ptr).append(1, '|');
    hextext::append(line, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    line.push_back('\n');
    return line;
}

}  // namespace

std::string listener_line(std::string_view bytes) { return line_of(bytes.size(), bytes); }

std::string speaker_line(std::string_view bytes) { return line_of(bytes.size() * 2, bytes); }

}  // namespace bridge
