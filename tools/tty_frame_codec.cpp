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
    // Each group is read whole or the text is refused: reading stopped at the
    // first character that is no digit once, so "0xZZ0x1" went out as 00 01.
    const auto refuse = [&frame](size_t at) {
        frame.fault = FrameFault::NotHex;
        frame.at = at;
        frame.bytes.clear();
        return frame;
    };
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == ',') {
            ++at;
            continue;
        }
        if (text[at] != '0') return refuse(at);
        if (at + 1 >= text.size() || text[at + 1] != 'x') return refuse(at + 1);
        unsigned value = 0;
        for (size_t digit = at + 2; digit < at + 4; ++digit) {
            const int d = digit < text.size() ? hextext::digit(text[digit]) : -1;
            if (d < 0) return refuse(digit);
            value = value * 16 + static_cast<unsigned>(d);
        }
        frame.bytes.push_back(static_cast<uint8_t>(value));
        at += 4;
    }
    if (frame.bytes.empty()) return refuse(at);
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
