// The decoder of one Solvo bus frame (see solvo_frame_codec.h).
#include "solvo_frame_codec.h"

#include "knx_telegrams.h"

int solvodatagramstaticinit(t_solvodatagram* datagram) {
    return knx_datagram_init(datagram);
}

int solvodatagramstaticfree(t_solvodatagram* datagram) {
    return knx_datagram_free(datagram);
}

KnxFrameRead solvo_read_frame(std::span<const uint8_t> frame, t_solvodatagram& record) {
    if (is_tp1_acknowledge(frame)) return {KnxFrameVerdict::Acknowledge, 0, {}};
    const Tp1Header h = decode_tp1_header(frame);
    const KnxFrameRead fault = tp1_fault_verdict(h);
    if (fault.verdict == KnxFrameVerdict::PollData) return fault;
    solvodatagramstaticinit(&record);
    if (fault.verdict == KnxFrameVerdict::Truncated) return fault;

    // A connection frame is classed by its code like any other: the bus
    // line passes on only the services of its table.
    const int key = h.group ? h.service / 64 : h.service;
    const SolvoApciClass* found = nullptr;
    for (const SolvoApciClass& c : kSolvoApciClasses)
        if (c.group == h.group && c.code == key) found = &c;
    if (found == nullptr)
        return {h.group ? KnxFrameVerdict::MulticastUnsupported : KnxFrameVerdict::Unsupported, key, {}};
    record.DatagramType = found->type;
    if (!found->accepted) return {KnxFrameVerdict::Service, key, found->service};

    knx_datagram_fill(h, record);
    return {KnxFrameVerdict::Accepted, key, found->service};
}
