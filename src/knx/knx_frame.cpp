// The TP1 frame header (see knx_frame.h).
#include "knx_frame.h"

#include <cstdio>

Tp1Header decode_tp1_header(std::span<const uint8_t> frame) {
    Tp1Header h;
    if (!frame.empty() && frame[0] == 0xF0) {
        h.fault = Tp1Fault::Poll;
        return h;
    }
    // The length field counts the data bytes plus the service code's low byte.
    const size_t length_field = frame.size() > 5 ? (frame[5] & 0x0F) : 0;
    const size_t data_bytes = length_field > 1 ? length_field - 1 : 0;
    h.needed = kTp1FixedBytes + data_bytes;
    if (frame.size() < h.needed) {
        h.fault = Tp1Fault::Short;
        return h;
    }
    h.repeat_bit = (frame[0] >> 5) & 0x01;
    h.priority = (frame[0] >> 2) & 0x03;
    h.routing_count = (frame[5] >> 4) & 0x07;
    h.group = (frame[5] & 0x80) != 0;
    h.source = static_cast<uint16_t>(frame[1] << 8 | frame[2]);
    h.destination = static_cast<uint16_t>(frame[3] << 8 | frame[4]);
    h.transport = static_cast<uint8_t>(frame[6] >> 2);
    h.service = static_cast<uint16_t>((frame[6] & 0x03) << 8 | frame[7]);
    h.short_form = length_field <= 1;
    h.short_value = static_cast<uint8_t>(frame[7] & 0x3F);
    if (!h.short_form) h.data = frame.subspan(kTp1FixedBytes, data_bytes);
    if (h.transport == 0x20) h.fault = Tp1Fault::Connection;
    return h;
}

bool is_tp1_acknowledge(std::span<const uint8_t> frame) { return frame.size() == 1 && frame[0] == 0xCC; }

KnxFrameRead tp1_fault_verdict(const Tp1Header& header) {
    switch (header.fault) {
        case Tp1Fault::None: break;
        case Tp1Fault::Poll: return {KnxFrameVerdict::PollData, 0, {}};
        case Tp1Fault::Short: return {KnxFrameVerdict::Truncated, static_cast<int>(header.needed), {}};
        case Tp1Fault::Connection: return {KnxFrameVerdict::TransportControl, header.transport, {}};
    }
    return {};
}

std::string knx_frame_verdict_text(const KnxFrameLog& family, const KnxFrameRead& read, size_t frame_size) {
    char text[160];
    switch (read.verdict) {
        case KnxFrameVerdict::Accepted: return {};
        case KnxFrameVerdict::Acknowledge: return "incoming frame of type LL_ACK, skip";
        case KnxFrameVerdict::PollData: return "incoming frame of type L_Poll_Data, skip";
        case KnxFrameVerdict::Truncated:
            if (family.truncated == KnxTruncatedWording::NeededBytes)
                std::snprintf(text, sizeof text,
                              "incoming frame of %zu bytes is shorter than the %d bytes it needs, skip", frame_size,
                              read.code);
            else
                std::snprintf(text, sizeof text, "incoming frame of %zu bytes shorter than its length field, skip",
                              frame_size);
            return text;
        case KnxFrameVerdict::Oversized:
            std::snprintf(text, sizeof text, "incoming frame of %zu bytes longer than %d, skip", frame_size, read.code);
            return text;
        case KnxFrameVerdict::TransportControl:
            std::snprintf(text, sizeof text,
                          "incoming frame is a T_Connect or a T_Disconnect frame [ transport control field '%d'], skip",
                          read.code);
            return text;
        case KnxFrameVerdict::Service:
            return "incoming frame of type APCI_" + std::string(read.service) + ", skip";
        case KnxFrameVerdict::MulticastUnsupported:
            return "incoming frame " + std::string(family.class_word) + " type " + std::to_string(read.code) +
                   " unsupported, skip";
        case KnxFrameVerdict::Unsupported:
            std::snprintf(text, sizeof text, "incoming frame type %d unsupported, skip", read.code);
            return text;
    }
    return {};
}
