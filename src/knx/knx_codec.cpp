// The EIS type table's lookups and the hex and field texts of telegrams (see knx_codec.h).
#include "knx_codec.h"

#include <cstdio>

#include "hex_text.h"
#include "line_protocol.h"

namespace {

constexpr const char* kNoEis = "NO_EIS";

}  // namespace

// ---- EIS types ------------------------------------------------------------------------------

const EisType* find_eistype(uint8_t code) {
    for (const auto& row : kEisTypes)
        if (row.code == code) return &row;
    return nullptr;
}

uint8_t convert_hexstringtoeistype(const char* text) {
    if (text == nullptr) return kEisNone;
    for (const auto& row : kEisTypes)
        for (const auto name : row.input_names)
            if (!name.empty() && lineproto::equals_nocase(text, name)) return row.code;
    return kEisNone;
}

const char* convert_eistypetohexstring(uint8_t code) {
    const EisType* row = find_eistype(code);
    return row ? row->long_name.data() : kNoEis;
}

const char* convert_eistypetoshortstring(uint8_t code) {
    const EisType* row = find_eistype(code);
    return row ? row->short_code.data() : kNoEis;
}

int get_datalengthfromeistype(uint8_t code) {
    const EisType* row = find_eistype(code);
    return row ? row->data_bytes : 0;
}

int get_datalengthfromeistypeforeibd(uint8_t code) {
    const EisType* row = find_eistype(code);
    return row ? row->data_bits : 0;
}

// A received telegram shows the first standard EIS type of its data length;
// the suite's own types are never guessed from a length. A short telegram
// reports six bits (the value sits in the APCI byte's six low bits) and shows
// as a switch.
uint8_t get_eistypefromdatalength(int bits) {
    const auto length = static_cast<uint8_t>(bits);
    if (length == 6) return 1;
    for (const auto& row : kEisTypes)
        if (row.code < kEisUndef && row.data_bits == length) return row.code;
    return kEisUndef;
}

// ---- Addresses ------------------------------------------------------------------------------

std::string convert_eibphysicaladdresstohexstring(uint16_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%i.%i.%i", address >> 12, (address >> 8) & 0x0F, address & 0xFF);
    return text;
}

// ---- Text helpers -------------------------------------------------------------------------

std::string convert_eibdatagramtohexstring(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

std::optional<std::string> convert_eibpayloadtohexstring(uint8_t length, const uint8_t* bytes) {
    if (bytes == nullptr) return std::nullopt;
    return convert_eibdatagramtohexstring({bytes, length == 0 ? size_t{1} : size_t{length}});
}

std::optional<std::string> convert_payloadtohexstring(uint8_t length, const uint8_t* bytes) {
    return convert_eibpayloadtohexstring(length, bytes);
}

std::vector<uint8_t> convert_hexstringtoeibdatagram(std::string_view text) {
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hextext::digit(text[2 * i]);
        const int low = hextext::digit(text[2 * i + 1]);
        bytes[i] = static_cast<uint8_t>(high < 0 ? 0 : low < 0 ? high : high * 16 + low);
    }
    return bytes;
}

std::string convert_datalengthtohexstring(int value) { return std::to_string(static_cast<uint8_t>(value)); }

std::string convert_eibdatalengthtohexstring(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%4u", static_cast<unsigned>(static_cast<uint8_t>(value)));
    return text;
}

std::string convert_eibrepeatflagtohexstring(int repeat_bit) {
    if (repeat_bit == 0) return "1";
    if (repeat_bit == 1) return "0";
    return std::to_string(repeat_bit);
}

std::string convert_eibroutingcounttohexstring(int count) { return std::to_string(count); }

std::string convert_eibprioritytohexstring(int priority) {
    static constexpr const char* kPriorities[] = {"SYSTEM", "NORMAL", "URGENT", "LOW"};
    if (priority >= 0 && priority < 4) return kPriorities[priority];
    return std::to_string(priority);
}

std::optional<std::vector<uint8_t>> knx_hex_bytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (const char c : text.substr(i, 2)) {
            const int digit = hextext::digit(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}
