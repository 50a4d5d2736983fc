// The Solvo audio codec: the bus codec's functions under kSolvoAudio, and the
// audio line's own encoder and decoder rules (see SolvoAUDIOutil.h).
#include "SolvoAUDIOutil.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace {

using lineproto::equals_nocase;

constexpr int kSetFrequency = 1233;
constexpr int kMemoryControl = 1228;

// strtol(text, NULL, 10) as the box reads it: the leading number within a 32-bit long.
int64_t audio_leading_long(const std::string& text) {
    const NumberRead read = whole_number(text, NumberRule::LeadingLong);
    return std::clamp<int64_t>(read.value, INT32_MIN, INT32_MAX);
}

// A frequency text in hundredths, through single precision as the devices' tools compute it.
int64_t audio_hundredths(const std::string& text) {
    const float value = static_cast<float>(std::strtod(text.c_str(), nullptr)) * 100.0f;
    return value > -2.0e9f && value < 2.0e9f ? static_cast<int64_t>(value) : 0;
}

enum class AudioRule { Walk, Frequency, Priority, Scaling, Unknown };

struct AudioDecodeRange {
    uint16_t first;
    uint16_t last;
    AudioRule rule;
};

// Codes not listed (and every code outside 1001-1265) are unknown.
// clang-format off
constexpr AudioDecodeRange kAudioDecodeRules[] = {
    {1001, 1015, AudioRule::Walk}, {1017, 1019, AudioRule::Walk}, {1020, 1020, AudioRule::Scaling},
    {1022, 1022, AudioRule::Scaling}, {1023, 1026, AudioRule::Walk}, {1028, 1032, AudioRule::Walk},
    {1033, 1033, AudioRule::Priority}, {1034, 1053, AudioRule::Walk}, {1056, 1058, AudioRule::Walk},
    {1061, 1066, AudioRule::Walk}, {1071, 1075, AudioRule::Walk}, {1077, 1077, AudioRule::Walk},
    {1092, 1102, AudioRule::Walk}, {1104, 1104, AudioRule::Walk}, {1106, 1115, AudioRule::Walk},
    {1120, 1127, AudioRule::Walk}, {1140, 1144, AudioRule::Walk}, {1146, 1150, AudioRule::Walk},
    {1152, 1152, AudioRule::Walk}, {1156, 1157, AudioRule::Walk}, {1165, 1165, AudioRule::Walk},
    {1168, 1169, AudioRule::Walk}, {1175, 1175, AudioRule::Walk}, {1177, 1178, AudioRule::Walk},
    {1189, 1189, AudioRule::Walk}, {1195, 1197, AudioRule::Walk}, {1199, 1232, AudioRule::Walk},
    {1233, 1233, AudioRule::Frequency}, {1234, 1235, AudioRule::Walk}, {1236, 1236, AudioRule::Frequency},
    {1237, 1265, AudioRule::Walk},
};
// clang-format on

AudioRule audio_rule(int code) {
    for (const auto& row : kAudioDecodeRules)
        if (code >= row.first && code <= row.last) return row.rule;
    return AudioRule::Unknown;
}

std::string audio_printed(const char* format, double value) {
    char text[64];
    const int n = snprintf(text, sizeof text, format, value);
    return n < 0 ? std::string() : std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

}  // namespace

// ---- Texts and numbers -----------------------------------------------------------------------------

int32_t convert_hexstringtosolvoaudiogroupaddress(const char* text) { return solvo::group_address(kSolvoAudio, text); }

int32_t convert_hexstringtosolvoaudiophysicaladdress(const char* text) {
    return solvo::physical_address(kSolvoAudio, text);
}

int32_t convert_hexnumstringtosolvoaudiogroupaddress(const char* text) {
    return solvo::hexnum_group_address(kSolvoAudio, text);
}

int32_t convert_hexnumstringtosolvoaudiophysicaladdress(const char* text) {
    return solvo::hexnum_physical_address(kSolvoAudio, text);
}

std::optional<std::string> convert_solvoaudiogroupaddresstohexstring(uint16_t address, const char* notation) {
    return solvo::group_address_text(kSolvoAudio, address, notation);
}

std::string convert_solvoaudiophysicaladdresstohexstring(uint16_t address) {
    return convert_solvophysicaladdresstohexstring(address);
}

std::string convert_solvoaudiogroupaddresstohexnumstring(uint16_t address) {
    return convert_solvogroupaddresstohexnumstring(address);
}

std::string convert_solvoaudiophysicaladdresstohexnumstring(uint16_t address) {
    return convert_solvophysicaladdresstohexnumstring(address);
}

std::string convert_solvoaudiodatalengthtohexstring(uint8_t length) {
    return solvo::data_length_text(kSolvoAudio, length);
}

int convert_hexstringtosolvoaudioobjectindex(const char* text) {
    return solvo::coordinate(kSolvoAudio, solvo::Coordinate::ObjectIndex, text);
}

int convert_hexstringtosolvoaudiopropertyid(const char* text) {
    return solvo::coordinate(kSolvoAudio, solvo::Coordinate::PropertyId, text);
}

int convert_hexstringtosolvoaudiostartaddress(const char* text) {
    return solvo::coordinate(kSolvoAudio, solvo::Coordinate::StartIndex, text);
}

int convert_hexstringtosolvoaudioelementcount(const char* text) {
    return solvo::coordinate(kSolvoAudio, solvo::Coordinate::ElementCount, text);
}

int convert_hexstringtosolvoaudiofppayloadlength(const char* text) {
    return solvo::coordinate(kSolvoAudio, solvo::Coordinate::FpPayloadLength, text);
}

int convert_hexstringtosolvoaudiofppayload(int count, const char* text, SolvoFpPayload& buffer) {
    return solvo::fp_payload(kSolvoAudio, count, text, buffer);
}

std::string convert_solvoaudiodatagramtohexstring(std::span<const uint8_t> bytes) {
    return convert_solvodatagramtohexstring(bytes);
}

std::vector<uint8_t> convert_hexstringtosolvoaudiodatagram(int length, std::string_view text) {
    return convert_hexstringtosolvodatagram(length, text);
}

std::optional<std::string> convert_solvoaudiopayloadtohexstring(uint8_t count, const uint8_t* bytes) {
    return convert_solvopayloadtohexstring(count, bytes);
}

// ---- Types -------------------------------------------------------------------------------------

int convert_hexstringtosolvoaudiodatapointtype(const char* text) { return solvo::type_code(kSolvoAudio, text); }

int solvoaudio_get_datalengthfromdatapointtype(int code) { return solvo_type_bits(kSolvoAudio, code); }

int solvoaudio_get_bytedatalengthfromdatapointtype(int code) { return solvo_type_bytes(kSolvoAudio, code); }

bool solvoaudio_check_datapointtypeasboolean(const char* type_text) {
    return solvo::is_boolean_type(kSolvoAudio, type_text);
}

bool solvoaudio_compare_compatible_datalengths(uint8_t configured, uint8_t received) {
    return solvo_compare_compatible_datalengths(configured, received);
}

// ---- Payloads ------------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> solvoaudio_encode_payload(int code, const char* text) {
    return solvo::encode_single_value(kSolvoAudio, code, text);
}

std::optional<std::string> solvoaudio_concat_encode_fields_payload(int code, std::span<const system2knx> elements,
                                                                   int written, const char* text) {
    if (written < 0 || static_cast<size_t>(written) >= elements.size()) return std::nullopt;
    const std::string given = text == nullptr ? std::string() : std::string(text);
    SolvoPlacement out;
    out.bytes.assign(static_cast<size_t>(std::max(1, solvoaudio_get_bytedatalengthfromdatapointtype(code))), 0);
    const auto [first, last] = solvo_datapoint_run(elements, static_cast<size_t>(written));
    for (size_t i = first; i <= last; ++i) {
        const system2knxelement& e = elements[i].Element;
        out.open(e.Offset);
        const bool mine = i == static_cast<size_t>(written);
        const std::string& field_text = mine ? given : e.CurrentValue;
        // The stored action of another field would repeat a memory command the user did not ask for.
        if (code == kMemoryControl && !mine && equals_nocase(e.DptFieldName, "action")) continue;
        const bool frequency = code == kSetFrequency && equals_nocase(e.DptFieldName, "value");
        const int64_t v = frequency ? audio_hundredths(field_text) : audio_leading_long(field_text);
        const bool one_byte = e.BitLength <= 8 && e.Offset >= 0 && e.Offset % 8 + e.BitLength <= 8;
        if (frequency && !one_byte) {
            out.merge(out.byte, (v >> 8) & 0xFF, 8, 0);
            out.merge(out.byte + 1, v & 0xFF, 8, 0);
            out.byte = std::min(out.bytes.size(), out.byte + 1);
            continue;
        }
        out.place(v, e.BitLength, e.Offset);
    }
    return convert_solvoaudiopayloadtohexstring(static_cast<uint8_t>(out.bytes.size()), out.bytes.data());
}

std::optional<SolvoFieldValues> solvoaudio_decode_payload(int code, std::span<const knx2systemelementsolvoobject> fields,
                                                          const char* payload) {
    if (payload == nullptr) {
        error("SolvoAUDIOutil->solvoaudio_decode_payload error payload to decode is null");
        return std::nullopt;
    }
    if (fields.empty()) {
        error("SolvoAUDIOutil->solvoaudio_decode_payload error objects list is empty");
        return std::nullopt;
    }
    const AudioRule rule = audio_rule(code);
    SolvoFieldValues entries(fields.size());
    switch (rule) {
        case AudioRule::Unknown:
            warning("Solvoutil->solvoaudio_decode_payload decoding payload %s for unknown DPT '%s'", payload,
                    fields[0].Dpt.c_str());
            info("Solvoutil->solvoaudio_decode_payload decoding payload %s for unknown DPT '%s'", payload,
                 fields[0].Dpt.c_str());
            entries[0] = std::string(payload);
            return entries;
        case AudioRule::Priority:
        case AudioRule::Scaling: {
            // The whole payload as one 64-bit number, taken to single precision.
            const auto number = static_cast<float>(std::strtoll(payload, nullptr, 16));
            if (rule == AudioRule::Priority)
                entries[0] = std::to_string(
                    static_cast<unsigned>((number > -9.0e18f && number < 9.0e18f ? static_cast<int64_t>(number) : 0) & 0xFF));
            else
                entries[0] = audio_printed("%.0f", static_cast<double>(number) / 2.55);
            return entries;
        }
        case AudioRule::Walk:
        case AudioRule::Frequency: {
            std::vector<SolvoFieldShape> shapes;
            for (const auto& field : fields) shapes.push_back(solvo_field_shape(field));
            const SolvoWalk walk = solvo_walk_fields(payload, shapes, false);
            if (walk.failure) {
                error("Solvoutil->solvoaudio_decode_payload strtol failed with error '%s' for dpt '%s' with payload "
                      "'%s'",
                      strerror(*walk.failure), fields[walk.failed_field].Dpt.c_str(), payload);
                return std::nullopt;
            }
            for (size_t i = 0; i < fields.size(); ++i) {
                if (!walk.values[i]) continue;
                const bool in_units = rule == AudioRule::Frequency && (equals_nocase(fields[i].DptFieldName, "frequency") ||
                                                                       equals_nocase(fields[i].DptFieldName, "value"));
                entries[i] = in_units ? audio_printed("%.02f", static_cast<double>(static_cast<float>(*walk.values[i]) / 100.0f))
                                      : std::to_string(*walk.values[i]);
            }
            return entries;
        }
    }
    return std::nullopt;
}
