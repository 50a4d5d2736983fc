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

}  // namespace

SolvoFrameRead solvo_read_frame(std::span<const uint8_t> frame, t_solvodatagram& record) {
    if (frame.size() == 1 && frame[0] == kAcknowledge) return {SolvoFrameVerdict::Acknowledge, 0, {}};
    const Tp1Header h = decode_tp1_header(frame);
    if (h.fault == Tp1Fault::Poll) return {SolvoFrameVerdict::PollData, 0, {}};
    solvodatagramstaticinit(&record);
    if (h.fault == Tp1Fault::Short) return {SolvoFrameVerdict::Truncated, 0, {}};

    // A connection frame is classed by its code like any other: the bus
    // line passes on only the services of its table.
    const int key = h.group ? h.service / 64 : h.service;
    const SolvoApciClass* found = nullptr;
    for (const SolvoApciClass& c : kSolvoApciClasses)
        if (c.group == h.group && c.code == key) found = &c;
    if (found == nullptr)
        return {h.group ? SolvoFrameVerdict::MulticastUnsupported : SolvoFrameVerdict::Unsupported, key, {}};
    record.DatagramType = found->type;
    if (!found->accepted) return {SolvoFrameVerdict::Service, key, found->service};

    knx_datagram_fill(h, record);
    return {SolvoFrameVerdict::Accepted, key, found->service};
}
