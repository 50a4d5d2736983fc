// The gateway daemons' small text and number helpers: splitting texts into
// items (with quote and bracket handling), trimming, conversions between
// texts and numbers, case changes, waits, and a float's 32-bit pattern.
// Stateless free functions; texts in by value, new texts out. owngwd and
// its WHO libraries use all of it, haipaneld a subset plus its own
// FloatToString(float), the serial daemons the Sleep... waits.
//
// "Long" is 64 bits on every target, as whole_number.h reads it: the box's
// 32-bit long would otherwise read differently from the x86 build's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarsel02 {

inline constexpr const char* version = "3.3.0";

using StringList = std::vector<std::string>;

// The quoting tokenizer: a quote character opens a quoted part only at the
// start of an item, and any quote character closes it; delimiters inside
// quotes stay in the item. Mode 1 drops the quote characters, any other
// mode keeps them. Consecutive delimiters give empty items; the result has
// at least one item.
StringList Explode(std::string text, std::string delimiters);
StringList Explode(std::string text, std::string delimiters, std::string quotes);
StringList Explode(std::string text, std::string delimiters, std::string quotes, int mode);
// Item n (from 0) of the matching Explode, or an empty text past the end.
std::string ExplodeItem(std::string text, std::string delimiters, uint32_t n);
std::string ExplodeItem(std::string text, std::string delimiters, std::string quotes, uint32_t n, int mode);

std::string TrimLeft(std::string text, std::string set);
std::string TrimRight(std::string text, std::string set);
std::string Trim(std::string text, std::string set);

// The bracket tokenizer: separators inside brackets stay in the item, empty
// items are left out. With `keep` 1 a bracket that opens an item is dropped
// with its matching closer; with `keep` 0 both stay.
StringList Tokenize(std::string text, std::string openers, std::string closers, std::string separators,
                    unsigned char keep);
StringList TokenizeInQuotes(std::string text, std::string quotes, std::string separators, int mode);
// The items between separators, empty items left out.
StringList Split(std::string text, std::string separators);

// Decimal texts read as formatted stream input reads them: leading blanks,
// an optional sign, the digits up to the first other character. An empty
// text, or one that does not begin with a number, gives 0; a number beyond
// the type gives its bound. An unsigned reading of "-7" wraps, as the
// stream does.
int32_t StringToInteger(std::string text);
uint32_t StringToUnsignedInteger(std::string text);
int64_t StringToLong(std::string text);
uint64_t StringToUnsignedLong(std::string text);
// An object id as StringToLong reads it, none when it lies outside the
// 32-bit range: an id that a 32-bit long cannot hold must not be narrowed
// into another object's id.
std::optional<int32_t> StringToObjectId(std::string text);
float StringToFloat(std::string text);
// The same in hexadecimal (either case, "0x" allowed but not needed).
uint32_t HexStringToInteger(std::string text);
uint8_t HexStringToByte(std::string text);
// Pairs of hexadecimal digits to the bytes they give; an odd last digit is
// read alone.
std::string HexStringToString(std::string text);
// At most the first two characters of `bytes` (fewer when `length` is
// smaller) as hexadecimal digits, the first the low one; any other
// character counts 0.
int32_t HexDigitsToInteger(std::string_view bytes, uint32_t length);
// `count` bytes taken as base-16 digit values, the last the least
// significant, summed modulo 256.
uint8_t NibblesToByte(const uint8_t* bytes, uint32_t count);
// Each pair of digit values packed into one byte (first x 16 + second);
// an odd length gets a 0 in front.
std::string NibblesToString(const uint8_t* bytes, uint32_t length);

std::string IntegerToString(int32_t value);
std::string UnsignedIntegerToString(uint32_t value);
std::string LongToString(int64_t value);
std::string UnsignedLongToString(uint64_t value);
// Fixed notation with `decimals` digits after the point ("%.Nf"), cut at
// 1022 characters.
std::string FloatToString(float value, short decimals);
// haipaneld's edition: as a stream writes a float by default (six
// significant digits, trailing zeros dropped, exponent form when needed).
std::string FloatToString(float value);

// Decimal value of each text -> its position counted from 1, over a preset
// 0 -> 0; a later equal value wins.
std::map<int32_t, int32_t> VettoreStringheToMappaInteri(StringList texts);

std::string ToUpperCase(std::string text);
std::string ToLowerCase(std::string text);

// Waits by select() on no descriptors: true when the wait ended early (a
// signal arrived), false after the full time.
bool WaitSeconds(uint64_t seconds);
bool WaitMilliseconds(uint64_t milliseconds);
bool WaitMicroseconds(uint64_t microseconds);
bool Wait(uint64_t seconds, uint64_t microseconds);
// The serial daemons' spelling of the same waits: 1 when cut short, else 0.
int SleepMicroseconds(uint64_t microseconds);
int SleepMilliseconds(uint64_t milliseconds);

// The IEEE 754 single-precision pattern of `value` with its fraction
// truncated (0.1 gives 3DCCCCCC, where rounding would give 3DCCCCCD).
uint32_t FloatToBits(double value);
// sign x 2^(exponent - 127) x (1 + field / 2^23), with no zero, subnormal,
// infinity or NaN case.
double BitsToFloat(uint32_t bits);

}  // namespace Tarsel02
