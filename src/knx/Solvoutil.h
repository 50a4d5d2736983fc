// The Solvo conversions that refuse a text with a log line ("Solvoutil->"):
// group and individual address texts, property coordinates, payload texts,
// the datapoint type lookup, both payload encoders, the decoder and the
// field option labels. Used by the Solvo and SAI gateways, their plant
// loader and the core; built on the type table and field mechanics of
// solvo_codec.h.
//
// The Solvo bus is a KNX line, but its texts follow rules of their own: a
// separator repeated or leading is skipped as strtok skips it, where the EIB
// gateway's texts (EIButil.h) count an empty token as missing. Numbers are
// read as the box's strtol reads them (a 32-bit long) on every build.
//
// No state and no I/O besides the log: a failure is logged where it happens
// and comes back as -1 or as no result. The profile-driven forms in
// namespace solvo serve every Solvo codec; the named functions are the bus
// line's (kSolvoBus).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solvo_codec.h"

// ---- Addresses --------------------------------------------------------------------------

// "main/middle/sub" (3-level) or "main/sub" (2-level), the notation chosen by
// the text, to the 16-bit group address; -1 for an absent text, one part
// alone or a first or second part that is no whole decimal number (no line),
// and -1 with a line for a 2-level main above 15 or sub above 2047, or a
// 3-level text whose value passes 16 bits (it would reach another group).
// Parts after the third are ignored.
int32_t convert_hexstringtosolvogroupaddress(const char* text);
// "area.line.device" to the 16-bit individual address (area << 12 | line << 8
// | device); -1 for an absent text or fewer than three parts, or a part that
// is not a whole decimal number (no line), and -1 with a line for an area or
// line above 15 or a device above 255. Parts after the third are ignored;
// each part is held as an unsigned 16-bit number before the range check.
int32_t convert_hexstringtosolvophysicaladdress(const char* text);
// Hexadecimal text (the plant tables' "%04X") to the address, kept to 16
// bits; -1 and a line for an empty text or no whole hexadecimal number.
int32_t convert_hexnumstringtosolvogroupaddress(const char* text);
int32_t convert_hexnumstringtosolvophysicaladdress(const char* text);
// The address in "2-Level" or "3-Level" notation (any case), padded "%2i/%4i"
// or "%2i/%1i/%3i"; none and a line from 32768 up or for another notation.
std::optional<std::string> convert_solvogroupaddresstohexstring(uint16_t address, const char* notation);
std::string convert_solvophysicaladdresstohexstring(uint16_t address);
std::string convert_solvogroupaddresstohexnumstring(uint16_t address);
std::string convert_solvophysicaladdresstohexnumstring(uint16_t address);

// ---- Property coordinates ---------------------------------------------------------------------

// Each reads its text as a whole number within its range, in its first base
// and then its second; -1 and a line when neither reading fits. Object index
// and property id: base 10, then 16, 0..255. Start index: base 16, then 10,
// 0..4095. Element count: base 10, 0..15 (held as 8 bits first). Function-
// property payload length: base 10, 0..255.
int convert_hexstringtosolvoobjectindex(const char* text);
int convert_hexstringtosolvopropertyid(const char* text);
int convert_hexstringtosolvostartaddress(const char* text);
int convert_hexstringtosolvoelementcount(const char* text);
int convert_hexstringtosolvofppayloadlength(const char* text);

using SolvoFpPayload = std::array<uint8_t, 32>;
// `count` bytes of `text` into the cleared buffer; -1 and a line above 14
// bytes, -1 for a negative count.
int convert_hexstringtosolvofppayload(int count, const char* text, SolvoFpPayload& buffer);

// The fields of a property-value response's data: object index ("%.2d" of
// its two decimal characters), property id ("%2X"), element count ("%d"),
// start index ("%02X"), then the element data and its length in characters.
struct SolvoPropertyRead {
    std::string object_index;
    std::string property_id;
    std::string element_count;
    std::string start_index;
    std::string data;
    int length = 0;
};
// None and a line for a text under 10 characters, a field that does not
// read, or element data over 255 characters.
std::optional<SolvoPropertyRead> convert_hexstringtosolvopropertyreadparameters(const char* text);

// ---- Byte strings -------------------------------------------------------------------------------

// "%02X" per byte.
std::string convert_solvodatagramtohexstring(std::span<const uint8_t> bytes);
// "%02X" over `count` bytes, one byte when the count is 0; none for absent bytes.
std::optional<std::string> convert_solvopayloadtohexstring(uint8_t count, const uint8_t* bytes);
// length / 2 bytes from the first `length` characters of `text`, each pair
// read up to its first non-hexadecimal character, without a line; characters
// past the text read as absent.
std::vector<uint8_t> convert_hexstringtosolvodatagram(int length, std::string_view text);
// ceil(bits / 8) bytes, each pair a whole hexadecimal number (a pair cut by
// the text's end reads what is there, an absent one as 0); none for an absent
// text or bits below 1, and none with a line for a pair that does not read.
std::optional<std::vector<uint8_t>> convert_hexstringtopayload(const char* text, int bits);
// "%4u" of the length.
std::string convert_solvodatalengthtohexstring(uint8_t length);

// ---- Datapoint types ------------------------------------------------------------------------

// A type name (any case) or the decimal text of a code to the code,
// kSolvoTypeUnknown for a text no row has; -1 and a line for an absent or
// empty text.
int convert_hexstringtosolvodatapointtype(const char* text);
// Whether the text names a switch-like type (1001-1014, 1033, 1165-1169).
bool check_datapointtypeasboolean(const char* type_text);

// ---- Payload codec ---------------------------------------------------------------------------

// The bytes of one value for the types with a single-value rule (levels,
// priorities, the dimmer scales, fan coil, start/stop, scenes, climate
// requests); none for another code, and none with the rule's line for a text
// that is no number or a value the rule refuses. The two-byte dimmer scales
// are written low byte first.
std::optional<std::vector<uint8_t>> solvo_encode_payload(int code, const char* text);

// The hex text of the whole datapoint that element `written` belongs to:
// `text` in that field, every other field its current value. None for an
// index outside `elements`, and none with a line for a dimmer value outside
// 0..100 or a thermostat set point that cannot be placed.
std::optional<std::string> solvo_concat_encode_fields_payload(int code, std::span<const system2knx> elements,
                                                              int written, const char* text);

// One value text per field of a received payload (none for a field that
// ends past the payload); none with a line for an absent payload, no fields,
// a payload that is no hexadecimal number, or a code without a rule.
using SolvoFieldValues = std::vector<std::optional<std::string>>;
std::optional<SolvoFieldValues> solvo_decode_payload(int code, std::span<const knx2systemelementsolvoobject> fields,
                                                     const char* payload);

// ---- Field option labels ---------------------------------------------------------------------

// The numeric value of a field's symbol or number; none for a text that is
// neither while the field has labels, and none with a line for a missing
// argument. A field without labels gives the text itself.
std::optional<std::string> convert_labeltopayload(std::span<const folelement> labels, const char* type,
                                                  const char* field, const char* value);
// The symbol of a field's numeric value, or the text itself; none with a line
// for a missing argument.
std::optional<std::string> convert_payloadtolabel(std::span<const folelement> labels, const char* type,
                                                  const char* field, const char* value);

// ---- Profile-driven forms ----------------------------------------------------------------------

namespace solvo {

int32_t group_address(const SolvoProfile& profile, const char* text);
int32_t physical_address(const SolvoProfile& profile, const char* text);
int32_t hexnum_group_address(const SolvoProfile& profile, const char* text);
int32_t hexnum_physical_address(const SolvoProfile& profile, const char* text);
std::optional<std::string> group_address_text(const SolvoProfile& profile, uint16_t address, const char* notation);
std::string data_length_text(const SolvoProfile& profile, uint8_t length);

enum class Coordinate { ObjectIndex, PropertyId, StartIndex, ElementCount, FpPayloadLength };
int coordinate(const SolvoProfile& profile, Coordinate which, const char* text);
int fp_payload(const SolvoProfile& profile, int count, const char* text, SolvoFpPayload& buffer);

int type_code(const SolvoProfile& profile, const char* text);
bool is_boolean_type(const SolvoProfile& profile, const char* type_text);
std::optional<std::vector<uint8_t>> encode_single_value(const SolvoProfile& profile, int code, const char* text);

}  // namespace solvo
