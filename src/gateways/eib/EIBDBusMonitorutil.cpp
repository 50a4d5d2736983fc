// The bus monitor's frame codec (see EIBDBusMonitorutil.h).
#include "EIBDBusMonitorutil.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "EIButil.h"
#include "knx_frame.h"
#include "logging.h"

namespace {

std::string hex16(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

const BusMonitorFrameType* find_frame_type(bool group, int service) {
    const auto row = std::find_if(std::begin(kBusMonitorFrameTypes), std::end(kBusMonitorFrameTypes),
                                  [&](const BusMonitorFrameType& r) {
                                      return r.group == group && service >= r.first && service <= r.last;
                                  });
    return row == std::end(kBusMonitorFrameTypes) ? nullptr : &*row;
}

void converter_failed(const char* converter) {
    error("EIBDBusMonitorModules->perform_module_eibdbusmonitorlistener_eibd error: %s failed, continuing on the next "
          "incoming datagram",
          converter);
}

}  // namespace

int eibdbusmonitordatagramstaticinit(t_eibdbusmonitordatagram* datagram) {
    if (knx_datagram_init(datagram) != 0) return -1;
    datagram->RawPayloadBitLength = -1;
    datagram->RoutingCount = -1;
    datagram->Priority = -1;
    datagram->RepeatFlag = -1;
    return 0;
}

int eibdbusmonitordatagramstaticfree(t_eibdbusmonitordatagram* datagram) {
    return knx_datagram_free(datagram);
}

const char* eibdbusmonitor_frametypename(int type) {
    for (const auto& row : kBusMonitorFrameTypes)
        if (row.type == type) return row.name.data();
    return nullptr;
}

namespace {

constexpr KnxFrameLog kBusMonitorFrameLog = {
    "EIBDBusMonitorutil->buildeibdbusmonitorstructfromEIBDBusMonitordatagram", KnxLineLevel::Warning,
    KnxTruncatedWording::NeededBytes, "multicast/broadcast"};

KnxFrameRead read_frame(std::span<const uint8_t> frame, t_eibdbusmonitordatagram& out) {
    if (is_tp1_acknowledge(frame)) return {KnxFrameVerdict::Acknowledge, 0, {}};
    const Tp1Header h = decode_tp1_header(frame);
    const KnxFrameRead fault = tp1_fault_verdict(h);
    if (fault.verdict == KnxFrameVerdict::PollData) return fault;
    eibdbusmonitordatagramstaticinit(&out);
    out.RepeatFlag = h.repeat_bit;
    out.Priority = h.priority;
    out.RoutingCount = h.routing_count;
    if (fault.verdict != KnxFrameVerdict::Accepted) return fault;
    const BusMonitorFrameType* row = find_frame_type(h.group, h.service);
    if (row == nullptr) {
        if (h.group) return {KnxFrameVerdict::MulticastUnsupported, h.service >> 6, {}};
        return {KnxFrameVerdict::Unsupported, h.service, {}};
    }
    out.DatagramType = row->type;
    knx_datagram_fill(h, out);
    return {};
}

}  // namespace

int buildeibdbusmonitorstructfromEIBDBusMonitordatagram(std::span<const uint8_t> frame,
                                                        t_eibdbusmonitordatagram* out) {
    if (out == nullptr) return -1;
    return knx_log_frame_verdict(kBusMonitorFrameLog, read_frame(frame, *out), frame.size());
}

std::string eibdbusmonitor_build_message_to_gateway(std::string_view source,
                                                    const std::string* destination_individual,
                                                    std::string_view destination_group, std::string_view frame_type,
                                                    std::string_view data_length, std::string_view payload,
                                                    std::string_view whole_frame, std::string_view repeat,
                                                    std::string_view routing, std::string_view priority) {
    const std::string_view destination =
        destination_individual != nullptr ? std::string_view(*destination_individual) : destination_group;
    std::string line = "RECDGRAM";
    for (const std::string_view field :
         {source, destination, frame_type, data_length, payload, whole_frame, repeat, routing, priority}) {
        line += '|';
        line += field;
    }
    line += '\n';
    return line;
}

std::optional<std::string> eibdbusmonitor_line_from_datagram(const t_eibdbusmonitordatagram& d,
                                                             std::string_view whole_frame) {
    const char* name = eibdbusmonitor_frametypename(d.DatagramType);
    if (name == nullptr || d.FromPhisycalAddress < 0 || (d.ToGroupAddress < 0) == (d.ToPhisycalAddress < 0)) {
        converter_failed("convert_eibphysicaladdresstohexstring");
        return std::nullopt;
    }
    const std::string source = convert_eibphysicaladdresstohexstring(static_cast<uint16_t>(d.FromPhisycalAddress));
    std::optional<std::string> individual;
    std::string group;
    if (d.ToGroupAddress == -1) {
        individual = convert_eibphysicaladdresstohexstring(static_cast<uint16_t>(d.ToPhisycalAddress));
    } else {
        const auto text = convert_eibgroupaddresstohexstring(static_cast<uint32_t>(d.ToGroupAddress), "3-Level");
        if (!text) {
            converter_failed("convert_eibgroupaddresstohexstring");
            return std::nullopt;
        }
        group = *text;
    }
    const std::string length = convert_eibdatalengthtohexstring(d.RawPayloadBitLength);
    if (d.RawPayloadLength < 1 || d.RawPayloadLength > 255 ||
        static_cast<size_t>(d.RawPayloadLength) > d.RawPayload.size()) {
        converter_failed("convert_eibpayloadtohexstring");
        return std::nullopt;
    }
    const auto payload = convert_eibpayloadtohexstring(static_cast<uint8_t>(d.RawPayloadLength), d.RawPayload.data());
    if (!payload) {
        converter_failed("convert_eibpayloadtohexstring");
        return std::nullopt;
    }
    return eibdbusmonitor_build_message_to_gateway(
        source, individual ? &*individual : nullptr, group, name, length, *payload, whole_frame,
        convert_eibrepeatflagtohexstring(d.RepeatFlag), convert_eibroutingcounttohexstring(d.RoutingCount),
        convert_eibprioritytohexstring(d.Priority));
}

// ---- The gateway's side of the line ------------------------------------------------------

std::optional<BusMonitorRequest> eibdbusmonitor_request_from_fields(std::span<const std::string_view> fields,
                                                                    const char* head) {
    if (fields.size() < kBusMonitorLineFieldCount) return std::nullopt;
    const auto field = [&](size_t i) { return std::string(fields[i]); };
    const std::string length = field(4);
    const int bits = convert_hexstringtodatalength(length.c_str());
    if (bits < 0) {
        error("%s error calling convert_hexstringtodatalength, ignoring notify", head);
        return std::nullopt;
    }
    BusMonitorRequest request;
    request[kBmSourcePhysicalAddress] = field(1);
    request[kBmDestination] = field(2);
    request[kBmFrameType] = field(3);
    request[kBmDataLength] = length;
    request[kBmPayloadRaw] = field(5);
    request[kBmEntireDatagramRaw] = field(6);
    request[kBmRepeatFlag] = field(7);
    request[kBmRoutingCount] = field(8);
    request[kBmPriority] = field(9);
    const uint8_t type = get_eistypefromdatalength(bits);
    if (type == kEisUndef) {
        request[kBmEisTypeCoded] = length;
        request[kBmEisTypeRaw] = length;
        request[kBmPayloadCoded] = request[kBmPayloadRaw];
        return request;
    }
    request[kBmEisTypeCoded] = convert_eistypetohexstring(type);
    request[kBmEisTypeRaw] = convert_eistypetoshortstring(type);
    if (auto decoded = decode_payload(type, request[kBmPayloadRaw].c_str())) {
        request[kBmPayloadCoded] = std::move(*decoded);
    } else {
        debug("%s unable to decode payload into string value for incoming datagram '%s', using default raw value...",
              head, request[kBmEntireDatagramRaw].c_str());
        request[kBmPayloadCoded] = request[kBmPayloadRaw];
    }
    return request;
}

// ---- The codec's own renderers -----------------------------------------------------------

std::string convert_eibdbusmonitordatagramtohexstring(std::span<const uint8_t> bytes) {
    return convert_eibdatagramtohexstring(bytes);
}

std::vector<uint8_t> convert_hexstringtoeibdbusmonitordatagram(std::string_view text) {
    return convert_hexstringtoeibdatagram(text);
}

std::optional<std::string> convert_eibdbusmonitorgroupaddresstohexstring(uint16_t address, const char* notation) {
    char text[32];
    const int main = address / 2048;
    const int rest = address % 2048;
    if (notation != nullptr && strcasecmp(notation, "2-Level") == 0) {
        std::snprintf(text, sizeof text, "%2i/%4i", main, rest);
        return text;
    }
    if (notation != nullptr && strcasecmp(notation, "3-Level") == 0) {
        std::snprintf(text, sizeof text, "%2i/%1i/%3i", main, rest / 256, rest % 256);
        return text;
    }
    error("EIBDBusMonitorutil->convert_eibdbusmonitorgroupaddresstohexstring undefined groupaddress level notation, "
          "cannot convert as string");
    return std::nullopt;
}

std::string convert_eibdbusmonitorphysicaladdresstohexstring(uint16_t address) {
    return convert_eibphysicaladdresstohexstring(address);
}

std::string convert_eibdbusmonitorsourceaddresstohexstring(uint16_t address) { return hex16(address); }

std::string convert_eibdbusmonitordestinationaddresstohexstring(uint16_t address) { return hex16(address); }

std::string convert_eibdbusmonitordatalengthtohexstring(unsigned length) {
    char text[16];
    std::snprintf(text, sizeof text, "%4u", length);
    return text;
}

std::optional<std::string> convert_eibdbusmonitorpayloadtohexstring(uint8_t length, const uint8_t* bytes) {
    return convert_eibpayloadtohexstring(length, bytes);
}
