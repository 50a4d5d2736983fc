// The Solvo type table's lookups and the field mechanics of the payload
// codecs (see solvo_codec.h).
#include "solvo_codec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

#include "line_protocol.h"
#include "whole_number.h"

static_assert(std::size(kSolvoTypes) == 284);
static_assert([] {
    for (size_t i = 0; i < std::size(kSolvoTypes); ++i)
        if (kSolvoTypes[i].code != 1001 + i) return false;
    return true;
}());

namespace {

const SolvoType* find_row(std::span<const SolvoType> rows, int code) {
    // The tables are in code order from 1001; a shorter profile table is searched.
    if (code >= 1001 && static_cast<size_t>(code - 1001) < rows.size() && rows[code - 1001].code == code)
        return &rows[code - 1001];
    for (const auto& row : rows)
        if (row.code == code) return &row;
    return nullptr;
}

// Shifts and masks of fields as long as the plant says, within 64 bits. A
// shift below zero asks for bytes under the lowest one there is: none.
int64_t shift_right(int64_t value, int64_t bits) {
    if (bits < 0) return 0;
    return bits >= 63 ? (value < 0 ? -1 : 0) : value >> bits;
}

int64_t low_mask(int64_t bits) { return bits >= 63 ? INT64_MAX : (int64_t{1} << bits) - 1; }

int64_t field_bytes(int64_t bits) { return (bits + 7) / 8; }

}  // namespace

// ---- Datapoint types ----------------------------------------------------------------------

bool solvo_in_ranges(std::span<const SolvoCodeRange> ranges, int code) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [code](const SolvoCodeRange& r) { return code >= r.first && code <= r.last; });
}

std::optional<int> solvo_type_code(const SolvoProfile& profile, std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const auto& row : kSolvoTypes) {
        if (!solvo_in_ranges(profile.kept_types, row.code)) continue;
        char digits[8];
        const auto written = std::to_chars(digits, digits + sizeof digits, row.code);
        if (lineproto::equals_nocase(text, row.name) || text == std::string_view(digits, written.ptr)) return row.code;
    }
    return kSolvoTypeUnknown;
}

int solvo_type_bits(const SolvoProfile& profile, int code) {
    const SolvoType* row = find_row(profile.lengths, code);
    return row ? row->bits : 0;
}

int solvo_type_bytes(const SolvoProfile& profile, int code) {
    const SolvoType* row = find_row(profile.lengths, code);
    return row ? row->bytes : 0;
}

int get_datalengthfromdatapointtype(int code) { return solvo_type_bits(kSolvoBus, code); }

int get_bytedatalengthfromdatapointtype(int code) { return solvo_type_bytes(kSolvoBus, code); }

const char* convert_datapointtypetohexstring(int code) {
    static constexpr SolvoCodeRange kNamed[] = {{1001, 1014}, {1017, 1026}, {1029, 1033},
                                                {1165, 1177}, {1189, 1191}, {1194, 1194}};
    if (!solvo_in_ranges(kNamed, code)) return "NO_DPT";
    return kSolvoTypes[code - 1001].name.data();
}

bool solvo_compare_compatible_datalengths(uint8_t configured, uint8_t received) {
    if (configured == 6) return received <= 6;
    if (configured == 8) return received == 8;
    return field_bytes(configured) == field_bytes(received);
}

// ---- Field mechanics ------------------------------------------------------------------------

std::pair<size_t, size_t> solvo_datapoint_run(std::span<const system2knx> elements, size_t written) {
    const system2knxelement& mine = elements[written].Element;
    const auto same = [&](size_t i) {
        const auto& slot = elements[i];
        return slot.IsPresent != 0 && lineproto::equals_nocase(slot.Element.Dpt, mine.Dpt) &&
               lineproto::equals_nocase(slot.Element.GroupAddress, mine.GroupAddress);
    };
    size_t first = written;
    while (first > 0 && same(first - 1)) --first;
    size_t last = first;
    while (last + 1 < elements.size() && same(last + 1)) ++last;
    return {first, last};
}

void SolvoPlacement::open(int32_t offset) {
    if (offset > 0 && offset % 8 == 0) ++byte;
}

void SolvoPlacement::merge(size_t at, int64_t value, int32_t bits, int32_t shift) {
    if (at >= bytes.size() || bits < 0 || shift < 0 || shift > 7) return;
    bytes[at] |= static_cast<uint8_t>((value & low_mask(bits)) << shift);
}

void SolvoPlacement::place(int64_t value, int32_t bits, int32_t offset) {
    if (bits < 0 || offset < 0) return;
    const int32_t shift = offset % 8;
    if (bits <= 8) {
        merge(byte, value, bits, shift);
        return;
    }
    const int64_t f = field_bytes(bits);
    merge(byte, shift_right(value, 8 * (f - 1)), 8 - shift, shift);
    // Whole bytes follow, most significant first; a field longer than its
    // bytes (a shift past 0 with a length near a byte multiple) asks for
    // bytes below the value's lowest, which are zero.
    const int64_t following = (int64_t{bits} + shift - 1) / 8;  // m with bits + shift - 8 - 8m > 0
    for (int64_t m = 0; m < following && byte + 1 + static_cast<size_t>(m) < bytes.size(); ++m) {
        const int64_t down = 8 * (f - 2 - m);
        if (down >= 0) merge(byte + 1 + static_cast<size_t>(m), shift_right(value, down) & 0xFF, 8, 0);
    }
    byte = std::min(bytes.size(), byte + static_cast<size_t>(following));
}

SolvoFieldShape solvo_field_shape(const knx2systemelementsolvoobject& field) {
    // The plant rows hold the lengths as texts; a text that is no number reads as 0.
    const auto read = [](const std::string& text) {
        const double value = std::strtod(text.c_str(), nullptr);
        return value > -1e9 && value < 1e9 ? static_cast<int32_t>(value) : 0;
    };
    return {read(field.BitLength), read(field.Offset)};
}

SolvoWalk solvo_walk_fields(std::string_view payload, std::span<const SolvoFieldShape> fields, bool one_byte) {
    SolvoWalk walk;
    walk.values.resize(fields.size());
    const int64_t last_byte = static_cast<int64_t>(payload.size() / 2);
    size_t current = 0;
    for (int64_t k = 0; k <= last_byte && current < fields.size(); ++k) {
        // A field of no bits waits for no byte: its window is empty and reads 0.
        const int64_t f = std::max<int64_t>(field_bytes(fields[current].bits), 0);
        if (k < f - 1) continue;
        // The window ends with byte k; characters past the text are absent.
        const size_t from = std::min(payload.size(), static_cast<size_t>(2 * (k - f + 1)));
        const size_t to = std::min(payload.size(), static_cast<size_t>(2 * (k + 1)));
        const NumberRead read = whole_number(payload.substr(from, to - from), NumberRule::StrtolLong, 16);
        if (!read || read.value < INT32_MIN || read.value > INT32_MAX) {
            walk.failure = read ? ERANGE : read.errno_value();
            walk.failed_field = current;
            return walk;
        }
        const int64_t window = read.value;
        const int64_t lowest = window & 0xFF;
        for (; current < fields.size(); ++current) {
            const SolvoFieldShape& field = fields[current];
            // A length or offset below zero names no bits: the field keeps no value.
            if (field.bits < 0 || field.offset < 0) continue;
            if (int64_t{field.offset} + field.bits - 1 >= 8 * (k + 1)) break;
            const int64_t shift = field.offset % 8;
            if (one_byte || field.bits <= 8) {
                walk.values[current] = (lowest >> shift) & low_mask(std::min<int64_t>(field.bits, 8 - shift));
                continue;
            }
            // The value is an int on the box: a field longer than 32 bits keeps its low 32.
            auto value = static_cast<uint32_t>(shift_right(window, 8 * (f - 1) + shift) & low_mask(8 - shift));
            for (int64_t m = 0; field.bits + shift - 8 - 8 * m > 0; ++m) {
                const int64_t down = 8 * (f - 2 - m);
                value = value * 256 + static_cast<uint32_t>(down >= 0 ? shift_right(window, down) & 0xFF : 0);
            }
            walk.values[current] = static_cast<int32_t>(value);
        }
    }
    return walk;
}
