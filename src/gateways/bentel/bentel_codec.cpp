// The Bentel serial protocol (see bentel_codec.h).
#include "bentel_codec.h"

#include <optional>

#include "hex_text.h"
#include "line_protocol.h"
#include "whole_number.h"

namespace bentel {

namespace {

struct Range {
    int low;
    int high;
    bool has(int64_t v) const { return v >= low && v <= high; }
};

struct ManagementRule {
    Range number;    // parse_management
    Range extract;   // extract_number
    Range operation;
};

constexpr ManagementRule rule_of(Management kind) {
    switch (kind) {
        case Management::Zone: return {{1, kZoneCount}, {0, kZoneCount}, {0, 1}};
        case Management::Output: return {{0, kOutputCount}, {0, kOutputCount}, {0, 1}};
        case Management::Partition: return {{1, kAreaCount}, {1, kAreaCount}, {0, 4}};
    }
    return {{0, 0}, {0, 0}, {0, 0}};
}

std::optional<int> read_number(std::string_view text) {
    const NumberRead read = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!read) return std::nullopt;
    return static_cast<int>(read.value);
}

// One status byte of a polling answer: the payload checks in the order the
// panel tables expect them, then bit `bit` of the byte at `group_at + byte`.
struct BitRead {
    int payload_bytes;
    std::string_view hex;
    int index;          // the number as it is bound-checked
    Range plant;
    int spec_high;      // the index may reach this
    size_t byte;        // within the group
    size_t group_at;
    int bit;
    std::string_view group;
};

Decoded read_bit(const BitRead& r, bool& set) {
    Decoded out;
    if (r.hex.empty()) {
        out.fault = StatusFault::Empty;
        return out;
    }
    const int have = static_cast<int>(r.hex.size() / 2);
    if (r.payload_bytes < 0 || have < r.payload_bytes) {
        out.fault = StatusFault::Short;
        out.have = have;
        out.need = r.payload_bytes;
        return out;
    }
    out.index = r.index;
    if (!r.plant.has(r.index)) {
        out.fault = StatusFault::PlantBound;
        return out;
    }
    if (r.index < 0 || r.index > r.spec_high) {
        out.fault = StatusFault::PanelBound;
        return out;
    }
    // Only bytes the listener handed over are read, whatever the loaded
    // numbers claim: a short answer must not be read past its end.
    const size_t at = r.group_at + r.byte;
    if (at >= static_cast<size_t>(r.payload_bytes)) {
        out.fault = StatusFault::Short;
        out.have = r.payload_bytes;
        out.need = static_cast<int>(at + 1);
        return out;
    }
    const auto value = hextext::byte_at(r.hex, at);
    if (!value) {
        out.fault = StatusFault::NotHex;
        out.portion = std::string(r.hex.substr(2 * at, 2));
        out.group = r.group;
        return out;
    }
    set = (*value >> r.bit) & 1;
    return out;
}

}  // namespace

uint8_t checksum(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (size_t i = 0; i < bytes.size() && i < 5; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

uint16_t crc16_cms(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

const OutgoingRow* outgoing_row(std::string_view word) {
    for (const OutgoingRow& row : kOutgoing)
        if (lineproto::equals_nocase(row.word, word)) return &row;
    return nullptr;
}

std::string to_hex(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

namespace {

// The table's reading of the bytes from one on: an 0xA8 needs its next byte
// (0x05 or 0x1F) to start a frame.
gwframe::Cut start_at(std::span<const uint8_t> from) {
    for (const FrameStart& start : kFrameStarts) {
        if (start.first != from[0]) continue;
        if (!start.needs_second) return gwframe::Cut::frame(start.length);
        if (from.size() == 1) return gwframe::Cut::undecided();
        return from[1] == 0x05 || from[1] == 0x1F ? gwframe::Cut::frame(start.length) : gwframe::Cut::none();
    }
    return gwframe::Cut::none();
}

}  // namespace

FrameCutter::Fed FrameCutter::feed(std::span<const uint8_t> bytes) {
    Fed out;
    const auto fed = reader_.feed(bytes, start_at, [&](std::span<const uint8_t> frame) {
        out.frames.emplace_back(frame.begin(), frame.end());
        return frame.size();
    });
    out.dropped = fed.dropped;
    out.incomplete = fed.undecided || fed.waiting;
    out.overflow = fed.overflow;
    return out;
}

Identified identify_frame(std::span<const uint8_t> frame) {
    Identified out;
    if (frame.empty()) {
        out.fault = FrameFault::Empty;
        return out;
    }
    for (const IncomingRow& row : kIncoming) {
        if (row.first != frame[0]) continue;
        if (row.first == 0xA8 && (frame.size() < 2 || row.second != frame[1])) continue;
        out.row = &row;
        break;
    }
    if (out.row == nullptr) {
        out.fault = frame[0] == 0xA8 ? FrameFault::UnknownA8 : FrameFault::UnknownFirst;
        return out;
    }
    if (frame.size() != out.row->length) {
        out.fault = FrameFault::Length;
        return out;
    }
    if (out.row->second && frame[1] != *out.row->second) {
        out.fault = FrameFault::Header;
        return out;
    }
    const auto payload = frame.subspan(out.row->payload_from);
    out.word = std::string(out.row->word);
    out.data_length = std::to_string(payload.size());
    out.payload = to_hex(payload);
    return out;
}

namespace {

// "<number>;...", the head both management readers share: the number with the
// position of its semicolon, or the fault in `out`.
struct ManagementHead {
    int number;
    size_t semicolon;
};
std::optional<ManagementHead> management_head(std::string_view payload, const Range& numbers,
                                              ManagementPayload& out) {
    if (payload.empty()) {
        out.fault = PayloadFault::Empty;
        return std::nullopt;
    }
    const size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) {
        out.fault = PayloadFault::NoSemicolon;
        return std::nullopt;
    }
    const auto number = read_number(payload.substr(0, semicolon));
    if (!number || !numbers.has(*number)) {
        out.fault = PayloadFault::BadNumber;
        return std::nullopt;
    }
    return ManagementHead{*number, semicolon};
}

}  // namespace

ManagementPayload parse_management(std::string_view payload, Management kind) {
    ManagementPayload out;
    const ManagementRule rule = rule_of(kind);
    const std::optional<ManagementHead> head = management_head(payload, rule.number, out);
    if (!head) return out;
    const auto operation = read_number(payload.substr(head->semicolon + 1));
    if (!operation) {
        out.fault = PayloadFault::BadOperationNumber;
        return out;
    }
    if (!rule.operation.has(*operation)) {
        out.fault = PayloadFault::BadOperation;
        return out;
    }
    out.number = head->number;
    out.operation = *operation;
    return out;
}

ManagementPayload extract_number(std::string_view payload, Management kind) {
    ManagementPayload out;
    const std::optional<ManagementHead> head = management_head(payload, rule_of(kind).extract, out);
    if (head) out.number = head->number;
    return out;
}

std::vector<uint8_t> management_bytes(const ManagementPayload& payload, Management kind) {
    switch (kind) {
        case Management::Zone: {
            const int index = payload.number - 1;
            return {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>((index >> 8) & 0xFF),
                    static_cast<uint8_t>(payload.operation)};
        }
        case Management::Output:
            return {static_cast<uint8_t>(payload.number), static_cast<uint8_t>(payload.operation)};
        case Management::Partition: {
            std::vector<uint8_t> areas(kAreaCount, 1);
            areas[static_cast<size_t>(payload.number - 1)] =
                static_cast<uint8_t>(payload.operation == 1 ? 2 : payload.operation);
            return areas;
        }
    }
    return {};
}

CodeFault user_code_bytes(std::string_view code, std::array<uint8_t, kUserCodeBytes>& out) {
    if (code.empty()) return CodeFault::Empty;
    if (code.size() > kUserCodeBytes) return CodeFault::TooLong;
    for (const char c : code)
        if (c < '0' || c > '9') return CodeFault::NotDigits;
    out.fill(0xFF);
    for (size_t i = 0; i < code.size(); ++i) out[i] = static_cast<uint8_t>(code[i] - '0');
    return CodeFault::None;
}

Built build_frame(std::string_view user_code, std::string_view command, std::string_view payload) {
    Built out;
    const OutgoingRow* row = outgoing_row(command);
    if (row == nullptr) {
        out.fault = BuildFault::Unknown;
        return out;
    }
    if (row->body == Body::None) {
        out.fault = BuildFault::Frameless;
        return out;
    }
    std::vector<uint8_t> frame(row->header.begin(), row->header.end());
    std::vector<uint8_t> block;
    switch (row->body) {
        case Body::Zone:
        case Body::Output: {
            const Management kind = row->body == Body::Zone ? Management::Zone : Management::Output;
            const ManagementPayload parsed = parse_management(payload, kind);
            if (parsed.fault != PayloadFault::None) {
                out.fault = BuildFault::Payload;
                return out;
            }
            const std::vector<uint8_t> bytes = management_bytes(parsed, kind);
            if (row->body == Body::Zone) {
                frame[1] = bytes[0];
                frame[2] = bytes[1];
                frame[3] = bytes[2];
            } else {
                frame[1] = bytes[0];
                frame[3] = bytes[1];
            }
            break;
        }
        case Body::Pin: {
            std::array<uint8_t, kUserCodeBytes> code{};
            if (user_code_bytes(user_code, code) != CodeFault::None) {
                out.fault = BuildFault::UserCode;
                return out;
            }
            block.assign(code.begin(), code.end());
            break;
        }
        case Body::Partition: {
            const ManagementPayload parsed = parse_management(payload, Management::Partition);
            if (parsed.fault != PayloadFault::None) {
                out.fault = BuildFault::Payload;
                return out;
            }
            block = management_bytes(parsed, Management::Partition);
            break;
        }
        case Body::Fixed:
        case Body::None:
            break;
    }
    frame.push_back(checksum(frame));
    if (!block.empty()) {
        const uint16_t crc = crc16_cms(block);
        frame.insert(frame.end(), block.begin(), block.end());
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<uint8_t>(crc >> 8));
    }
    out.frame = std::move(frame);
    return out;
}

namespace {

// The first five bytes of a management answer; the position (1 to 5) of the
// first that is not hex, or 0.
int answer_head(std::string_view hex, std::array<uint8_t, 5>& head) {
    for (size_t i = 0; i < head.size(); ++i) {
        if (hex.size() < 2 * (i + 1)) return static_cast<int>(i + 1);
        const auto b = hextext::byte_at(hex, i);
        if (!b) return static_cast<int>(i + 1);
        head[i] = *b;
    }
    return 0;
}

}  // namespace

ManagementAnswer partition_answer(std::string_view request_payload, std::string_view answer_hex) {
    ManagementAnswer out;
    const ManagementPayload request = parse_management(request_payload, Management::Partition);
    if (request.fault != PayloadFault::None) {
        out.request_fault = request.fault;
        return out;
    }
    const std::vector<uint8_t> areas = management_bytes(request, Management::Partition);
    std::array<uint8_t, 5> head{};
    out.bad_byte = answer_head(answer_hex, head);
    if (out.bad_byte != 0) return out;
    if (head != std::array<uint8_t, 5>{0xA8, 0x1F, 0xE4, 0xE3, 0xAB}) {
        out.result = 255;
        return out;
    }
    for (size_t i = 0; i < areas.size(); ++i) {
        if (areas[i] == 1) continue;
        out.number = static_cast<int>(i + 1);
        out.status = areas[i];
        out.result = 0;
        return out;
    }
    out.result = 1320;
    return out;
}

ManagementAnswer output_answer(std::string_view request_payload, std::string_view answer_hex) {
    ManagementAnswer out;
    const ManagementPayload request = parse_management(request_payload, Management::Output);
    if (request.fault != PayloadFault::None) {
        out.request_fault = request.fault;
        return out;
    }
    std::array<uint8_t, 5> head{};
    out.bad_byte = answer_head(answer_hex, head);
    if (out.bad_byte != 0) return out;
    if (head[4] == 0x00)
        out.result = 0;
    else if (head[4] == 0x55)
        out.result = 85;
    else
        return out;
    out.number = request.number;
    out.status = request.operation != 0 ? 1 : 0;
    return out;
}

namespace {

// The bit of a number counted from 1, in the group that starts at `group_at`.
BitRead numbered_bit(int payload_bytes, std::string_view hex, int number, int first, int last, int spec_high,
                     size_t group_at, std::string_view group) {
    const int index = number - 1;
    const size_t byte = index >= 0 ? static_cast<size_t>(index / 8) : 0;
    return {payload_bytes, hex, index, {first - 1, last - 1}, spec_high, byte, group_at, index & 7, group};
}

// A status of two bits of which only the first counts: the second is read
// and checked too, at `second_at` under the name `second_group`.
Decoded first_of_two(BitRead r, size_t second_at, std::string_view second_group) {
    bool first = false;
    bool second = false;
    Decoded out = read_bit(r, first);
    if (out.fault != StatusFault::None) return out;
    r.group_at = second_at;
    r.group = second_group;
    out = read_bit(r, second);
    if (out.fault != StatusFault::None) return out;
    out.status = first ? 1 : 0;
    return out;
}

}  // namespace

Decoded zone_status1(int payload_bytes, std::string_view hex, int zone, int first, int last) {
    // The tamper byte is read and checked, though only the alarm bit makes the status.
    return first_of_two(numbered_bit(payload_bytes, hex, zone, first, last, kZoneCount, 0, "alarm"), 43, "tamper");
}

Decoded zone_status2(int payload_bytes, std::string_view hex, int zone, int first, int last, uint8_t stored) {
    bool bypass = false;
    Decoded out = read_bit(numbered_bit(payload_bytes, hex, zone, first, last, kZoneCount, 86, "bypass"), bypass);
    if (out.fault != StatusFault::None) return out;
    out.status = bypass ? 2 : (stored == 2 ? 11 : 10);
    return out;
}

Decoded partition_status(int payload_bytes, std::string_view hex, int area, int first, int last) {
    // The second byte of the pair is checked under the first one's name.
    return first_of_two(numbered_bit(payload_bytes, hex, area, first, last, kAreaCount, 0, "bypass"), 4, "bypass");
}

Decoded warning_status(int payload_bytes, std::string_view hex, int warning, int first, int last) {
    // The number itself is bound-checked here, not its index; below 1 it has
    // no bit (the bit of warning n is n - 1).
    const int index = warning - 1;
    const size_t byte = index >= 0 ? static_cast<size_t>(index / 8) : 0;
    bool set = false;
    BitRead r{payload_bytes, hex, warning, {first, last}, kWarningCount, byte, 0, index & 7, "warning"};
    if (warning < 1 && r.plant.has(warning)) {
        Decoded out;
        out.fault = hex.empty() ? StatusFault::Empty : StatusFault::PanelBound;
        out.index = warning;
        return out;
    }
    Decoded out = read_bit(r, set);
    if (out.fault != StatusFault::None) return out;
    out.status = set ? 1 : 0;
    return out;
}

}  // namespace bentel
