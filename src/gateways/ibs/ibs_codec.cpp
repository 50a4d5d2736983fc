// The IBS codec (see ibs_codec.h).
#include "ibs_codec.h"

#include <algorithm>
#include <cstdio>

#include "hex_text.h"
#include "whole_number.h"

namespace ibs {

namespace {

void note(Notes* notes, Level level, std::string text) {
    if (notes != nullptr) notes->push_back({level, std::move(text)});
}

template <class... Args>
std::string format(const char* pattern, Args... args) {
    char line[512];
    snprintf(line, sizeof line, pattern, args...);
    return line;
}

std::string text_of(std::string_view v) { return std::string(v); }

std::optional<int32_t> decimal(std::string_view text, NumberRule rule) {
    const NumberRead read = whole_number(text, rule);
    if (!read) return std::nullopt;
    return static_cast<int32_t>(read.value);
}

// A product in double precision, narrowed to single precision and truncated toward zero.
int32_t scaled(int32_t value, double factor) {
    return static_cast<int32_t>(static_cast<float>(static_cast<double>(value) * factor));
}

int32_t bit(uint8_t byte, int32_t index) { return (byte >> index) & 1; }

}  // namespace

const DataTypeRow* data_type_row(int32_t number) {
    for (const DataTypeRow& row : kDataTypes)
        if (row.number == number) return &row;
    return nullptr;
}

bool known_record_type(int32_t record_type) {
    return std::find(std::begin(kRecordTypes), std::end(kRecordTypes), record_type) != std::end(kRecordTypes);
}

// ---- Conversions ------------------------------------------------------------------------------

std::optional<Address> convert_hexstringtoibsaddress(std::string_view text, Notes* notes) {
    if (text.empty()) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsaddress error: address parameter is null or empty");
        return std::nullopt;
    }
    // The parts between points, empty ones skipped (as strtok takes them).
    std::vector<std::string_view> parts;
    for (size_t at = 0; at <= text.size();) {
        const size_t dot = std::min(text.find('.', at), text.size());
        if (dot > at) parts.push_back(text.substr(at, dot - at));
        at = dot + 1;
    }
    if (parts.empty()) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsaddress error: address is invalid 1");
        return std::nullopt;
    }
    if (parts.size() == 1) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsaddress error: address is invalid 2");
        return std::nullopt;
    }
    if (parts.size() > 2) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsaddress error: address is invalid 3");
        return std::nullopt;
    }
    const auto branch = decimal(parts[0], NumberRule::Strtol32NotEmpty);
    const auto node = decimal(parts[1], NumberRule::Strtol32NotEmpty);
    if (!branch || !node) return std::nullopt;
    if (*branch < 0 || *branch > 15 || *node < 0 || *node > 255) {
        note(notes, Level::Error,
             "IBSutil->convert_hexstringtoibsaddress error: in X.Y format, addresses must live between 0/0 and 15/255");
        return std::nullopt;
    }
    return Address{*branch, *node};
}

std::optional<std::string> convert_ibsaddresstohexstring(int32_t branch, int32_t node, Notes* notes) {
    if (branch >= 16) {
        note(notes, Level::Error,
             format("IBSutil->convert_ibsaddresstohexstring overflow error on first '%d', cannot convert numeric "
                    "groupaddress as string",
                    branch));
        return std::nullopt;
    }
    if (node >= 256) {
        note(notes, Level::Error,
             format("IBSutil->convert_ibsaddresstohexstring overflow error on second '%d', cannot convert numeric "
                    "groupaddress as string",
                    node));
        return std::nullopt;
    }
    return format("%d.%d", branch, node);
}

int32_t convert_hexstringtoibsdatalength(std::string_view text, Notes* notes) {
    const auto length = decimal(text, NumberRule::Strtol32NotEmpty);
    if (!length) {
        note(notes, Level::Error,
             format("IBSutil->convert_hexstringtoibsdatalength: error converting datalength %s into numeric value",
                    text_of(text).c_str()));
        return -1;
    }
    return *length;
}

int32_t convert_hexstringtoibschannelnumber(std::string_view text, Notes* notes) {
    if (text.empty()) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibschannelnumber error: channel is null or empty");
        return -1;
    }
    const auto channel = decimal(text, NumberRule::Strtol32NotEmpty);
    if (!channel) {
        note(notes, Level::Error,
             format("IBSutil->convert_hexstringtoibschannelnumber error converting '%s' into numeric value",
                    text_of(text).c_str()));
        return -1;
    }
    return *channel;
}

int32_t convert_hexstringtoibsdatarecordtype(std::string_view text, Notes* notes) {
    if (text.empty()) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsdatarecordtype error: datarecordtype is null or empty");
        return -1;
    }
    for (const int32_t known : kRecordTypes)
        if (text == std::to_string(known)) return known;
    note(notes, Level::Error,
         format("IBSutil->convert_hexstringtoibsdatarecordtype error: RecordType '%s' unsupported into IBS! can "
                "protocol",
                text_of(text).c_str()));
    return -1;
}

int32_t convert_hexstringtoibsdatatype(std::string_view text, Notes* notes) {
    if (text.empty()) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsdatatype error: datatype is null or empty");
        return -1;
    }
    for (const DataTypeRow& row : kDataTypes)
        if (text == row.text || text == std::to_string(row.number)) return row.number;
    note(notes, Level::Error,
         format("IBSutil->convert_hexstringtoibsdatatype error: datatype '%s' is unsupported", text_of(text).c_str()));
    return -1;
}

int32_t convert_hexstringtoibsdevicetype(std::string_view text, Notes* notes) {
    static constexpr struct {
        std::string_view name;
        DeviceType type;
    } kDevices[] = {{"PC", PC}, {"PDS1", PDS1}, {"PDS2", PDS2}, {"PDS4", PDS4}, {"PDS6", PDS6}};
    if (text.empty()) {
        note(notes, Level::Error, "IBSutil->convert_hexstringtoibsdevicetype error: devicetype is null or empty");
        return -1;
    }
    for (const auto& device : kDevices)
        if (text == device.name || text == std::to_string(device.type)) return device.type;
    note(notes, Level::Error,
         format("IBSutil->convert_hexstringtoibsdevicetype error: devicetype '%s' is unsupported",
                text_of(text).c_str()));
    return -1;
}

std::optional<Payload> convert_hexstringtoibspayload(std::string_view text, Notes* notes) {
    Payload bytes{};
    if (text.size() > 2 * kPayloadBytes) return std::nullopt;
    for (size_t at = 0, i = 0; at < text.size(); at += 2, ++i) {
        const std::string_view part = text.substr(at, 2);
        const bool hex = std::all_of(part.begin(), part.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
        if (!hex) {
            note(notes, Level::Error,
                 format("IBSutil->convert_hexstringtoibspayload error: cannot convert payload part %s into numeric "
                        "rapresentation",
                        text_of(part).c_str()));
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(std::stoul(std::string(part), nullptr, 16));
    }
    return bytes;
}

std::string convert_ibsdatagramtohexstring(std::span<const uint8_t> bytes) {
    return hextext::text(bytes);
}

std::string convert_ibspayloadtohexstring(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return convert_ibsdatagramtohexstring(std::array<uint8_t, 1>{});
    return convert_ibsdatagramtohexstring(bytes.first(bytes.size() % 256 == 0 ? 1 : bytes.size() % 256));
}

std::string convert_ibsdatalengthtohexstring(int32_t length) { return std::to_string(length); }
std::string convert_ibsdatarecordtypetohexstring(int32_t record_type) { return std::to_string(record_type); }

std::optional<std::string> convert_ibsdatatypetohexstring(int32_t datatype) {
    if (datatype < 0 || datatype > 2) return std::nullopt;
    return std::to_string(datatype);
}

bool check_datatypeasbooleanibs(std::string_view datatype, Notes* notes) {
    const int32_t type = convert_hexstringtoibsdatatype(datatype, notes);
    if (type < 0) {
        note(notes, Level::Error,
             format("IBSutil->check_datatypeasbooleanibs error converting datatype %s into numeric value",
                    text_of(datatype).c_str()));
        return false;
    }
    return type == Boolean;
}

// ---- Payloads ---------------------------------------------------------------------------------

namespace {

// One accepted combination of the encoder.
struct EncodeRow {
    DeviceType device;
    DataType type;
    int32_t first_channel, last_channel;
    const char* record_type;
};
constexpr EncodeRow kEncodeRows[] = {
    {PDS6, Boolean, 1, 2, "35"},        {PDS6, Numeric100, 65, 65, "37"}, {PDS6, Numeric255, 65, 65, "37"},
    {PDS2, Boolean, 1, 8, "35"},        {PDS2, Numeric100, 64, 64, "37"}, {PDS2, Numeric255, 64, 64, "37"},
    {PDS2, NumericRaw10, 64, 64, "37"}, {PDS2, NumericRaw200, 64, 64, "37"},
};

}  // namespace

std::optional<Encoded> ibs_encode_payload(std::string_view dstchannel, std::string_view dsttype,
                                          std::string_view datatype, std::string_view value, Notes* notes) {
    const int32_t channel = convert_hexstringtoibschannelnumber(dstchannel, notes);
    if (channel < 0) {
        note(notes, Level::Error,
             format("IBSutil->ibs_encode_payload error converting dstchannel '%s' into numeric value",
                    text_of(dstchannel).c_str()));
        return std::nullopt;
    }
    const int32_t type = convert_hexstringtoibsdatatype(datatype, notes);
    if (type < 0) {
        note(notes, Level::Error,
             format("IBSutil->ibs_encode_payload error converting datatype '%s' into numeric value",
                    text_of(datatype).c_str()));
        return std::nullopt;
    }
    int32_t device = convert_hexstringtoibsdevicetype(dsttype, notes);
    if (device < 0) {
        note(notes, Level::Error,
             format("IBSutil->ibs_encode_payload error converting dsttype '%s' into numeric value",
                    text_of(dsttype).c_str()));
        return std::nullopt;
    }
    if (device == PC || device == PDS1 || device == PDS4) {
        note(notes, Level::Error,
             format("IBSutil->ibs_encode_payload error: dsttype %s currently unsupported for outgoing datagrams",
                    text_of(dsttype).c_str()));
        return std::nullopt;
    }
    if (type == Keymap) {
        note(notes, Level::Error, "IBSutil->ibs_encode_payload error: a keymap of remote controller cannot be sent");
        return std::nullopt;
    }
    // A PDS6 has no output of the raw types: such commands go as for a PDS2.
    if (device == PDS6 && type >= NumericRaw10) device = PDS2;
    const EncodeRow* row = nullptr;
    for (const EncodeRow& r : kEncodeRows)
        if (r.device == device && r.type == type) row = &r;
    const DataTypeRow& range = *data_type_row(type);
    if (row == nullptr) return std::nullopt;  // every pair has a row; kept for the table's sake
    if (channel < row->first_channel || channel > row->last_channel) {
        note(notes, Level::Error,
             format("IBSutil->ibs_encode_payload error: channel number %d is out of bound for data type %s device %s",
                    channel, text_of(range.name).c_str(), device == PDS6 ? "PDS6" : "PDS2"));
        return std::nullopt;
    }
    const auto number = decimal(value, NumberRule::Strtol32);
    if (!number || *number < range.min || *number > range.max) {
        note(notes, Level::Error,
             format("IBSutil->ibs_encode_payload error: %s payload value can be only into range [ %d, %d ]",
                    type == Boolean ? "BOOLEAN" : "NUMERIC", range.min, range.max));
        return std::nullopt;
    }
    Payload payload{};
    if (type == Boolean) {
        payload = {0x00, 0x23, static_cast<uint8_t>(1u << (channel - 1)), static_cast<uint8_t>(*number), 0, 0, 0, 0};
    } else {
        payload = {0x00, 0x25, static_cast<uint8_t>(channel == 65 ? 0x41 : 0x40), 0x00,
                   static_cast<uint8_t>(scaled(*number, range.encode_factor)), 0, 0, 0};
    }
    return Encoded{"8", row->record_type, convert_ibsdatagramtohexstring(payload)};
}

Decoded ibs_decode_payload(int32_t channel, int32_t datatype, int32_t record_type,
                           std::span<const uint8_t, kDataBytes> d, Notes* notes) {
    const Decoded refused{-1, std::nullopt};
    const Decoded nothing{0, std::nullopt};
    const auto value = [](int32_t v) { return Decoded{0, std::to_string(v)}; };
    const bool numeric = datatype >= Numeric100 && datatype <= NumericRaw200;
    const auto scaled_byte = [&](uint8_t byte) { return scaled(byte, data_type_row(datatype)->decode_factor) & 0xFF; };
    const auto channel_in = [&](int32_t last, const char* what) {
        if (channel >= 1 && channel <= last) return true;
        note(notes, Level::Error,
             format("IBSutil->ibs_decode_payload error: channel number %d must be in range [1..%d] for %s", channel,
                    last, what));
        return false;
    };
    switch (record_type) {
        case 25:
            if (datatype == Boolean)
                return channel_in(8, "digital inputs of PDS2") ? value(bit(d[0], channel - 1)) : refused;
            if (numeric) return value(d[2] * 16 + (d[3] & 0x0F));
            return nothing;
        case 26:
            if (datatype != Boolean) return nothing;
            return channel == 15 ? value(d[0] & 1) : refused;
        case 39:
        case 40: {
            const bool pds2 = record_type == 39;
            if (datatype == Boolean)
                return channel_in(pds2 ? 8 : 2, pds2 ? "digital outputs of PDS2" : "digital outputs of PDS6")
                           ? value(bit(d[0], channel - 1))
                           : refused;
            if (numeric) return value(scaled_byte(d[1]));
            return nothing;
        }
        case 0: break;
        default: return nothing;
    }
    switch (d[1]) {  // the event code
        case 11:
            if (channel != 15) {
                note(notes, Level::Warning,
                     format("IBSutil->ibs_decode_payload error: channel number %d must be [15] for PIR of PDS6",
                            channel));
                return refused;
            }
            return value(d[0] & 1);
        case 13:
            if (datatype == Boolean) {
                note(notes, Level::Error,
                     "IBSutil->ibs_decode_payload error: data type boolean mismatch with event type 'Analog Input'");
                return refused;
            }
            if (!numeric) return nothing;
            if (d[2] != channel) {
                note(notes, Level::Warning,
                     format("Event Input Analog received InputNumber %d and mismatch from channel %d", d[2], channel));
                return refused;
            }
            return value(d[3] * 16 + (d[4] & 0x0F));
        case 14:
            if (channel < 1 || channel > 8) {
                note(notes, Level::Error,
                     format("IBSutil->ibs_decode_payload error: channel number %d must be in range [1..8] or [1..2] "
                            "for digital event Digital outputs (PDS2, PDS6)",
                            channel));
                return refused;
            }
            if (bit(d[2], channel - 1) == 0) {
                note(notes, Level::Warning,
                     format("The channel number %d mask is OFF. This channel hasn't changed its status yet", channel));
                return refused;
            }
            return value(bit(d[3], channel - 1));
        case 15:
            if (datatype == Keymap) return value(d[2]);
            if (datatype == Boolean) {
                note(notes, Level::Debug,
                     "IBSutil->ibs_decode_payload error: data type boolean mismatch with event type 'Analog Output'");
                return refused;
            }
            if (numeric) {
                static constexpr const char* kNames[] = {"", "numeric 0-100", "numeric 0-255", "numeric 0-10",
                                                         "numeric 0-200"};
                note(notes, Level::Debug,
                     format("IBSutil->ibs_decode_payload error: data type %s mismatch with event type 'Analog Output'",
                            kNames[datatype]));
                return refused;
            }
            return nothing;
        case 16:
            if (datatype == Boolean) {
                note(notes, Level::Debug,
                     "IBSutil->ibs_decode_payload error: data type boolean mismatch with event type 'Analog Output'");
                return refused;
            }
            return numeric ? value(scaled_byte(d[4])) : nothing;
        case 0:
        case 12:
        case 20:
        case 30: return refused;
        default: return nothing;
    }
}

// ---- Frames -----------------------------------------------------------------------------------

int32_t ibscanserial_outgoing_checksum(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return -1;
    uint8_t sum = 0;
    for (const uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
    return 255 - sum;
}

std::vector<uint8_t> extract_ibscamdatagramfromibsserialcamdatagram(std::span<const uint8_t> frame) {
    std::vector<uint8_t> message;
    for (size_t at = 2; at < frame.size() && message.size() < kMessageBytes; ++at) {
        message.push_back(frame[at]);
        if (frame[at] == kDle) ++at;
    }
    return message;
}

int32_t ibscanserial_incoming_checksum(std::span<const uint8_t> frame) {
    return ibscanserial_outgoing_checksum(extract_ibscamdatagramfromibsserialcamdatagram(frame));
}

std::optional<ibscan> buildibscanfromCANmessage(std::span<const uint8_t> m, Notes* notes) {
    if (m.size() != kMessageBytes) {
        note(notes, Level::Error,
             format("IBSutil->buildibscanfromCANmessage error: canmessage len %d differs from expected one %d",
                    static_cast<int>(m.size()), static_cast<int>(kMessageBytes)));
        return std::nullopt;
    }
    ibscan can;
    can.RecordType = m[0];
    can.DestNode = m[1];
    can.DestBranch = m[2] & 0x0F;
    can.SrcBranch = m[2] >> 4;
    can.SrcNode = m[3];
    can.ObjectType = m[4] & 0x07;
    can.ProductType = (m[4] >> 3) & 0x03;
    std::copy(m.begin() + 5, m.end(), can.Payload.begin());
    return can;
}

std::optional<ibscandata> buildibscandatafromCANmessage(std::span<const uint8_t> payload) {
    if (payload.size() != kPayloadBytes) return std::nullopt;
    ibscandata data;
    data.MultiMessage = payload[0];
    data.RecordType = payload[1];
    std::copy(payload.begin() + 2, payload.end(), data.Data.begin());
    return data;
}

std::optional<std::vector<uint8_t>> buildibscandatagram(std::string_view destination, std::string_view record_type,
                                                        std::string_view data_length, std::string_view payload,
                                                        Notes* notes) {
    const auto address = convert_hexstringtoibsaddress(destination, notes);
    if (!address) {
        note(notes, Level::Error,
             "IBSutil->buildibscandatagram error converting destination address into numeric value (Branch,Node)");
        return std::nullopt;
    }
    // Only validated: the frame carries the payload's own record-type byte.
    if (convert_hexstringtoibsdatarecordtype(record_type, notes) <= 0) {
        note(notes, Level::Error, "IBSutil->buildibscandatagram error converting recordtype into numeric value");
        return std::nullopt;
    }
    if (convert_hexstringtoibsdatalength(data_length, notes) < 0) {
        note(notes, Level::Error, "IBSutil->buildibscandatagram error converting data length into numeric value");
        return std::nullopt;
    }
    const auto bytes = convert_hexstringtoibspayload(payload, notes);
    if (!bytes) {
        note(notes, Level::Error, "IBSutil->buildibscandatagram error converting payload into byte array");
        return std::nullopt;
    }
    std::array<uint8_t, kMessageBytes> message{0x00, static_cast<uint8_t>(address->node),
                                               static_cast<uint8_t>(0xF0 | address->branch), 0xFF, 0x00};
    std::copy(bytes->begin(), bytes->end(), message.begin() + 5);
    std::vector<uint8_t> frame{kDle, kStx};
    for (const uint8_t byte : message) {
        frame.push_back(byte);
        if (byte == kDle) frame.push_back(byte);
    }
    frame.insert(frame.end(), {kDle, kEtx, static_cast<uint8_t>(ibscanserial_outgoing_checksum(message))});
    return frame;
}

// ---- The listener -----------------------------------------------------------------------------

bool ListenerBuffer::append(std::span<const uint8_t> bytes) {
    if (scan_ > 0) {  // what earlier frames used is gone
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(scan_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(fill_), buffer_.begin());
        fill_ -= scan_;
        if (start_) *start_ -= scan_;
        scan_ = 0;
    }
    if (bytes.size() > kBytes - fill_) {
        fill_ = scan_ = 0;
        start_.reset();
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += bytes.size();
    return true;
}

std::optional<std::vector<uint8_t>> ListenerBuffer::next() {
    if (!start_) {
        for (size_t p = scan_; p + 1 < fill_; ++p)
            if (buffer_[p] == kDle && buffer_[p + 1] == kStx) {
                start_ = p;
                break;
            }
        if (!start_) return std::nullopt;
    }
    const size_t start = *start_;
    for (size_t q = start + 2; q + 1 < fill_; ++q) {
        if (buffer_[q] != kDle || buffer_[q + 1] != kEtx) continue;
        // A 0x10 before the marker may be a doubled message byte whose
        // second half this marker's 0x10 is, unless the message is long enough.
        if (q - start < 15 && buffer_[q - 1] == kDle) continue;
        if (q + 2 >= fill_) return std::nullopt;  // its checksum has not arrived yet
        std::vector<uint8_t> frame(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                                   buffer_.begin() + static_cast<std::ptrdiff_t>(q + 3));
        scan_ = q + 3;
        start_.reset();
        if (scan_ == fill_) fill_ = scan_ = 0;
        return frame;
    }
    return std::nullopt;
}

std::optional<std::string> recdgram_line(std::span<const uint8_t> frame, std::span<const uint8_t> held, Notes* notes) {
    static constexpr const char* kHead = "IBSModules->perform_module_ibslistener_CAN_SERIAL";
    const std::vector<uint8_t> message = extract_ibscamdatagramfromibsserialcamdatagram(frame);
    const int32_t sum = ibscanserial_outgoing_checksum(message);
    if (sum != frame.back()) {
        note(notes, Level::Error,
             format("%s error: checksum calculated %d differs from incoming one %d, discard the datagram", kHead, sum,
                    frame.back()));
        note(notes, Level::Error,
             format("%s Received datagram '%s' (singlerequest parsed)", kHead,
                    convert_ibsdatagramtohexstring(frame).c_str()));
        note(notes, Level::Error,
             format("%s Received datagram '%s' (raw in interface buffer)", kHead,
                    convert_ibsdatagramtohexstring(held).c_str()));
        return std::nullopt;
    }
    note(notes, Level::Debug, format("%s CAN datagram '%s'", kHead, convert_ibsdatagramtohexstring(message).c_str()));
    const auto can = buildibscanfromCANmessage(message, notes);
    if (!can) return std::nullopt;
    if (can->RecordType != 0) {
        note(notes, Level::Warning,
             format("%s RecordType field of IBS/CAN bus message %d is different from the supported one %d (CAN_MSG), "
                    "skip",
                    kHead, can->RecordType, 0));
        return std::nullopt;
    }
    if (can->ProductType != 0) {
        note(notes, Level::Warning,
             format("%s ProductType field of IBS/CAN bus message %d is different from the supported one %d "
                    "(DOMOTICA), skip",
                    kHead, can->ProductType, 0));
        return std::nullopt;
    }
    if (can->ObjectType == 3 || can->ObjectType == 5 || can->ObjectType == 7) {
        note(notes, Level::Warning,
             format("%s ObjectType field of IBS/CAN bus message %d is different from the supported ones (0=PC, "
                    "1=PDS1, 2=PDS2, 4=PDS4, 6=PDS6), skip",
                    kHead, can->ObjectType));
        return std::nullopt;
    }
    const ibscandata data = *buildibscandatafromCANmessage(can->Payload);
    if (data.MultiMessage != 0) {
        note(notes, Level::Warning,
             format("%s MultiMessage field of IBS/CAN bus payload %d is different from the supported one %d (Single "
                    "Message), skip",
                    kHead, data.MultiMessage, 0));
        return std::nullopt;
    }
    const int32_t rt = data.RecordType;
    if (rt != 0 && rt != 25 && rt != 26 && rt != 39 && rt != 40) {
        if (known_record_type(rt))
            note(notes, Level::Warning,
                 format("%s RecordType field of IBS/CAN bus payload %d is unsupported for marovex supervision, skip",
                        kHead, rt));
        else
            note(notes, Level::Error,
                 format("%s RecordType field of IBS/CAN bus payload %d is unsupported in IBS protocol, skip", kHead,
                        rt));
        return std::nullopt;
    }
    // Branches are 4 bits and nodes a byte here: the conversions cannot fail.
    return "RECDGRAM|" + *convert_ibsaddresstohexstring(can->SrcBranch, can->SrcNode) + "|" +
           *convert_ibsaddresstohexstring(can->DestBranch, can->DestNode) + "|" + convert_ibsdatarecordtypetohexstring(rt) + "|" +
           convert_ibsdatalengthtohexstring(data.DataLength) + "|" + convert_ibspayloadtohexstring(data.Data) + "\n";
}

}  // namespace ibs
