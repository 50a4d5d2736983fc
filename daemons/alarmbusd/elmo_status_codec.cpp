// Status strings from the panel's stored answers; see elmo_status_codec.h.
#include "elmo_status_codec.h"

#include <algorithm>

namespace elmo {

namespace {

// The general status opens with the lengths of its nine sections.
constexpr size_t kSections = 9;

// (type, state) -> answer and place. States 19 and 20 read the same bit: the
// panel keeps one memory flag for both relays.
constexpr StatusSource kSources[] = {
    {1, 5, kGeneralStatusKind, 8, 2},   // central unit tamper
    {1, 6, kGeneralStatusKind, 8, 1},   // battery
    {1, 7, kGeneralStatusKind, 8, 0},   // mains power
    {1, 17, kGeneralStatusKind, 3, 1},  // fault relay
    {1, 18, kGeneralStatusKind, 3, 0},  // alarm relay
    {1, 19, kGeneralStatusKind, 4, 1},  // fault relay memory
    {1, 20, kGeneralStatusKind, 4, 1},  // alarm relay memory
    {9, 3, kGeneralStatusKind, 5, -1},  // sectors armed
    {9, 4, kGeneralStatusKind, 7, -1},  // sectors armed in maximum security
    {9, 16, kReadyKind, -1, -1},        // sectors ready to arm
    {10, 1, kGeneralStatusKind, 0, -1}, // inputs in alarm
    {10, 2, kExclusionKind, -1, -1},    // inputs excluded
    {10, 8, kGeneralStatusKind, 1, -1}, // inputs in memory
    {12, 9, kGeneralStatusKind, 2, -1}, // outputs active
};

// The list string of `count` status bytes from `at`, cut at the payload's end.
Bytes bit_list(std::span<const uint8_t> payload, size_t at, size_t count) {
    const size_t present = at < payload.size() ? std::min(count, payload.size() - at) : 0;
    Bytes out;
    out.reserve(1 + 8 * present);
    out.push_back(static_cast<uint8_t>(present));
    for (size_t i = 0; i < present; ++i)
        for (int bit = 7; bit >= 0; --bit) out.push_back(static_cast<uint8_t>((payload[at + i] >> bit) & 1));
    return out;
}

}  // namespace

std::optional<StatusSource> status_source(int type, int state) {
    for (const StatusSource& row : kSources)
        if (row.type == type && row.state == state) return row;
    return std::nullopt;
}

std::span<const uint8_t> status_payload(std::span<const uint8_t> answer) {
    if (answer.size() < 9) return {};
    return answer.subspan(6, answer.size() - 8);
}

Bytes decode_status(const StatusSource& source, std::span<const uint8_t> payload, StatusOutcome& outcome) {
    outcome = StatusOutcome::Decoded;
    if (source.kind != kGeneralStatusKind) {
        if (payload.size() < 2) {
            outcome = StatusOutcome::Short;
            return {};
        }
        return bit_list(payload, source.kind == kReadyKind ? 2 : 1, payload[0]);
    }
    if (payload.size() < kSections) {
        outcome = source.bit >= 0 ? StatusOutcome::NoAnswer : StatusOutcome::Short;
        return {};
    }
    size_t at = kSections;
    for (int k = 0; k < source.section; ++k) at += payload[static_cast<size_t>(k)];
    if (source.bit < 0) return bit_list(payload, at, payload[static_cast<size_t>(source.section)]);
    if (at >= payload.size()) {
        outcome = StatusOutcome::Short;
        return {};
    }
    return Bytes{1, static_cast<uint8_t>((payload[at] >> source.bit) & 1)};
}

}  // namespace elmo
