// Bytes as hexadecimal text and back: the traces of every bus, the payload
// fields of the gateways' pipe lines, the readers of the tools and clients.
// Pure functions, no logging: each caller words its own refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hextext {

enum class Case { Upper, Lower };

// Two digits a byte, in order ("0A1F"); lower-case letters with Case::Lower.
std::string text(std::span<const uint8_t> bytes, Case letters = Case::Upper);
// The same digits appended to `out`.
void append(std::string& out, std::span<const uint8_t> bytes, Case letters = Case::Upper);
// Two digits a byte with `separator` between bytes ("0A,1F"), as the logs
// list a frame.
std::string joined(std::span<const uint8_t> bytes, char separator, Case letters = Case::Upper);

// The value of one digit (either case), or -1 for any other character.
// Inline: the bridges read every byte of a bus through it.
inline int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The leading digits of `text` as one number: at most `n` of them, up to the
// text's end or its first character that is no digit (a text that starts
// with none gives 0). Only the low 32 bits are kept, so a reader of one byte
// takes the low byte of whatever length its caller names.
uint32_t leading_value(std::string_view text, size_t n);

// A text of one to eight digits and nothing else as one number; none for an
// empty or longer text or any character that is no digit. The strict form
// of the fields that must be a number whole (a mode, a message id, a head
// byte of a device's answer), where leading_value takes what it can.
std::optional<uint32_t> whole_value(std::string_view text);

// Byte `index` of a text of digit pairs (its characters 2 * index and
// 2 * index + 1); none when the text ends before them or either is not a
// digit.
std::optional<uint8_t> byte_at(std::string_view text, size_t index);

// The bytes of a text of digit pairs; none when its length is odd or a
// character is not a digit. An empty text is no bytes.
std::optional<std::vector<uint8_t>> bytes(std::string_view text);

}  // namespace hextext
