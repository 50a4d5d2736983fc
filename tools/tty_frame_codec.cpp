#include "tty_frame_codec.h"

#include <strings.h>

#include <cstdio>

#include "hex_text.h"

namespace ttytool {

namespace {

bool same_word(std::string_view word, const char* known) {
    const std::string text(word);
    return strcasecmp(text.c_str(), known) == 0;
}

}  // namespace

TtyMode read_mode(std::string_view word, bool binary_allowed) {
    if (same_word(word, "ASCII")) return TtyMode::Ascii;
    if (binary_allowed && same_word(word, "BINARY")) return TtyMode::Binary;
    return TtyMode::Hex;
}

Frame build_frame(std::string_view text, TtyMode mode) {
    Frame frame;
    if (text.empty()) {
        frame.fault = FrameFault::Empty;
        return frame;
    }
    if (text.size() > kFrameBufferSize) {
        frame.fault = FrameFault::TooLong;
        return frame;
    }
    if (mode != TtyMode::Hex) {
        frame.bytes.assign(text.begin(), text.end());
        return frame;
    }
    // "0x12" is four characters: the byte count is fixed by the text's length
    // before any group is read, as the installers' frames are written.
    const size_t count = (text.size() + 3) / 4;
    size_t at = 0;
    while (frame.bytes.size() < count) {
        const size_t x = text.find('x', at);
        if (x == std::string_view::npos) break;
        at = x + 1;
        unsigned value = 0;
        for (size_t digits = 0; digits < 2 && at < text.size(); ++digits) {
            const int d = hextext::digit(text[at]);
            // Reading stops at the first character that is no digit, but the
            // next group is looked for behind the two characters either way.
            if (d < 0) {
                at = std::min(x + 3, text.size());
                break;
            }
            value = value * 16 + static_cast<unsigned>(d);
            ++at;
        }
        frame.bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return frame;
}

std::string format_received(std::span<const uint8_t> bytes, TtyMode mode) {
    std::string text;
    for (const uint8_t byte : bytes) {
        switch (mode) {
            case TtyMode::Hex: {
                char hex[5];
                snprintf(hex, sizeof hex, "0x%02X", byte);
                text += hex;
                break;
            }
            case TtyMode::Ascii:
                text += static_cast<char>(byte);
                break;
            case TtyMode::Binary:
                text += "0b";
                for (int bit = 7; bit >= 0; --bit) text += (byte >> bit) & 1 ? '1' : '0';
                break;
        }
    }
    return text;
}

}  // namespace ttytool
