// The SAI gateway's telegram codec (see sai_codec.h).
#include "sai_codec.h"

#include <algorithm>
#include <cerrno>

#include "hex_text.h"
#include "knx_telegrams.h"
#include "solvo_codec.h"

int saidatagramstaticinit(t_saidatagram* datagram) {
    return knx_datagram_init(datagram);
}

int saidatagramstaticfree(t_saidatagram* datagram) {
    return knx_datagram_free(datagram);
}

std::string_view sai_frame_word(int32_t type) {
    for (const SaiApciClass& c : kSaiApciClasses)
        if (c.type == type && !c.word.empty()) return c.word;
    return {};
}

namespace {

constexpr int kClassesBelow = 0x384;

const SaiApciClass* find_class(int apci) {
    // Whole codes first: the function-property codes sit among the classes.
    for (const SaiApciClass& c : kSaiApciClasses)
        if (c.match == SaiApciClass::Match::Code && c.code == apci) return &c;
    if (apci >= kClassesBelow) return nullptr;
    const int klass = (apci & 0x3C0) >> 6;
    for (const SaiApciClass& c : kSaiApciClasses)
        if (c.match == SaiApciClass::Match::Class && c.code == klass) return &c;
    return nullptr;
}

}  // namespace

KnxFrameRead sai_read_frame(std::span<const uint8_t> frame, t_saidatagram& record) {
    const Tp1Header h = decode_tp1_header(frame);
    const KnxFrameRead fault = tp1_fault_verdict(h);
    if (fault.verdict == KnxFrameVerdict::PollData) return fault;
    saidatagramstaticinit(&record);
    if (frame.size() > kSaiMaxFrameBytes)
        return {KnxFrameVerdict::Oversized, static_cast<int>(kSaiMaxFrameBytes), {}};
    if (fault.verdict != KnxFrameVerdict::Accepted) return fault;

    const int apci = h.service;
    const SaiApciClass* found = find_class(apci);
    if (found == nullptr) {
        if (apci < kClassesBelow) return {KnxFrameVerdict::MulticastUnsupported, (apci & 0x3C0) >> 6, {}};
        return {KnxFrameVerdict::Unsupported, apci, {}};
    }
    record.DatagramType = found->type;
    if (!found->accepted) return {KnxFrameVerdict::Service, apci, found->service};

    knx_datagram_fill(h, record);
    return {KnxFrameVerdict::Accepted, apci, found->service};
}

// ---- Datapoint types ---------------------------------------------------------------------

namespace {

struct SaiLength {
    uint16_t first;
    uint16_t last;
    uint8_t bits;
    uint8_t bytes;
};

// clang-format off
constexpr SaiLength kSaiLengths[] = {
    {1154, 1154, 32, 4},   // CodiceTastierino
    {1155, 1155, 51, 8},   // RFDevicesManage
    {1156, 1156, 0, 10},   // EnOceanDevicesManage
    {1157, 1157, 0, 4},    // RadioDevicesManage
    {1158, 1158, 40, 5},   // CAKeysManageBadge
    {1159, 1159, 48, 6},   // CAKeysManageTransponder
    {1160, 1160, 48, 6},   // SAIKeysManage
    {1189, 1189, 8, 1},    // DPTQuessaScene
    {1266, 1266, 16, 2},   // DPTSAIStatusResponse
    {1267, 1267, 56, 7},   // DPTSAIEnable
    {1268, 1272, 64, 8},   // DPTEventSAIEnabledDisabled .. DPTEventSAIFaultAlarm
    {1273, 1273, 1, 1},    // DPTEventsSAICountRequest
    {1274, 1274, 40, 5},   // DPTEventsSAICountResponse
    {1275, 1275, 16, 2},   // DPTEventsListSAIRequest
    {1276, 1276, 80, 9},   // DPTEventsListSAIResponse
    {1277, 1277, 1, 1},    // DPTEventsLoadControlCountRequest
    {1278, 1278, 8, 1},    // DPTEventsLoadControlCountResponse
    {1279, 1279, 8, 1},    // DPTEventsListLoadControlRequest
    {1280, 1280, 56, 7},   // DPTEventsListLoadControlResponse
    {1281, 1281, 1, 1},    // DPTVideoEntryPhoneCommand
    {1284, 1284, 1, 1},    // DPTSAIAlarmReset
};

// The system and device states, the activation, the system sound and the SAI types.
constexpr SolvoCodeRange kSaiDecodable[] = {
    {1179, 1183}, {1188, 1188}, {1197, 1197}, {1266, 1281}, {1284, 1284},
};
// clang-format on

const SaiLength* length_of(int dpt) {
    for (const SaiLength& l : kSaiLengths)
        if (dpt >= l.first && dpt <= l.last) return &l;
    return nullptr;
}

uint64_t low_mask(int bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

}  // namespace

int sai_get_datalengthfromdatapointtype(int dpt) {
    const SaiLength* l = length_of(dpt);
    return l != nullptr ? l->bits : 0;
}

int sai_get_bytedatalengthfromdatapointtype(int dpt) {
    const SaiLength* l = length_of(dpt);
    return l != nullptr ? l->bytes : 0;
}

bool sai_decodable_type(int dpt) { return solvo_in_ranges(kSaiDecodable, dpt); }

SaiFieldWalk sai_walk_fields(std::string_view payload, std::span<const t_saidptfield> fields) {
    SaiFieldWalk walk;
    std::vector<uint8_t> bytes;
    size_t field = 0;
    // A byte is read only when the payload holds both of its digits: the
    // walk stops at the payload's end, never in the byte after it.
    for (size_t k = 0; field < fields.size() && 2 * k + 1 < payload.size(); ++k) {
        const int high = hextext::digit(payload[2 * k]);
        const int low = hextext::digit(payload[2 * k + 1]);
        if (high < 0 || low < 0) {
            walk.values.clear();
            walk.failure = EINVAL;
            return walk;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
        while (field < fields.size()) {
            const t_saidptfield& f = fields[field];
            // A field of no place in the payload ends the walk.
            if (f.Offset < 0 || f.BitLength < 0) return walk;
            if (int64_t{f.Offset} + f.BitLength - 1 >= 8 * int64_t(k + 1)) break;
            const int s = f.Offset % 8;
            uint64_t value = 0;
            if (f.BitLength <= 8) {
                const int top = std::min(s + f.BitLength - 1, 7);
                value = (bytes[k] >> s) & low_mask(top - s + 1);
            } else {
                // The first byte's bits from s upward lead, whole bytes
                // follow, big-endian.
                const int64_t n = (f.BitLength + 7) / 8;
                const int64_t first = int64_t(k) - (n - 1);
                if (first < 0) return walk;
                size_t at = static_cast<size_t>(first);
                value = bytes[at] >> s;
                for (int64_t remaining = f.BitLength - (8 - s); remaining > 0; remaining -= 8) {
                    if (++at >= bytes.size()) return walk;
                    value = (value << 8) | bytes[at];
                }
            }
            walk.values.push_back(static_cast<int32_t>(static_cast<uint32_t>(value)));
            ++field;
        }
    }
    return walk;
}

std::vector<uint8_t> sai_encode_fields(int dpt, std::span<const t_saidptfield> fields) {
    SolvoPlacement placement;
    placement.bytes.assign(static_cast<size_t>(sai_get_bytedatalengthfromdatapointtype(dpt)), 0);
    for (const t_saidptfield& f : fields) {
        placement.open(f.Offset);
        placement.place(f.CurrentValue, f.BitLength, f.Offset);
        // A short field that runs over its byte moves on to the next byte as
        // a long one would.
        if (f.BitLength > 0 && f.BitLength <= 8 && f.Offset >= 0 && f.Offset % 8 + f.BitLength > 8 &&
            placement.byte < placement.bytes.size())
            ++placement.byte;
    }
    return placement.bytes;
}

bool sai_compare_compatible_datalengths(uint8_t a, uint8_t b) {
    if (a == 6) return b <= 6;
    if (a == 8) return b == 8;
    return (a + 7) / 8 == (b + 7) / 8;
}
