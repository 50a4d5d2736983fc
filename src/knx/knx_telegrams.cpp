// IP gateway datagrams, raw KNX frames and the telegram records (see EIBtelegrams.h).
#include "knx_telegrams.h"

#include <algorithm>
#include <optional>
#include <string>

#include "EIButil.h"
#include "knx_frame.h"
#include "logging.h"

namespace {

// What a builder needs from the command texts.
struct Command {
    uint16_t group = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;  // the bytes after the APCI byte
    uint8_t short_value = 0;    // the value of a type carried in the APCI byte
};

// Types whose value travels in the APCI byte: no data bytes of their own.
// The structures of type 20 have none in the table either, yet always carry
// their encoded bytes (6 or 1) after the APCI byte.
bool carried_in_apci(uint8_t type) { return type != kEisUndef && get_datalengthfromeistype(type) == 0; }

// The destination and the type of a command; the payload too for a write.
// `head` is the write builder's name: the read builders log its texts.
std::optional<Command> read_command(const char* head, const char* destination, const char* eistype,
                                    const char* payload, bool write) {
    const int32_t group = convert_hexstringtoeibgroupaddress(destination);
    if (group < 0) {
        error("EIButil->%s error converting destination group address into numeric value", head);
        return std::nullopt;
    }
    Command command;
    command.group = static_cast<uint16_t>(group);
    command.type = convert_hexstringtoeistype(eistype);
    if (command.type == kEisNone) {
        error("EIButil->%s error converting eistype into numeric value", head);
        return std::nullopt;
    }
    if (!write) return command;
    const auto encoded = encode_payload(command.type, payload);
    if (!encoded) {
        error("EIButil->%s error encoding payload into numeric value", head);
        return std::nullopt;
    }
    if (carried_in_apci(command.type)) {
        command.short_value = encoded->empty() ? 0 : (*encoded)[0];
    } else if (command.type == kEisUndef) {
        command.data = *encoded;
    } else {
        command.data = *encoded;
        command.data.resize(static_cast<size_t>(get_datalengthfromeistype(command.type)), 0);
    }
    return command;
}

uint8_t rule_byte(const LayoutByte& b, const Command& command, size_t total, SourceAddress source) {
    const auto data_bytes = static_cast<uint8_t>(command.data.size());
    switch (b.rule) {
        case ByteRule::Constant: return b.value;
        case ByteRule::TotalLength: return static_cast<uint8_t>(total);
        case ByteRule::SourceArea: return static_cast<uint8_t>(((source.zone & 0x0F) << 4) + (source.line & 0x0F));
        case ByteRule::SourceDevice: return source.device;
        case ByteRule::GroupHigh: return static_cast<uint8_t>(command.group >> 8);
        case ByteRule::GroupLow: return static_cast<uint8_t>(command.group & 0xFF);
        case ByteRule::WriteLength: return static_cast<uint8_t>(b.value + data_bytes + 1);
        case ByteRule::ReadLength:
            return static_cast<uint8_t>(b.value + std::max(1, get_datalengthfromeistype(command.type)));
        case ByteRule::WriteApci: return static_cast<uint8_t>(0x80 | (command.short_value & 0x3F));
    }
    return 0;
}

int build(const DatagramLayout& layout, bool write, const char* destination, const char* eistype,
          const char* payload, size_t& length, std::span<uint8_t> buffer, SourceAddress source) {
    const std::string head = "build" + std::string(layout.maker) + "eibsetdatagram";
    const auto command = read_command(head.c_str(), destination, eistype, payload, write);
    if (!command) return -1;
    const std::span<const LayoutByte> fixed = write ? layout.write : layout.read;
    const size_t total = fixed.size() + command->data.size();
    if (total > buffer.size()) {
        error("EIButil->%s error: a datagram of %zu bytes does not fit the buffer of %zu bytes", head.c_str(), total,
              buffer.size());
        return -1;
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    for (size_t i = 0; i < fixed.size(); ++i) buffer[i] = rule_byte(fixed[i], *command, total, source);
    std::copy(command->data.begin(), command->data.end(), buffer.begin() + static_cast<ptrdiff_t>(fixed.size()));
    length = total;
    return 0;
}

// Bytes of one received datagram, by the layout's offsets.
struct Received {
    const DatagramLayout& layout;
    std::span<const uint8_t> bytes;
    uint8_t at(size_t offset) const { return bytes[offset]; }
    uint8_t npci() const { return at(layout.npci_at); }
    uint8_t tpci() const { return at(layout.tpci_at); }
    uint8_t apci() const { return at(layout.apci_at); }
};

bool refused_by_transport_or_application(const Received& d) {
    if ((d.tpci() & 0xFC) != 0) {
        warning("Not a Halvora-managed EIBus datagram because Transport_Control_Field is different from 0 = PDU not "
                "[ T_BROADCAST, T_GROUPDATA ], maybe a programming or a EIBNet datagram...");
        return true;
    }
    const uint8_t application = d.apci() & 0xC0;
    if (application == 0x00) {
        warning("Not a Halvora-managed EIBus datagram because Application_Field is 0 = PDU [ T_READ_VALUE_REQ ], a "
                "sync device status read datagram");
        return true;
    }
    if (application == 0xC0) {
        warning("Not a Halvora-managed EIBus datagram because Application_Field is 3 = PDU [ T_SETPHYSADDR_REQ ] only "
                "for broadcast communication unsupported mode");
        return true;
    }
    return false;
}

// The accepted telegram into the record. The length field counts the data
// bytes plus the APCI byte, so 0 names no telegram at all; a datagram whose
// own length byte says "no data bytes" must carry a value in its APCI byte
// (length field 1), and one that says "data bytes" must carry them.
int accept(const Received& d, const char* head, t_eibgroup* group) {
    const size_t fixed = d.layout.write.size();
    const uint8_t field = d.npci() & 0x0F;
    const bool short_form = d.at(d.layout.length_at) <= fixed;
    if (field == 0 || short_form != (field == 1)) {
        warning("EIButil->%s datagram length %u does not match its data length field %u, skip", head,
                static_cast<unsigned>(d.at(d.layout.length_at)), static_cast<unsigned>(field));
        return -1;
    }
    const size_t data_bytes = field - 1u;
    if (d.bytes.size() < fixed + data_bytes) {
        warning("EIButil->%s datagram of %zu bytes is shorter than the %zu data bytes it announces, skip", head,
                d.bytes.size(), data_bytes);
        return -1;
    }
    eibgroupstaticinit(group);
    group->GroupAddress = static_cast<uint16_t>(d.at(d.layout.group_at) << 8 | d.at(d.layout.group_at + 1));
    group->Data.datalen = static_cast<uint8_t>(data_bytes);
    if (short_form)
        group->Data.dataBuf.assign(1, static_cast<uint8_t>(d.apci() & 0x0F));
    else
        group->Data.dataBuf.assign(d.bytes.begin() + static_cast<ptrdiff_t>(fixed),
                                   d.bytes.begin() + static_cast<ptrdiff_t>(fixed + data_bytes));
    return 0;
}

bool too_short(const DatagramLayout& layout, std::span<const uint8_t> datagram, const char* head) {
    if (datagram.size() >= layout.write.size()) return false;
    warning("EIButil->%s datagram of %zu bytes is shorter than a group telegram of %zu bytes, skip", head,
            datagram.size(), layout.write.size());
    return true;
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------

int eibgroupstaticinit(t_eibgroup* group) {
    if (group == nullptr) return -1;
    group->Cid = 0;
    group->GroupAddress = 0;
    group->Data.eisType = 0;
    group->Data.datalen = 0;
    group->Data.dataBuf.clear();
    return 0;
}

int eibgroupstaticfree(t_eibgroup* group) {
    if (group == nullptr) return -1;
    group->Data.dataBuf = {};
    return 0;
}

int eibdatagramstaticinit(t_eibdatagram* datagram) {
    return knx_datagram_init(datagram);
}

int eibdatagramstaticfree(t_eibdatagram* datagram) {
    return knx_datagram_free(datagram);
}

// ---- Builders -------------------------------------------------------------------------------

int buildABBeibsetdatagram(const char* destination, const char* eistype, const char* payload, size_t& length,
                           std::span<uint8_t> buffer, SourceAddress source) {
    return build(kAbbLayout, true, destination, eistype, payload, length, buffer, source);
}
int buildSIEMENSeibsetdatagram(const char* destination, const char* eistype, const char* payload, size_t& length,
                               std::span<uint8_t> buffer, SourceAddress source) {
    return build(kSiemensLayout, true, destination, eistype, payload, length, buffer, source);
}
int buildABBeibgetdatagram(const char* destination, const char* eistype, size_t& length, std::span<uint8_t> buffer,
                           SourceAddress source) {
    return build(kAbbLayout, false, destination, eistype, nullptr, length, buffer, source);
}
int buildSIEMENSeibgetdatagram(const char* destination, const char* eistype, size_t& length,
                               std::span<uint8_t> buffer, SourceAddress source) {
    return build(kSiemensLayout, false, destination, eistype, nullptr, length, buffer, source);
}

// ---- Parsers --------------------------------------------------------------------------------

int buildeibgroupfromABBeibdatagram(std::span<const uint8_t> datagram, t_eibgroup* group) {
    constexpr const char* head = "buildeibgroupfromABBeibdatagram";
    if (group == nullptr || too_short(kAbbLayout, datagram, head)) return -1;
    const Received d{kAbbLayout, datagram};
    if (d.at(5) & 0x80) {
        error("EIButil->buildeibgroupfromABBeibdatagram error not an EIBus datagram because EIB_Control_Field "
              "contains the bit Standard-EIB-Flag set to 1");
        return -1;
    }
    const uint8_t ctrl = d.at(7);
    // Only a note: the telegram is still taken.
    if ((ctrl & 0x80) == 0)
        warning("Not a Halvora-managed EIBus datagram because Length_Type is not set to BYTE format");
    if (ctrl == 0xF0) {
        warning("Not a Halvora-managed EIBus datagram because is an L_PollData datagram");
        return -1;
    }
    if ((ctrl & 0x20) == 0) {
        warning("Not a Halvora-managed EIBus datagram because Repeat_Flag bit is set to 0");
        return -1;
    }
    if ((ctrl & 0x0C) == 0x00 || (ctrl & 0x0C) == 0x08) {
        warning("Not a Halvora-managed EIBus datagram because Control bits are set to 'Alarm (2)' or 'System (0)' "
                "priority (%u)",
                static_cast<unsigned>(ctrl & 0x0C));
        return -1;
    }
    if ((d.npci() & 0x80) == 0) {
        warning("Not a Halvora-managed EIBus datagram because Destination_Address_Flag bit is set to 0 (Physical "
                "address)");
        return -1;
    }
    if ((d.npci() & 0x70) == 0x70) {
        warning("Not an EIBus correct datagram because Routing_Count bits are set to 7 while this value mut be in "
                "range [ 0, 6 ]");
        return -1;
    }
    if (refused_by_transport_or_application(d)) return -1;
    return accept(d, head, group);
}

int buildeibgroupfromSIEMENSeibdatagram(std::span<const uint8_t> datagram, t_eibgroup* group) {
    constexpr const char* head = "buildeibgroupfromSIEMENSeibdatagram";
    if (group == nullptr || too_short(kSiemensLayout, datagram, head)) return -1;
    const Received d{kSiemensLayout, datagram};
    if (d.at(7) & 0x80) {
        error("EIButil->buildeibgroupfromSIEMENSeibdatagram error not an EIBus datagram because EIB_Control_Field "
              "contains the bit Standard-EIB-Flag set to 1");
        return -1;
    }
    if ((d.at(9) & 0x80) == 0) {
        warning("Not a Halvora-managed EIBus datagram because Length_Type is not set to BYTE format");
        return -1;
    }
    if (d.npci() == 0) {
        warning("Not a Halvora-managed EIBus datagram because Destination_Address_Flag bit is set to 0 (Physical "
                "address)");
        return -1;
    }
    if ((d.npci() & 0x70) == 0x70) {
        warning("Not an EIBus datagram because Routing_Count bits are set to 7 while this value mut be in range [ 0, "
                "6 ]");
        return -1;
    }
    if (refused_by_transport_or_application(d)) return -1;
    return accept(d, head, group);
}

// ---- Raw frames ---------------------------------------------------------------------------------

namespace {

// Group services by the APCI's four high bits.
constexpr struct {
    int kind;
    int type;
} kGroupServices[] = {
    {0, kDatagramGroupValue},  {1, kDatagramGroupValue},         {2, kDatagramGroupValue},
    {3, kDatagramAddressWrite}, {4, kDatagramAddressRead},        {5, kDatagramAddressResponse},
    {12, kDatagramDescriptorRead}, {13, kDatagramDescriptorResponse}, {14, kDatagramRestart},
};

// Services to one device, by APCI range.
constexpr struct {
    int first, last, type;
} kIndividualServices[] = {
    {0x2C7, 0x2C9, kDatagramFunctionProperty},
    {0x3D5, 0x3D7, kDatagramProperty},
};

}  // namespace

void knx_datagram_fill(const Tp1Header& header, t_eibdatagram& record) {
    record.FromPhisycalAddress = header.source;
    (header.group ? record.ToGroupAddress : record.ToPhisycalAddress) = header.destination;
    if (header.short_form)
        record.RawPayload.assign(1, header.short_value);
    else
        record.RawPayload.assign(header.data.begin(), header.data.end());
    record.RawPayloadLength = static_cast<int>(record.RawPayload.size());
    record.RawPayloadBitLength = header.short_form ? 6 : static_cast<int>(header.data.size()) * 8;
}

int knx_log_frame_verdict(const KnxFrameLog& family, const KnxFrameRead& read, size_t frame_size) {
    switch (read.verdict) {
        case KnxFrameVerdict::Accepted: return 0;
        case KnxFrameVerdict::Acknowledge:
            if (verbose_debug_enabled())
                verbose_debug("%s %s", family.head, knx_frame_verdict_text(family, read, frame_size).c_str());
            return -1;
        case KnxFrameVerdict::PollData:
            if (family.poll_level == KnxLineLevel::Error) {
                error("%s %s", family.head, knx_frame_verdict_text(family, read, frame_size).c_str());
                return -1;
            }
            break;
        default: break;
    }
    warning("%s %s", family.head, knx_frame_verdict_text(family, read, frame_size).c_str());
    return -1;
}

namespace {

constexpr KnxFrameLog kEibFrameLog = {"EIButil->buildeibstructfromEIBdatagram", KnxLineLevel::Warning,
                                      KnxTruncatedWording::NeededBytes, "multicast"};

KnxFrameRead read_eib_frame(std::span<const uint8_t> frame, t_eibdatagram& out) {
    const Tp1Header h = decode_tp1_header(frame);
    const KnxFrameRead fault = tp1_fault_verdict(h);
    if (fault.verdict == KnxFrameVerdict::PollData) return fault;
    eibdatagramstaticinit(&out);
    if (fault.verdict != KnxFrameVerdict::Accepted) return fault;
    if (h.group) {
        const int kind = h.service >> 6;
        const auto row = std::find_if(std::begin(kGroupServices), std::end(kGroupServices),
                                      [kind](const auto& r) { return r.kind == kind; });
        if (row == std::end(kGroupServices)) return {KnxFrameVerdict::MulticastUnsupported, kind, {}};
        out.DatagramType = row->type;
    } else {
        const int service = h.service;
        const auto row = std::find_if(std::begin(kIndividualServices), std::end(kIndividualServices),
                                      [service](const auto& r) { return service >= r.first && service <= r.last; });
        if (row == std::end(kIndividualServices)) return {KnxFrameVerdict::Unsupported, service, {}};
        out.DatagramType = row->type;
    }
    knx_datagram_fill(h, out);
    return {};
}

}  // namespace

int buildeibstructfromEIBdatagram(std::span<const uint8_t> frame, t_eibdatagram* out) {
    if (out == nullptr) return -1;
    return knx_log_frame_verdict(kEibFrameLog, read_eib_frame(frame, *out), frame.size());
}

int buildeibgroupfromTPUARTeibdatagram(uint32_t cid, uint16_t group_address, uint32_t time, uint16_t modifier,
                                       std::span<const uint8_t> data, uint32_t packed, t_eibgroup* group) {
    if (group == nullptr) return -1;
    const auto datalen = static_cast<uint8_t>((packed >> 8) & 0xFF);
    if (data.size() < datalen) {
        warning("EIButil->buildeibgroupfromTPUARTeibdatagram %zu data bytes given for a data length of %u, skip",
                data.size(), static_cast<unsigned>(datalen));
        return -1;
    }
    group->Cid = cid;
    group->GroupAddress = group_address;
    group->Data.dtime = time;
    group->Data.modifier = modifier;
    group->Data.eisType = static_cast<uint8_t>(packed & 0xFF);
    group->Data.datalen = datalen;
    group->Data.quality = static_cast<uint8_t>((packed >> 16) & 0xFF);
    group->Data.dataBuf.assign(data.begin(), data.begin() + datalen);
    return 0;
}
