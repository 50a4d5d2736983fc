// Small text functions shared by the core and the gateways: the escapes that
// hide the separators of the suite's text formats behind bracketed tags, case
// conversion and byte decoding of hexadecimal texts, a received text made
// printable for a log line, the numeric classifier,
// and the whole-text number conversions that the optional parameters use too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "'" "~" "," newline and "<br/>" become "[PERIOD]" "[TILDE]" "[COMMA]"
// "[CRLF]" "[BR]"; decoding reverses it. Both give no text for a null or
// empty input. A text that already holds a tag does not survive the round trip.
std::optional<std::string> encode_text_escapes(const char* text);
std::optional<std::string> decode_text_escapes(const char* text);

// In place; -1 (logged) for an empty text, else 0.
int convert_hexstringtolower(std::string& text);
int convert_hexstringtoupper(std::string& text);

// `n` bytes read two hexadecimal characters each, plus a terminating zero
// (n + 1 bytes in all). A pair that does not convert is logged and leaves all
// bytes zero; a text shorter than 2n leaves the remaining bytes zero. No
// result for a negative n.
std::optional<std::vector<unsigned char>> convert_hexstringtochars(int n, const char* text);

// A received text as a log line may show it: each control character and
// each byte outside printable ASCII becomes '?', so that a peer's bytes can
// neither break the line nor pass for a line of their own.
std::string printable_text(std::string_view bytes);

// 1 not numeric, 2 decimal integer, 3 holds hexadecimal letters, 4 holds one
// decimal point (the last letter or point met decides between 3 and 4).
int is_numeric(const char* text);

// strtol/strtod over the whole text (leading blanks and a sign accepted, the
// empty text reads as 0). Return 0, or the errno value that describes the
// failure: ERANGE out of range, EINVAL when characters remain. strtol_whole is
// whole_number's NumberRule::StrtolLong in the form its C callers use.
int strtol_whole(const char* text, int base, int64_t& value);
int strtod_whole(const char* text, double& value);
