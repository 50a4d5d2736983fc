// The ModBus slave's bytes (see the header).
#include "modbus_codec.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "crc16.h"
#include "hex_text.h"

namespace modbus {

namespace {

uint16_t word_at(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// What the slave takes of each function code: the bytes of data after the
// code that a request needs at the least, and whether its length is counted
// (a byte count after the address and the count, then that many bytes).
struct Layout {
    uint8_t function;
    int minimum_data;
    bool counted;
};
constexpr Layout kLayouts[] = {
    // address and count, or address and value
    {kReadCoils, 4, false},
    {kReadInputs, 4, false},
    {kReadRegisters, 4, false},
    {kReadInputRegisters, 4, false},
    {kWriteCoil, 4, false},
    {kWriteRegister, 4, false},
    {kReadExceptionStatus, 0, false},
    // address, count, byte count and one byte of values, or one register
    {kWriteCoils, 6, true},
    {kWriteRegisters, 7, true},
};
// Where an RTU frame of a counted request holds its byte count.
constexpr size_t kCountAt = 6;

const Layout* layout_of(uint8_t function) {
    for (const Layout& layout : kLayouts)
        if (layout.function == function) return &layout;
    return nullptr;
}

// Function code and data of an RTU chunk whose CRC and address passed.
Request rtu_body(std::span<const uint8_t> chunk) {
    Request request;
    request.unit = chunk[0];
    if (chunk.size() < 4) {
        request.fault = Fault::ShortForFunction;
        return request;
    }
    request.function = chunk[1];
    request.data = chunk.subspan(2, chunk.size() - 4);
    return request;
}

void check_function(Request& request) {
    const int needed = minimum_data(request.function);
    if (needed < 0)
        request.fault = Fault::UnknownFunction;
    else if (request.data.size() < static_cast<size_t>(needed))
        request.fault = Fault::ShortForFunction;
}

}  // namespace

uint16_t crc_of(std::span<const uint8_t> bytes) { return crc_16(bytes, 0xFFFF); }

bool crc_matches(std::span<const uint8_t> chunk) {
    if (chunk.size() < 2) return false;
    const uint16_t crc = crc_of(chunk.first(chunk.size() - 2));
    return chunk[chunk.size() - 2] == (crc & 0xFF) && chunk[chunk.size() - 1] == (crc >> 8);
}

int minimum_data(uint8_t function) {
    const Layout* layout = layout_of(function);
    return layout != nullptr ? layout->minimum_data : -1;
}

Request decode_request(Framing framing, std::span<const uint8_t> chunk, uint8_t own_address) {
    Request request;
    if (framing == Framing::Tcp) {
        if (chunk.size() < 6) {
            request.fault = Fault::BufferTooShort;
            return request;
        }
        request.transaction = word_at(chunk, 0);
        request.protocol = word_at(chunk, 2);
        const uint16_t length = word_at(chunk, 4);
        if (length < 2) {
            request.fault = Fault::MessageTooShort;
            return request;
        }
        if (chunk.size() - 6 != length) {
            request.fault = Fault::MessageTruncated;
            return request;
        }
        // Bytes that match a length beyond the protocol's are no request
        // either: no master sends them.
        if (6u + length > kMaxTcpAdu) {
            request.fault = Fault::MessageTooLong;
            return request;
        }
        // Another protocol on the port: its bytes are nobody's request.
        if (request.protocol != 0) {
            request.fault = Fault::ForeignProtocol;
            return request;
        }
        request.unit = chunk[6];
        request.function = chunk[7];
        request.data = chunk.subspan(8);
        check_function(request);
        return request;
    }
    if (framing == Framing::RtuOverTcp && chunk.size() < 4) {
        request.fault = Fault::MinimumLength;
        return request;
    }
    if (!crc_matches(chunk)) {
        request.fault = Fault::BadCrc;
        return request;
    }
    if (chunk[0] != own_address) {
        request.unit = chunk[0];
        request.fault = Fault::ForeignAddress;
        return request;
    }
    request = rtu_body(chunk);
    if (request.fault == Fault::None) check_function(request);
    return request;
}

Cut next_adu(Framing framing, std::span<const uint8_t> buffered) {
    using Kind = Cut::Kind;
    if (framing == Framing::Tcp) {
        if (buffered.size() < 6) return {};
        const size_t length = word_at(buffered, 4);
        if (6 + length > kMaxTcpAdu) return {Kind::Garbage, buffered.size()};
        // A length of 0 or 1 is an ADU too, refused by decode_request.
        if (buffered.size() < 6 + length) return {};
        return {Kind::Whole, 6 + length};
    }
    if (buffered.size() < 2) return {};
    const Layout* layout = layout_of(buffered[1]);
    if (layout == nullptr) {
        // A code without a layout of ours: the frame ends where the CRC of
        // the bytes before first holds (a false match of random bytes is one
        // in 65,536 a length).
        const size_t last = std::min(buffered.size(), kMaxRtuAdu);
        for (size_t end = 4; end <= last; ++end)
            if (crc_matches(buffered.first(end))) return {Kind::Whole, end};
        if (buffered.size() >= kMaxRtuAdu) return {Kind::Garbage, buffered.size()};
        return {};
    }
    // Address and function code, the data, two bytes of CRC; a counted
    // request's data run to its byte count and that many bytes beyond.
    size_t length = 2 + static_cast<size_t>(layout->minimum_data) + 2;
    if (layout->counted) {
        if (buffered.size() <= kCountAt) return {};
        length = kCountAt + 1 + size_t{buffered[kCountAt]} + 2;
    }
    if (buffered.size() < length) return {};
    return {Kind::Whole, length};
}

Fields fields_of(const Request& request) {
    Fields fields;
    const auto data = request.data;
    if (data.size() >= 4) {
        fields.address = word_at(data, 0);
        fields.value = word_at(data, 2);
    }
    if (data.size() >= 5) {
        fields.byte_count = data[4];
        fields.values = data.subspan(5);
    }
    return fields;
}

std::vector<uint16_t> coil_words(std::span<const uint8_t> bytes) {
    std::vector<uint16_t> words((bytes.size() + 1) / 2, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 2] = static_cast<uint16_t>(words[i / 2] | (i % 2 == 0 ? bytes[i] : bytes[i] << 8));
    return words;
}

std::vector<uint32_t> register_values(std::span<const uint8_t> bytes, size_t count) {
    std::vector<uint32_t> values;
    for (size_t i = 0; i < count && 2 * i + 1 < bytes.size(); ++i) values.push_back(word_at(bytes, 2 * i));
    return values;
}

namespace {

// A frame's head and PDU, with room for `check` bytes after them. Sized whole
// before it is filled: a vector built from the head's list and then grown by
// the PDU makes GCC's optimizer warn of a copy past its end.
Bytes head_and(std::span<const uint8_t> head, std::span<const uint8_t> pdu, size_t check) {
    Bytes frame;
    frame.reserve(head.size() + pdu.size() + check);
    frame.insert(frame.end(), head.begin(), head.end());
    frame.resize(head.size() + pdu.size());
    std::copy(pdu.begin(), pdu.end(), frame.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return frame;
}

}  // namespace

// The high bit marks the exception; a code that has it already keeps it
// (0xFF + 0x80 would wrap round to 0x7F, an ordinary function code).
Bytes exception_pdu(uint8_t function, uint8_t code) { return {static_cast<uint8_t>(function | 0x80), code}; }

Bytes tcp_frame(uint16_t transaction, uint16_t protocol, uint8_t unit, std::span<const uint8_t> pdu) {
    const size_t length = pdu.size() + 1;
    const uint8_t head[] = {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction),
                            static_cast<uint8_t>(protocol >> 8),    static_cast<uint8_t>(protocol),
                            static_cast<uint8_t>(length >> 8),      static_cast<uint8_t>(length),
                            unit};
    return head_and(head, pdu, 0);
}

Bytes rtu_frame(uint8_t own_address, std::span<const uint8_t> pdu) {
    const uint8_t head[] = {own_address};
    Bytes frame = head_and(head, pdu, 2);
    const uint16_t crc = crc_of(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::array<uint16_t, kNotifyValues> notify_values(std::span<const uint8_t> written) {
    std::array<uint16_t, kNotifyValues> values{};
    for (size_t i = 0; i < written.size() && i < 2 * kNotifyValues; ++i)
        values[i / 2] |= static_cast<uint16_t>(i % 2 == 0 ? written[i] << 8 : written[i]);
    return values;
}

Bytes encode_notify(const NotifyRecord& record) {
    const size_t length = std::min<size_t>(record.text.size(), 255);
    Bytes out;
    out.reserve(1 + length + kNotifyTail);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), record.text.begin(), record.text.begin() + static_cast<std::ptrdiff_t>(length));
    out.push_back(record.type);
    for (const uint16_t parameter : {record.first, record.second}) {
        out.push_back(static_cast<uint8_t>(parameter));
        out.push_back(static_cast<uint8_t>(parameter >> 8));
    }
    // The address as the socket gave it: its bytes in memory order.
    uint8_t master[sizeof record.master];
    std::memcpy(master, &record.master, sizeof master);
    out.insert(out.end(), master, master + sizeof master);
    for (const uint16_t value : record.values) {
        out.push_back(static_cast<uint8_t>(value >> 8));
        out.push_back(static_cast<uint8_t>(value));
    }
    return out;
}

std::optional<NotifyRecord> decode_notify(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() != notify_size(bytes[0])) return std::nullopt;
    const std::span<const uint8_t> tail = bytes.subspan(1 + bytes[0]);
    NotifyRecord record;
    record.text = std::string(reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]);
    record.type = tail[0];
    record.first = static_cast<uint16_t>(tail[1] | tail[2] << 8);
    record.second = static_cast<uint16_t>(tail[3] | tail[4] << 8);
    std::memcpy(&record.master, tail.data() + 5, sizeof record.master);
    for (size_t i = 0; i < kNotifyValues; ++i)
        record.values[i] = static_cast<uint16_t>(tail[9 + 2 * i] << 8 | tail[10 + 2 * i]);
    return record;
}

std::string hex_list(std::span<const uint8_t> bytes) { return hextext::joined(bytes, ','); }

}  // namespace modbus
