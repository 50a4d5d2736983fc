// Address, coordinate and payload texts of the Solvo codecs, each logging its
// refusals with its profile's head (see Solvoutil.h).
#include "Solvoutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "knx_codec.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lineproto::equals_nocase;

std::string solvo_text(const char* format, ...) HVRA_PRINTF(1, 2);
std::string solvo_text(const char* format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    return n < 0 ? std::string() : std::string(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// "<head><operation>" with the profile's family in place of "@":
// "convert_hexstringto@groupaddress" is the bus line's
// "Solvoutil->convert_hexstringtosolvogroupaddress".
std::string op(const SolvoProfile& profile, std::string_view operation) {
    std::string out(profile.log_head);
    for (const char c : operation) {
        if (c == '@')
            out += profile.family;
        else
            out += c;
    }
    return out;
}

const char* error_text(int errno_value) { return strerror(errno_value); }

// strtol over the whole text as the box reads it: its long has 32 bits, so a
// 64-bit build refuses what the box refuses.
NumberRead box_long(std::string_view text, int base) {
    NumberRead read = whole_number(text, NumberRule::StrtolLong, base);
    if (read && (read.value < INT32_MIN || read.value > INT32_MAX)) {
        read.value = read.value < 0 ? INT32_MIN : INT32_MAX;
        read.fault = NumberFault::Range;
    }
    return read;
}

// strtol(text, NULL, 10) on the box: the leading number, 0 when there is none.
int64_t leading_long(const std::string& text) {
    const NumberRead read = whole_number(text, NumberRule::LeadingLong);
    return std::clamp<int64_t>(read.value, INT32_MIN, INT32_MAX);
}

// A "number" of the encoders: a whole decimal text within the box's long.
std::optional<int64_t> value_number(const char* text) {
    if (text == nullptr) return std::nullopt;
    const NumberRead read = box_long(text, 10);
    if (!read) return std::nullopt;
    return read.value;
}

// The parts of `text` between runs of `separator`, as strtok gives them.
std::vector<std::string_view> tokens(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == separator) {
            ++at;
            continue;
        }
        const size_t end = std::min(text.find(separator, at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The first `wanted` parts as whole decimal numbers, or none.
std::optional<std::vector<int64_t>> address_parts(const char* text, char separator, size_t wanted) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    const auto parts = tokens(text, separator);
    if (parts.size() < wanted) return std::nullopt;
    std::vector<int64_t> values;
    for (size_t i = 0; i < wanted; ++i) {
        const NumberRead n = box_long(parts[i], 10);
        if (!n) return std::nullopt;
        values.push_back(n.value);
    }
    return values;
}

uint16_t held(int64_t value) { return static_cast<uint16_t>(value); }

std::string hexnum(uint16_t address) { return solvo_text("%04X", static_cast<unsigned>(address)); }

int32_t hexnum_address(const SolvoProfile& profile, const char* text, const char* kind) {
    const std::string name = op(profile, std::string("convert_hexnumstringto@") + kind + "address");
    if (text == nullptr || *text == '\0') {
        error("%s error: empty parameter %saddress passed to the function", name.c_str(), kind);
        return -1;
    }
    const NumberRead read = box_long(text, 16);
    if (!read) {
        error("%s strtol with error %s converting %saddress %s (hexadecimal format expected) to 16 bit number",
              name.c_str(), error_text(read.errno_value()), kind, text);
        return -1;
    }
    return held(read.value);
}

// ---- Coordinates ----------------------------------------------------------------------------

struct CoordinateRule {
    const char* operation;  // after "convert_hexstringto@"
    const char* what;       // "object index"
    const char* width;      // "8 bit"
    int high;
    bool eight_bits;  // held as 8 bits before the range check
};

const CoordinateRule& coordinate_rule(solvo::Coordinate which) {
    static constexpr CoordinateRule kRules[] = {
        {"objectindex", "object index", "8 bit", 255, false},
        {"propertyid", "property id", "8 bit", 255, false},
        {"startaddress", "start address", "12 bit", 4095, false},
        {"elementcount", "element count", "4 bit", 15, true},
        {"fppayloadlength", "payload length", "8 bit", 255, false},
    };
    return kRules[static_cast<size_t>(which)];
}

std::array<int, 2> coordinate_bases(const SolvoProfile& profile, solvo::Coordinate which) {
    using solvo::Coordinate;
    switch (which) {
        case Coordinate::ObjectIndex:
        case Coordinate::PropertyId: return {10, 16};
        case Coordinate::StartIndex: return profile.start_index_bases;
        case Coordinate::ElementCount: return {10, 10};
        case Coordinate::FpPayloadLength: return {10, 0};
    }
    return {10, 0};
}

// ---- Single-value encoder ------------------------------------------------------------------------

struct SingleValueRule {
    uint16_t code;
    int64_t low;
    int64_t high;
    std::span<const int64_t> only;  // when not empty: the accepted values within low..high
    const char* not_number;         // the line of a text that is no number; null: `refused`
    const char* refused;            // after "<op> error: "; "%d" is the code
    Bytes (*wire)(int64_t value);
};

Bytes one_byte(int64_t v) { return {static_cast<uint8_t>(v)}; }
Bytes low_first(int64_t v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }

// The dimmer scales of the bus maker's dimmers: 0..100 onto each device's own
// range. The single-value encoder goes through single precision, so 100 gives 255.
int64_t dimming(int64_t v) { return static_cast<int64_t>(static_cast<float>(static_cast<double>(v) * 2.55)); }
int64_t dimming63(int64_t v) { return (100 - v) * 112 + 3072; }
int64_t dimming87(int64_t v) { return 71 + v * 153 / 100; }
int64_t dimming6f(int64_t v) { return (100 - v) * 184 + 2048; }
int64_t dimming7b(int64_t v) { return (100 - v) * 120 + 2304; }

constexpr int64_t kFanCoil[] = {0, 129, 130, 132};
constexpr int64_t kStartStop[] = {0, 8};

// clang-format off
constexpr SingleValueRule kSingleValueRules[] = {
    {1017, 0, 7,   {}, nullptr, "DPT '%d' payload value can be only into range [ 0, 7 ]", one_byte},
    {1018, 0, 7,   {}, nullptr, "DPT '%d' payload value can be only into range [ 0, 7 ]", one_byte},
    {1175, 0, 7,   {}, nullptr, "DPT '%d' payload value can be only into range [ 0, 7 ]", one_byte},
    {1033, 0, 1,   {}, nullptr, "DPT '%d' payload value can be only into range [ 0, 1 ]", one_byte},
    {1170, 0, 100, {}, nullptr, "DPTDimmingValue payload value can be only into range [ 0, 100 ]",
     [](int64_t v) { return one_byte(dimming(v)); }},
    {1171, 0, 100, {}, nullptr, "DPTDimmingValue63 payload value can be only into range [ 0, 100 ]",
     [](int64_t v) { return low_first(dimming63(v)); }},
    {1172, 0, 100, {}, nullptr, "DPTDimmingValue87 payload value can be only into range [ 0, 100 ]",
     [](int64_t v) { return one_byte(dimming87(v)); }},
    {1173, 0, 100, {}, nullptr, "DPTDimmingValue6F payload value can be only into range [ 0, 100 ]",
     [](int64_t v) { return low_first(dimming6f(v)); }},
    {1174, 0, 100, {}, nullptr, "DPTDimmingValue7B payload value can be only into range [ 0, 100 ]",
     [](int64_t v) { return low_first(dimming7b(v)); }},
    {1176, 0, 132, kFanCoil, "DPTFanCoil payload value is not a valid 8 bits number",
     "DPTFanCoil payload value can be only into values-range [ 0 - 129 - 130 - 132 ]", one_byte},
    {1177, 0, 8, kStartStop, "DPTStartStop payload value is not a valid 4 bits number",
     "DPTStartStop payload value can be only into values-range [ 0 - 8 ]", one_byte},
    {1189, 0, 255, {}, nullptr, "DPTQuessaScene payload value can be only into range [ 0, 255 ]",
     [](int64_t v) { return one_byte(v & 0x3F); }},
    {1194, 0, 1,   {}, nullptr, "DPTInfoClimaRequest payload value can be only into range [ 0, 1 ]", one_byte},
};
// clang-format on

// ---- Multi-field encoder ------------------------------------------------------------------------

// The multi-field encoder's dimmer scales go through double precision: 100
// gives 254 here, where the single-value encoder gives 255.
struct FieldDimmer {
    uint16_t code;
    const char* scale;  // the type name in the range line
    int64_t (*wire)(int64_t value);
};

constexpr FieldDimmer kFieldDimmers[] = {
    {1170, "DPTDimmingValue", [](int64_t v) { return static_cast<int64_t>(static_cast<double>(v) * 2.55); }},
    {1171, "DPTDimmingValue63", [](int64_t v) { return dimming63(v) & 0xFFFF; }},
    {1172, "DPTDimmingValue87", [](int64_t v) { return dimming87(v) & 0xFFFF; }},
    {1173, "DPTDimmingValue6F", [](int64_t v) { return dimming6f(v) & 0xFFFF; }},
    {1174, "DPTDimmingValue7B", [](int64_t v) { return dimming7b(v) & 0xFFFF; }},
};

bool thermostat(int code) { return code >= 1190 && code <= 1193; }
constexpr int kCurrentSensor = 1198;
constexpr const char* kSensorFields[] = {"assorbimento", "soglia_min", "soglia_max"};

// A field whose value is put in after the walk: its text and where it lands.
struct HeldField {
    std::string text;
    std::string stored;  // the element's CurrentValue, for the lines
    size_t byte = 0;
    int32_t shift = 0;
    int32_t bits = 0;
};

// A double truncated to an integer, 0 where the box's conversion has no answer.
int64_t truncated(double value) {
    return value > -9.0e18 && value < 9.0e18 ? static_cast<int64_t>(value) : 0;
}

// The set point's raw value, or none with the line that says why.
std::optional<int64_t> thermostat_setpoint(const HeldField& setpoint, const HeldField& season, const HeldField& mode) {
    const float p = std::strtof(setpoint.text.c_str(), nullptr);
    // Tenths in single precision, halves to even.
    const auto tenths = [](float x) { return static_cast<int64_t>(std::nearbyint(static_cast<float>(x * 10.0f))); };
    if (equals_nocase(mode.text, "3")) {
        if (p >= 0 && p <= 15) return tenths(p);
        error("Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! Setpoint value %.1f must be a "
              "value between 0 and 15 ( tipo_funzionamento %s)",
              static_cast<double>(p), mode.stored.c_str());
        return std::nullopt;
    }
    if (equals_nocase(season.text, "0")) {
        if (p >= 5 && p <= 30) return tenths(static_cast<float>(p - 5.0f));
        error("Solvoutil->solvo_concat_encode_fields_payload Termostato SetPoint decode value failed! Setpoint value "
              "%.1f must be a value between 5 and 30 ( stagione %s )",
              static_cast<double>(p), season.stored.c_str());
        return std::nullopt;
    }
    if (equals_nocase(season.text, "1")) {
        if (p >= 10 && p <= 35) return tenths(static_cast<float>(p - 10.0f));
        error("Solvoutil->solvo_concat_encode_fields_payload Termostato SetPoint decode value failed! Setpoint value "
              "%.1f must be a value between 10 and 35 ( stagione %s)",
              static_cast<double>(p), season.stored.c_str());
        return std::nullopt;
    }
    error("Solvoutil->solvo_concat_fields_payload Termostato SetPoint decode value failed! Unknown algorithm for "
          "stagione and tipo_funzionamento");
    return std::nullopt;
}

// ---- Decoder -------------------------------------------------------------------------------------

enum class DecodeRule { Walk, Priority, Scaling, Angle, Dimming63, Dimming87, Dimming6F, Dimming7B, Thermostat,
                        CurrentSensor, Unknown };

struct DecodeRange {
    uint16_t first;
    uint16_t last;
    DecodeRule rule;
};

// clang-format off
constexpr DecodeRange kDecodeRules[] = {
    {1001, 1014, DecodeRule::Walk},     {1017, 1019, DecodeRule::Walk},     {1020, 1020, DecodeRule::Scaling},
    {1021, 1021, DecodeRule::Angle},    {1022, 1022, DecodeRule::Scaling},  {1023, 1026, DecodeRule::Walk},
    {1029, 1032, DecodeRule::Walk},     {1033, 1033, DecodeRule::Priority}, {1034, 1063, DecodeRule::Walk},
    {1065, 1065, DecodeRule::Walk},     {1067, 1069, DecodeRule::Walk},     {1073, 1086, DecodeRule::Walk},
    {1088, 1100, DecodeRule::Walk},     {1102, 1145, DecodeRule::Walk},     {1147, 1147, DecodeRule::Walk},
    {1155, 1157, DecodeRule::Walk},     {1165, 1169, DecodeRule::Walk},     {1170, 1170, DecodeRule::Scaling},
    {1171, 1171, DecodeRule::Dimming63}, {1172, 1172, DecodeRule::Dimming87}, {1173, 1173, DecodeRule::Dimming6F},
    {1174, 1174, DecodeRule::Dimming7B}, {1175, 1189, DecodeRule::Walk},    {1190, 1193, DecodeRule::Thermostat},
    {1194, 1197, DecodeRule::Walk},     {1198, 1198, DecodeRule::CurrentSensor}, {1281, 1283, DecodeRule::Walk},
};
// clang-format on

DecodeRule decode_rule(int code) {
    for (const auto& row : kDecodeRules)
        if (code >= row.first && code <= row.last) return row.rule;
    return DecodeRule::Unknown;
}

// The entry of the last field named `name`; null when there is none or that field has no value.
std::string* last_entry(std::span<const knx2systemelementsolvoobject> fields, SolvoFieldValues& entries,
                        const char* name) {
    std::string* found = nullptr;
    for (size_t i = 0; i < fields.size(); ++i)
        if (equals_nocase(fields[i].DptFieldName, name)) found = entries[i] ? &*entries[i] : nullptr;
    return found;
}

void decode_thermostat(std::span<const knx2systemelementsolvoobject> fields, SolvoFieldValues& entries) {
    const std::string* season = last_entry(fields, entries, "stagione");
    const std::string* mode = last_entry(fields, entries, "funzionamento");
    std::string* setpoint = last_entry(fields, entries, "setpoint");
    if (season == nullptr || mode == nullptr || setpoint == nullptr) {
        warning("Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! Fields 'stagione' or "
                "'tipo_funzionamento' not found");
    } else {
        const double raw = std::strtod(setpoint->c_str(), nullptr);
        if (equals_nocase(*mode, "3")) {
            if (raw >= 0 && raw <= 150)
                *setpoint = solvo_text("%.1f", raw / 10);
            else
                warning("Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! Setpoint value %.1f "
                        "must be a value between 0 and 150 ( tipo_funzionamento %s)",
                        raw, mode->c_str());
        } else if (equals_nocase(*season, "0") || equals_nocase(*season, "1")) {
            const double base = equals_nocase(*season, "0") ? 5 : 10;
            if (raw >= 0 && raw <= 250)
                *setpoint = solvo_text("%.1f", raw / 10 + base);
            else
                warning("Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! Setpoint value %.1f "
                        "must be a value between 0 and 250 ( stagione %s)",
                        raw, season->c_str());
        } else {
            warning("Solvoutil->solvo_decode_payload Termostato SetPoint decode value failed! Unknown algorithm for "
                    "stagione and tipo_funzionamento");
        }
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (equals_nocase(fields[i].DptFieldName, "temperatura") && entries[i])
            *entries[i] = solvo_text("%.1f", std::strtod(entries[i]->c_str(), nullptr) / 10 - 10);
}

void decode_current_sensor(std::span<const knx2systemelementsolvoobject> fields, SolvoFieldValues& entries) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool sensor = std::any_of(std::begin(kSensorFields), std::end(kSensorFields),
                                        [&](const char* name) { return equals_nocase(fields[i].DptFieldName, name); });
        if (sensor && entries[i]) *entries[i] = solvo_text("%.1f", std::strtod(entries[i]->c_str(), nullptr) / 10);
    }
}

// The one value of the single-value rules: the whole payload as a 64-bit
// hexadecimal number, taken to single precision.
std::string decode_single_value(DecodeRule rule, const char* payload) {
    const long long whole = std::strtoll(payload, nullptr, 16);
    const auto number = static_cast<float>(whole);
    switch (rule) {
        case DecodeRule::Priority:
            return solvo_text("%u", static_cast<unsigned>(truncated(static_cast<double>(number)) & 0xFF));
        case DecodeRule::Scaling: return solvo_text("%.0f", static_cast<double>(number) / 2.55);
        case DecodeRule::Angle: return solvo_text("%.0f", static_cast<double>(number) / 3.6);
        case DecodeRule::Dimming63: {
            const int64_t offset = truncated(static_cast<double>(number - 3072.0f));
            return solvo_text("%.0f", static_cast<double>(100 - std::llabs(offset) / 112));
        }
        case DecodeRule::Dimming87: return solvo_text("%.0f", static_cast<double>((number - 71.0f) * 100.0f / 153.0f));
        case DecodeRule::Dimming6F: return solvo_text("%.0f", static_cast<double>(100.0f - (number - 2048.0f) / 184.0f));
        case DecodeRule::Dimming7B: return solvo_text("%.0f", static_cast<double>(100.0f - (number - 2304.0f) / 120.0f));
        default: return {};
    }
}

}  // namespace

// ---- Profile-driven forms ----------------------------------------------------------------------

namespace solvo {

int32_t group_address(const SolvoProfile& profile, const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    const auto parts = tokens(text, '/');
    if (parts.size() < 2) return -1;
    const auto main_and_middle = address_parts(text, '/', 2);
    if (!main_and_middle) return -1;
    if (parts.size() == 2) {
        const uint16_t main = held((*main_and_middle)[0]);
        const uint16_t sub = held((*main_and_middle)[1]);
        if (main > 15 || sub > 2047) {
            error("%s error: in 2 level format, group addresses must live between 0/0 and 15/2047",
                  op(profile, "convert_hexstringto@groupaddress").c_str());
            return -1;
        }
        return main * 2048 + sub;
    }
    const auto all = address_parts(text, '/', 3);
    if (!all) return -1;
    // Middle and sub have no limits of their own in this notation; only a
    // value past 16 bits is refused, which modulo 65536 would name another group.
    const auto [main, middle, sub] = std::array{(*all)[0], (*all)[1], (*all)[2]};
    const int64_t value = main * 2048 + middle * 256 + sub;
    if (main < 0 || middle < 0 || sub < 0 || value > 65535) {
        error("%s error: in 3 level format, group address %s passes 16 bits",
              op(profile, "convert_hexstringto@groupaddress").c_str(), text);
        return -1;
    }
    return static_cast<int32_t>(value);
}

int32_t physical_address(const SolvoProfile& profile, const char* text) {
    const auto parts = address_parts(text, '.', 3);
    if (!parts) return -1;
    const uint16_t area = held((*parts)[0]);
    const uint16_t line = held((*parts)[1]);
    const uint16_t device = held((*parts)[2]);
    if (area > 15 || line > 15 || device > 255) {
        error("%s error: physical addresses must live between 0.0.0 and 15.15.255",
              op(profile, "convert_hexstringto@physicaladdress").c_str());
        return -1;
    }
    return area << 12 | line << 8 | device;
}

int32_t hexnum_group_address(const SolvoProfile& profile, const char* text) {
    return hexnum_address(profile, text, "group");
}

int32_t hexnum_physical_address(const SolvoProfile& profile, const char* text) {
    return hexnum_address(profile, text, "physical");
}

std::optional<std::string> group_address_text(const SolvoProfile& profile, uint16_t address, const char* notation) {
    const std::string name = op(profile, "convert_@groupaddresstohexstring");
    const int main = address / 2048;
    if (main >= 16) {
        error("%s overflow error on first '%d', cannot convert numeric groupaddress %d as string", name.c_str(), main,
              static_cast<int>(address));
        return std::nullopt;
    }
    // The rest is below 2048, so middle (below 8) and sub (below 256) never overflow.
    const int rest = address - main * 2048;
    if (notation != nullptr && equals_nocase(notation, "2-Level"))
        return profile.padded_texts ? solvo_text("%2i/%4i", main, rest) : solvo_text("%i/%i", main, rest);
    if (notation != nullptr && equals_nocase(notation, "3-Level"))
        return profile.padded_texts ? solvo_text("%2i/%1i/%3i", main, rest / 256, rest % 256)
                                    : solvo_text("%i/%i/%i", main, rest / 256, rest % 256);
    error("%s undefined groupaddress level notation, cannot convert as string", name.c_str());
    return std::nullopt;
}

std::string data_length_text(const SolvoProfile& profile, uint8_t length) {
    return profile.padded_texts ? convert_eibdatalengthtohexstring(length) : convert_datalengthtohexstring(length);
}

int coordinate(const SolvoProfile& profile, Coordinate which, const char* text) {
    const CoordinateRule& rule = coordinate_rule(which);
    // errno is cleared once for both readings: a range error of the first
    // fails the second as well. Other faults leave errno alone.
    bool overflowed = false;
    int last_fault = EINVAL;
    for (const int base : coordinate_bases(profile, which)) {
        if (base == 0 || text == nullptr) break;
        const NumberRead read = box_long(text, base);
        overflowed = overflowed || read.fault == NumberFault::Range;
        last_fault = read.errno_value();
        if (!read || overflowed) continue;
        const int64_t value = rule.eight_bits ? static_cast<uint8_t>(read.value) : held(read.value);
        if (value <= rule.high) return static_cast<int>(value);
    }
    error("%s strtol with error '%s' converting '%s' incoming %s to %s integer value",
          op(profile, std::string("convert_hexstringto@") + rule.operation).c_str(),
          error_text(overflowed ? ERANGE : last_fault), text == nullptr ? "(null)" : text, rule.what, rule.width);
    return -1;
}

int fp_payload(const SolvoProfile& profile, int count, const char* text, SolvoFpPayload& buffer) {
    if (count > 14) {
        error("%s error: datalength shall be maximum 14 bytes for APDU frames ",
              op(profile, "convert_hexstringto@fppayload").c_str());
        return -1;
    }
    if (count < 0) return -1;
    buffer.fill(0);
    const Bytes bytes = convert_hexstringtosolvodatagram(2 * count, text == nullptr ? "" : text);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return static_cast<int>(bytes.size());
}

int type_code(const SolvoProfile& profile, const char* text) {
    const auto code = solvo_type_code(profile, text == nullptr ? std::string_view() : std::string_view(text));
    if (!code) {
        const std::string family(profile.family);
        error("%.*sconvert_hexstringto%sdatapointtype error: empty parameter %stype",
              static_cast<int>(profile.type_lookup_head.size()), profile.type_lookup_head.data(), family.c_str(),
              family.c_str());
        return -1;
    }
    return *code;
}

bool is_boolean_type(const SolvoProfile& profile, const char* type_text) {
    return solvo_in_ranges(profile.booleans, type_code(profile, type_text));
}

std::optional<std::vector<uint8_t>> encode_single_value(const SolvoProfile& profile, int code, const char* text) {
    const auto rule = std::find_if(std::begin(kSingleValueRules), std::end(kSingleValueRules),
                                   [code](const SingleValueRule& r) { return r.code == code; });
    if (rule == std::end(kSingleValueRules)) return std::nullopt;
    const std::string name = op(profile, "@_encode_payload");
    const auto value = value_number(text);
    if (!value && rule->not_number != nullptr) {
        error("%s error: %s", name.c_str(), rule->not_number);
        return std::nullopt;
    }
    const bool accepted = value && *value >= rule->low && *value <= rule->high &&
                          (rule->only.empty() || std::find(rule->only.begin(), rule->only.end(), *value) != rule->only.end());
    if (!accepted) {
        error("%s error: %s", name.c_str(), solvo_text(rule->refused, code).c_str());
        return std::nullopt;
    }
    return rule->wire(*value);
}

}  // namespace solvo

// ---- Addresses --------------------------------------------------------------------------

int32_t convert_hexstringtosolvogroupaddress(const char* text) { return solvo::group_address(kSolvoBus, text); }

int32_t convert_hexstringtosolvophysicaladdress(const char* text) { return solvo::physical_address(kSolvoBus, text); }

int32_t convert_hexnumstringtosolvogroupaddress(const char* text) {
    return solvo::hexnum_group_address(kSolvoBus, text);
}

int32_t convert_hexnumstringtosolvophysicaladdress(const char* text) {
    return solvo::hexnum_physical_address(kSolvoBus, text);
}

std::optional<std::string> convert_solvogroupaddresstohexstring(uint16_t address, const char* notation) {
    return solvo::group_address_text(kSolvoBus, address, notation);
}

std::string convert_solvophysicaladdresstohexstring(uint16_t address) {
    return convert_eibphysicaladdresstohexstring(address);
}

std::string convert_solvogroupaddresstohexnumstring(uint16_t address) { return hexnum(address); }

std::string convert_solvophysicaladdresstohexnumstring(uint16_t address) { return hexnum(address); }

// ---- Property coordinates ---------------------------------------------------------------------

int convert_hexstringtosolvoobjectindex(const char* text) {
    return solvo::coordinate(kSolvoBus, solvo::Coordinate::ObjectIndex, text);
}

int convert_hexstringtosolvopropertyid(const char* text) {
    return solvo::coordinate(kSolvoBus, solvo::Coordinate::PropertyId, text);
}

int convert_hexstringtosolvostartaddress(const char* text) {
    return solvo::coordinate(kSolvoBus, solvo::Coordinate::StartIndex, text);
}

int convert_hexstringtosolvoelementcount(const char* text) {
    return solvo::coordinate(kSolvoBus, solvo::Coordinate::ElementCount, text);
}

int convert_hexstringtosolvofppayloadlength(const char* text) {
    return solvo::coordinate(kSolvoBus, solvo::Coordinate::FpPayloadLength, text);
}

int convert_hexstringtosolvofppayload(int count, const char* text, SolvoFpPayload& buffer) {
    return solvo::fp_payload(kSolvoBus, count, text, buffer);
}

std::optional<SolvoPropertyRead> convert_hexstringtosolvopropertyreadparameters(const char* text) {
    constexpr const char* kName = "Solvoutil->convert_hexstringtosolvopropertyreadparameters";
    const std::string_view response = text == nullptr ? std::string_view() : std::string_view(text);
    if (response.size() < 10) {
        error("%s not enough bytes into property response datagram %s", kName, text == nullptr ? "(null)" : text);
        return std::nullopt;
    }
    // The element data went through a 256-character buffer: longer data is refused, not cut.
    if (response.size() - 8 > 255) {
        error("%s element data of %zu characters is longer than 255 into property response datagram", kName,
              response.size() - 8);
        return std::nullopt;
    }
    struct Field {
        size_t at;
        size_t length;
        int base;
        const char* name;
    };
    static constexpr Field kFields[] = {
        {0, 2, 10, "ObjectIndex"}, {2, 2, 16, "PropertyId"}, {4, 1, 16, "NumberOfElement"}, {5, 3, 16, "StartAddress"}};
    int64_t values[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const std::string_view part = response.substr(kFields[i].at, kFields[i].length);
        const NumberRead read = box_long(part, kFields[i].base);
        if (!read) {
            error("%s strtol failed with error '%s' for %s '%.*s'", kName, error_text(read.errno_value()),
                  kFields[i].name, static_cast<int>(part.size()), part.data());
            return std::nullopt;
        }
        values[i] = read.value;
    }
    SolvoPropertyRead out;
    out.object_index = solvo_text("%.2d", static_cast<int>(values[0]));
    out.property_id = solvo_text("%2X", static_cast<unsigned>(values[1]));
    out.element_count = solvo_text("%d", static_cast<int>(values[2]));
    out.start_index = solvo_text("%02X", static_cast<unsigned>(values[3]));
    out.data = std::string(response.substr(8));
    out.length = static_cast<int>(out.data.size());
    return out;
}

// ---- Byte strings -------------------------------------------------------------------------------

std::string convert_solvodatagramtohexstring(std::span<const uint8_t> bytes) {
    return convert_eibdatagramtohexstring(bytes);
}

std::optional<std::string> convert_solvopayloadtohexstring(uint8_t count, const uint8_t* bytes) {
    return convert_eibpayloadtohexstring(count, bytes);
}

std::vector<uint8_t> convert_hexstringtosolvodatagram(int length, std::string_view text) {
    if (length < 2) return {};
    // Characters past the text are absent: a pair cut by the end reads its
    // one digit, a pair past it reads 0.
    std::string pairs(text.substr(0, static_cast<size_t>(length)));
    pairs.resize(static_cast<size_t>(length), '\0');
    return convert_hexstringtoeibdatagram(pairs);
}

std::optional<std::vector<uint8_t>> convert_hexstringtopayload(const char* text, int bits) {
    if (text == nullptr || bits <= 0) return std::nullopt;
    const std::string_view hex(text);
    Bytes bytes((static_cast<size_t>(bits) + 7) / 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::string_view pair = 2 * i < hex.size() ? hex.substr(2 * i, 2) : std::string_view();
        const NumberRead read = box_long(pair, 16);
        if (!read) {
            error("Solvoutil->convert_hexstringtopayload strtol failed with error '%s' for payload '%.*s'",
                  error_text(read.errno_value()), static_cast<int>(pair.size()), pair.data());
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(read.value);
    }
    return bytes;
}

std::string convert_solvodatalengthtohexstring(uint8_t length) { return solvo::data_length_text(kSolvoBus, length); }

// ---- Datapoint types ------------------------------------------------------------------------

int convert_hexstringtosolvodatapointtype(const char* text) { return solvo::type_code(kSolvoBus, text); }

bool check_datapointtypeasboolean(const char* type_text) { return solvo::is_boolean_type(kSolvoBus, type_text); }

// ---- Payload codec ---------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> solvo_encode_payload(int code, const char* text) {
    return solvo::encode_single_value(kSolvoBus, code, text);
}

std::optional<std::string> solvo_concat_encode_fields_payload(int code, std::span<const system2knx> elements,
                                                              int written, const char* text) {
    if (written < 0 || static_cast<size_t>(written) >= elements.size()) return std::nullopt;
    const std::string given = text == nullptr ? std::string() : std::string(text);
    SolvoPlacement out;
    out.bytes.assign(static_cast<size_t>(std::max(1, get_bytedatalengthfromdatapointtype(code))), 0);
    std::optional<HeldField> season, mode, setpoint;
    std::array<std::optional<HeldField>, std::size(kSensorFields)> sensors;
    const auto dimmer = std::find_if(std::begin(kFieldDimmers), std::end(kFieldDimmers),
                                  [code](const FieldDimmer& d) { return d.code == code; });
    const auto [first, last] = solvo_datapoint_run(elements, static_cast<size_t>(written));
    for (size_t i = first; i <= last; ++i) {
        const system2knxelement& e = elements[i].Element;
        out.open(e.Offset);
        const std::string& field_text = i == static_cast<size_t>(written) ? given : e.CurrentValue;
        const HeldField here{field_text, e.CurrentValue, out.byte, e.Offset % 8, e.BitLength};
        int64_t v = leading_long(field_text);
        if (dimmer != std::end(kFieldDimmers) && equals_nocase(e.DptFieldName, "value")) {
            // Refused rather than placed as it stands: the dimmer would take the raw number as a level.
            if (v < 0 || v > 100) {
                error("Solvoutil->solvo_concat_encode_fields_payload error: %s payload value can be only into range "
                      "[ 0, 100 ]",
                      dimmer->scale);
                return std::nullopt;
            }
            v = dimmer->wire(v);
        }
        if (thermostat(code)) {
            if (equals_nocase(e.DptFieldName, "stagione")) season = here;
            if (equals_nocase(e.DptFieldName, "funzionamento")) mode = here;
            if (equals_nocase(e.DptFieldName, "setpoint")) {
                setpoint = here;
                v = 0;
            }
            if (equals_nocase(e.DptFieldName, "centralizzato")) v = 1;
        }
        if (code == kCurrentSensor) {
            for (size_t s = 0; s < sensors.size(); ++s) {
                if (!equals_nocase(e.DptFieldName, kSensorFields[s])) continue;
                // The thresholds always go out as stored, also for the field written.
                sensors[s] = HeldField{e.CurrentValue, e.CurrentValue, out.byte, e.Offset % 8, e.BitLength};
                v = 0;
            }
        }
        out.place(v, e.BitLength, e.Offset);
    }
    if (thermostat(code)) {
        if (!season || !mode || !setpoint) {
            error("Solvoutil->solvo_concat_fields_payload Termostato SetPoint decode value failed! Fields 'stagione' or "
                  "'tipo_funzionamento' not found");
            // A set point without its season and mode cannot be placed; zeros would set 5 degrees.
            if (setpoint) return std::nullopt;
        } else {
            const auto raw = thermostat_setpoint(*setpoint, *season, *mode);
            if (!raw) return std::nullopt;
            out.merge(setpoint->byte, *raw, setpoint->bits, setpoint->shift);
        }
    }
    for (const auto& sensor : sensors) {
        if (!sensor) continue;
        const auto single = static_cast<float>(std::strtod(sensor->text.c_str(), nullptr));
        out.merge(sensor->byte, truncated(static_cast<double>(single) * 10), sensor->bits, sensor->shift);
    }
    return convert_solvopayloadtohexstring(static_cast<uint8_t>(out.bytes.size()), out.bytes.data());
}

std::optional<SolvoFieldValues> solvo_decode_payload(int code, std::span<const knx2systemelementsolvoobject> fields,
                                                     const char* payload) {
    if (payload == nullptr) {
        error("Solvoutil->solvo_decode_payload error payload to decode is null");
        return std::nullopt;
    }
    if (fields.empty()) {
        error("Solvoutil->solvo_decode_payload error objects list is empty");
        return std::nullopt;
    }
    const DecodeRule rule = decode_rule(code);
    SolvoFieldValues entries(fields.size());
    switch (rule) {
        case DecodeRule::Unknown:
            warning("Solvoutil->solvo_decode_payload decoding payload %s for unknown DPT '%s'", payload,
                    fields[0].Dpt.c_str());
            info("Solvoutil->solvo_decode_payload decoding payload %s for unknown DPT '%s'", payload,
                 fields[0].Dpt.c_str());
            return std::nullopt;
        case DecodeRule::Walk:
        case DecodeRule::Thermostat:
        case DecodeRule::CurrentSensor: {
            std::vector<SolvoFieldShape> shapes;
            for (const auto& field : fields) shapes.push_back(solvo_field_shape(field));
            const SolvoWalk walk = solvo_walk_fields(payload, shapes, rule == DecodeRule::CurrentSensor);
            if (walk.failure) {
                error("Solvoutil->solvo_decode_payload strtol failed with error '%s' for dpt '%s' with payload '%s'",
                      error_text(*walk.failure), fields[walk.failed_field].Dpt.c_str(), payload);
                return std::nullopt;
            }
            for (size_t i = 0; i < fields.size(); ++i)
                if (walk.values[i]) entries[i] = std::to_string(*walk.values[i]);
            if (rule == DecodeRule::Thermostat) decode_thermostat(fields, entries);
            if (rule == DecodeRule::CurrentSensor) decode_current_sensor(fields, entries);
            return entries;
        }
        default:
            entries[0] = decode_single_value(rule, payload);
            if (rule == DecodeRule::Scaling) verbose_info("conv DPTDimmingValue %s", entries[0]->c_str());
            return entries;
    }
}

// ---- Field option labels ---------------------------------------------------------------------

namespace {

bool label_arguments(std::span<const folelement> labels, const char* type, const char* field, const char* value,
                     const char* operation) {
    const auto missing = [](const char* text) { return text == nullptr || *text == '\0'; };
    if (labels.empty() || missing(type) || missing(field) || missing(value)) {
        warning("Solvoutil->%s One of parameters is empty or NULL", operation);
        return false;
    }
    return true;
}

bool of_field(const folelement& label, const char* type, const char* field) {
    return label.IsPresent != 0 && equals_nocase(label.Dpt, type) && equals_nocase(label.DptFieldName, field);
}

}  // namespace

std::optional<std::string> convert_labeltopayload(std::span<const folelement> labels, const char* type,
                                                  const char* field, const char* value) {
    if (!label_arguments(labels, type, field, value, "convert_labeltopayload")) return std::nullopt;
    bool labelled = false;
    const std::string* number = nullptr;
    for (const auto& label : labels) {
        if (!of_field(label, type, field)) continue;
        labelled = true;
        if (label.SymValue == value) return label.NumValue;
        if (label.NumValue == value) number = &label.NumValue;
    }
    if (number != nullptr) return *number;
    if (labelled) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> convert_payloadtolabel(std::span<const folelement> labels, const char* type,
                                                  const char* field, const char* value) {
    if (!label_arguments(labels, type, field, value, "convert_payloadtolabel")) return std::nullopt;
    for (const auto& label : labels)
        if (of_field(label, type, field) && label.NumValue == value) return label.SymValue;
    return std::string(value);
}
