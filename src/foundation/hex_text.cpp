// Bytes as hexadecimal text and back (see hex_text.h).
#include "hex_text.h"

namespace hextext {

void append(std::string& out, std::span<const uint8_t> bytes, Case letters) {
    const char* digits = letters == Case::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* to = out.data() + at;
    for (const uint8_t b : bytes) {
        *to++ = digits[b >> 4];
        *to++ = digits[b & 0x0F];
    }
}

std::string text(std::span<const uint8_t> bytes, Case letters) {
    std::string out;
    append(out, bytes, letters);
    return out;
}

std::string joined(std::span<const uint8_t> bytes, char separator, Case letters) {
    std::string out;
    out.reserve(3 * bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += separator;
        append(out, bytes.subspan(i, 1), letters);
    }
    return out;
}

uint32_t leading_value(std::string_view text, size_t n) {
    uint32_t value = 0;
    for (size_t i = 0; i < n && i < text.size(); ++i) {
        const int d = digit(text[i]);
        if (d < 0) break;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

std::optional<uint32_t> whole_value(std::string_view text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int d = digit(c);
        if (d < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

std::optional<uint8_t> byte_at(std::string_view text, size_t index) {
    if (index >= text.size() / 2) return std::nullopt;
    const int high = digit(text[2 * index]);
    const int low = digit(text[2 * index + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<uint8_t>(high << 4 | low);
}

std::optional<std::vector<uint8_t>> bytes(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

}  // namespace hextext
