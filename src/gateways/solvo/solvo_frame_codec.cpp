// The decoder of one Solvo bus frame (see solvo_frame_codec.h).
#include "solvo_frame_codec.h"

#include "knx_telegrams.h"

int solvodatagramstaticinit(t_solvodatagram* datagram) {
    return knx_datagram_init(datagram);
}

int solvodatagramstaticfree(t_solvodatagram* datagram) {
    return knx_datagram_free(datagram);
}

namespace {

constexpr uint8_t kAcknowledge = 0xCC;
constexpr uint8_t kPollData = 0xF0;
constexpr size_t kDataAt = 8;

}  // namespace

SolvoFrameRead solvo_read_frame(std::span<const uint8_t> frame, t_solvodatagram& record) {
    if (frame.size() == 1 && frame[0] == kAcknowledge) return {SolvoFrameVerdict::Acknowledge, 0, {}};
    if (!frame.empty() && frame[0] == kPollData) return {SolvoFrameVerdict::PollData, 0, {}};
    solvodatagramstaticinit(&record);
    if (frame.size() < kDataAt) return {SolvoFrameVerdict::Truncated, 0, {}};
    const size_t length_field = frame[5] & 0x0F;
    const size_t data_bytes = length_field > 1 ? length_field - 1 : 0;
    if (frame.size() < kDataAt + data_bytes) return {SolvoFrameVerdict::Truncated, 0, {}};

    const bool group = (frame[5] & 0x80) != 0;
    const int code = (frame[6] & 0x03) * 256 + frame[7];
    const int key = group ? code / 64 : code;
    const SolvoApciClass* found = nullptr;
    for (const SolvoApciClass& c : kSolvoApciClasses)
        if (c.group == group && c.code == key) found = &c;
    if (found == nullptr)
        return {group ? SolvoFrameVerdict::MulticastUnsupported : SolvoFrameVerdict::Unsupported, key, {}};
    record.DatagramType = found->type;
    if (!found->accepted) return {SolvoFrameVerdict::Service, key, found->service};

    record.FromPhisycalAddress = frame[1] * 256 + frame[2];
    (group ? record.ToGroupAddress : record.ToPhisycalAddress) = frame[3] * 256 + frame[4];
    if (length_field > 1) {
        record.RawPayload.assign(frame.begin() + kDataAt, frame.begin() + static_cast<std::ptrdiff_t>(kDataAt + data_bytes));
        record.RawPayloadBitLength = static_cast<int32_t>(8 * data_bytes);
    } else {
        record.RawPayload = {static_cast<uint8_t>(frame[7] & 0x3F)};
        record.RawPayloadBitLength = 6;
    }
    record.RawPayloadLength = static_cast<int32_t>(record.RawPayload.size());
    return {SolvoFrameVerdict::Accepted, key, found->service};
}
