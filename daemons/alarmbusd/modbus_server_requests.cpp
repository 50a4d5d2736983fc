// The ModBus slave's request handling: one chunk taken apart in its framing
// (modbus_codec), run against the map, answered on the channel it came from,
// and told to the daemon through the notify pipe. An exception answer is
// followed by no notification.
//
// Beyond the plain map answers: a read beyond the application protocol's
// limits (2000 bits, 125 registers), a write whose data field holds fewer
// bytes than its count needs and a coil value other than ON and OFF are
// answered with exception 03, a function code the slave does not take with
// exception 01 (the master learns it at once, not by its time-out); the
// values of a write are taken from the bytes received only.
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>

#include "Class_ModBus_Server.h"
#include "syslog_mask.h"

namespace ModBus {

using modbus::Bytes;

namespace {

// Turns one received chunk into at most one answer and, for a request that succeeded, one
// notification. ParseModBusRequest picks the framing; ParseRequestIn decodes and checks the
// request and hands it to a handler, which leaves either a reply or an exception in the pdu. The
// send methods then wrap that pdu in the frame its channel needs. The handlers leave the pdu
// untouched once stopping() holds, and an empty pdu is neither sent nor notified. Numbers in an
// answer go high byte first, so put16 appends 0x1234 as 12 34.
void put16(Bytes& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

}  // namespace

// Gives 1 when the last two bytes match the CRC of the bytes before them, otherwise 0.
// ParseRequestIn calls it for its log line and drops the result; whether a chunk is refused
// depends on the fault decode_request reports.
int Class_ModBus_Server::CheckCRC(std::span<const uint8_t> bytes) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::CheckCRC()");
    // With fewer than two bytes the subtraction below would wrap round to a huge length.
    if (bytes.size() < 2) return 0;
    // The two CRC bytes at the end are left out of the sum. A crc of 0x1234 is logged as 0x3412,
    // to compare with the received bytes as they stand.
    const uint16_t crc = modbus::crc_of(bytes.first(bytes.size() - 2));
    // Both in wire order: the received bytes as they came, the computed
    // value with its bytes swapped.
    KEPT_SYSLOG(LOG_DEBUG, "CRC Message is 0x%02X%02X, calculated is 0x%04X", bytes[bytes.size() - 2],
           bytes[bytes.size() - 1], static_cast<unsigned>(((crc & 0xFF) << 8) | (crc >> 8)));
    return modbus::crc_matches(bytes) ? 1 : 0;
}

int Class_ModBus_Server::ParseModBusRequest(int fd, const uint8_t* bytes, int length) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::ParseModBusRequest()");
    // The length is tested while it is still signed: -1 cast to size_t would make a span far
    // beyond the buffer.
    if (stopping() || bytes == nullptr || length < 0) return 0;
    // The serial descriptor is -1 until the port opens, so no TCP chunk is
    // ever taken for a serial one.
    const int serial = SerialFD;
    // The serial port is tested first, so IPProtocolMode has a say over the other descriptors
    // only. The fd >= 0 test keeps an fd of -1 from matching a port that is not open.
    const modbus::Framing framing = fd >= 0 && fd == serial ? modbus::Framing::SerialRtu
                                    : IPProtocolMode == 1   ? modbus::Framing::RtuOverTcp
                                                            : modbus::Framing::Tcp;
    return ParseRequestIn(framing, fd, std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
}

// Returns 0 when the chunk is not taken as a request for this slave, 1 once it is. A 1 does not
// tell whether the answer was positive or whether sending it worked, as the results of the
// handlers and send methods are not looked at here.
int Class_ModBus_Server::ParseRequestIn(modbus::Framing framing, int fd, std::span<const uint8_t> chunk) {
    using modbus::Fault;
    if (stopping()) return 0;
    const bool rtu_tcp = framing == modbus::Framing::RtuOverTcp;
    // This only logs. Plain TCP frames carry no CRC, and an RTU over TCP chunk under 4 bytes is
    // left out of the log.
    if (framing != modbus::Framing::Tcp && !(rtu_tcp && chunk.size() < 4)) CheckCRC(chunk);
    const auto own = static_cast<uint8_t>(ModBusAddress.load());
    const modbus::Request request = modbus::decode_request(framing, chunk, own);
    // The faults listed here end the request in silence, with no exception sent. ShortForFunction
    // and UnknownFunction are not among them: they pass through the default and are dealt with
    // further down.
    switch (request.fault) {
        case Fault::BufferTooShort:
            KEPT_SYSLOG(LOG_DEBUG, "Buffer Too Short!");
            return 0;
        case Fault::MessageTooShort:
            KEPT_SYSLOG(LOG_DEBUG, "Message Too Short!");
            return 0;
        case Fault::MessageTruncated:
            KEPT_SYSLOG(LOG_DEBUG, "Message Truncated!");
            return 0;
        case Fault::MessageTooLong:
            KEPT_SYSLOG(LOG_DEBUG, "Message Too Long!");
            return 0;
        case Fault::ForeignProtocol:
            KEPT_SYSLOG(LOG_DEBUG, "Not a ModBus Protocol!");
            return 0;
        case Fault::MinimumLength:
            KEPT_SYSLOG(LOG_DEBUG, "Testing for RTU over TCP: Fail Minimum Length");
            return 0;
        case Fault::BadCrc:
            if (rtu_tcp) KEPT_SYSLOG(LOG_DEBUG, "Testing for RTU over TCP: Fail CRC");
            return 0;
        case Fault::ForeignAddress:
            if (rtu_tcp) KEPT_SYSLOG(LOG_DEBUG, "Testing for RTU over TCP: Fail ModBusAddress");
            return 0;
        default:
            break;
    }
    KEPT_SYSLOG(LOG_DEBUG, "Received Request for ID %d, Command %d", request.unit, request.function);
    // A request too short for its function gets no answer in any framing; only the return value
    // differs. It must leave before the fields are used.
    if (request.fault == Fault::ShortForFunction) return rtu_tcp ? 0 : 1;

    const modbus::Fields fields = modbus::fields_of(request);
    const uint8_t function = request.function;
    Bytes pdu;
    // A code the slave does not take is answered, so that the master need
    // not wait out its time-out to learn it.
    if (request.fault == Fault::UnknownFunction) pdu = modbus::exception_pdu(function, modbus::kIllegalFunction);
    else switch (function) {
        case modbus::kReadCoils:
        case modbus::kReadInputs:
            // The limit is tested before the map is read, since the answer holds its byte count in
            // a single byte: 2000 bits make 250 bytes, which still fits.
            if (fields.value > modbus::kMaxReadBits)
                pdu = modbus::exception_pdu(function, modbus::kIllegalDataValue);
            else if (function == modbus::kReadCoils)
                Function01(fields.address, fields.value, pdu);
            else
                Function02(fields.address, fields.value, pdu);
            break;
        case modbus::kReadRegisters:
            // 125 registers make 250 bytes, so the one-byte count in Function03's answer cannot
            // overflow.
            if (fields.value > modbus::kMaxReadRegisters)
                pdu = modbus::exception_pdu(function, modbus::kIllegalDataValue);
            else
                Function03(fields.address, fields.value, pdu);
            break;
        case modbus::kReadInputRegisters:
            Function04(pdu);
            break;
        case modbus::kWriteCoil:
            // Only ON and OFF are values of a coil.
            if (fields.value != modbus::kCoilOn && fields.value != modbus::kCoilOff)
                pdu = modbus::exception_pdu(function, modbus::kIllegalDataValue);
            else
                Function05(fields.address, fields.value, pdu);
            break;
        case modbus::kWriteRegister:
            Function06(fields.address, fields.value, pdu);
            break;
        case modbus::kReadExceptionStatus:
            Function07(pdu);
            break;
        case modbus::kWriteCoils:
        case modbus::kWriteRegisters: {
            // The byte count may promise more than arrived: only what arrived
            // is taken, and it must cover the count.
            const size_t held = std::min<size_t>(fields.byte_count, fields.values.size());
            // Coils are rounded up to whole bytes: 10 coils need (10 + 7) / 8 = 2 bytes, while 3
            // registers need 6. If the byte count says 6 but 4 bytes arrived, held is 4 and the
            // request is refused before the map is touched. A count of 0 needs nothing and passes.
            const size_t needed = function == modbus::kWriteCoils ? (fields.value + 7u) / 8u : 2u * fields.value;
            if (held < needed)
                pdu = modbus::exception_pdu(function, modbus::kIllegalDataValue);
            else if (function == modbus::kWriteCoils)
                Function15(fields.address, fields.value, fields.byte_count, fields.values.first(held), pdu);
            else
                Function16(fields.address, fields.value, fields.byte_count, fields.values.first(held), pdu);
            break;
        }
        default:
            break;
    }
    // A handler that found the server stopping leaves the pdu empty, so there is nothing to send
    // and nothing to report.
    if (pdu.empty()) return 1;
    // The serial answer needs no descriptor or transaction, as SendTTYResponse uses the port
    // object. On TCP, mode 1 selects the RTU frame and mode 0 the TCP frame that repeats the
    // request's protocol, transaction and unit.
    if (framing == modbus::Framing::SerialRtu)
        SendTTYResponse(pdu);
    else
        SendResponse(fd, rtu_tcp ? 1 : 0, request.protocol, request.transaction, pdu, request.unit);
    const bool read = function == modbus::kReadCoils || function == modbus::kReadInputs ||
                      function == modbus::kReadRegisters;
    // An exception carries the function code with its high bit set, so 0x03 comes back as 0x83 and
    // is not notified. Reads are told only while NotifyReadsOn is set; successful writes are told
    // regardless. The test looks at the pdu and not at the send, so a write is reported even if
    // its master has gone.
    if ((pdu[0] & 0x80) == 0 && (!read || NotifyReadsOn.load(std::memory_order_relaxed))) {
        // A multiple register write was answered only once its data covered
        // its count, so these bytes are the values written.
        const std::span<const uint8_t> written =
            function == modbus::kWriteRegisters ? fields.values.first(2u * fields.value) : std::span<const uint8_t>{};
        // Requests from the serial line are reported under master 0, those over TCP under the
        // number master_of gives for the descriptor.
        notify_message(function, fields.address, fields.value,
                       framing == modbus::Framing::SerialRtu ? 0 : master_of(fd), written);
    }
    return 1;
}

// Serves both kinds of bit read, which differ in the map call, the function code and the log
// texts. It returns 1 for an exception as well; the outcome is in the answer.
int Class_ModBus_Server::read_bits(bool coils, uint16_t start, uint16_t count, Bytes& answer) {
    const uint8_t function = coils ? modbus::kReadCoils : modbus::kReadInputs;
    if (coils)
        KEPT_SYSLOG(LOG_INFO, "Requested FC01 \"Read Coil Status\" From ADDR %04X, To ADDR %04X", start, start + count);
    else
        KEPT_SYSLOG(LOG_INFO, "Requested FC02 \"Read Input Status\" From ADDR %04X, To ADDR %04X", start, start + count);
    std::optional<std::vector<uint32_t>> slots;
    uint32_t bytes = 0;
    const int read = coils ? ReadMultipleCoils(start, count, bytes, slots) : ReadMultipleInputs(start, count, bytes, slots);
    if (read != 1) {
        KEPT_SYSLOG(LOG_INFO, coils ? "Answer FOR FC01: \"Illegal Data Address\"" : "Answer FOR 02: \"Illegal Data Address\"");
        answer = modbus::exception_pdu(function, modbus::kIllegalDataAddress);
        return 1;
    }
    // The cast loses nothing because ParseRequestIn has limited the count to 2000 bits. slots is
    // dereferenced only from here on, after the read reported success.
    answer = {function, static_cast<uint8_t>(bytes)};
    for (const uint32_t slot : *slots) answer.push_back(static_cast<uint8_t>(slot));
    // The text is built only if the line will be kept, which spares up to 2000 appends per read.
    if (daemonlog::syslog_keeps(LOG_INFO)) {
        std::string bits;
        // Each slot holds eight points, lowest bit first: point 10 is bit 2 of slot 1.
        for (uint32_t i = 0; i < count; ++i) bits += ((*slots)[i / 8] >> (i % 8)) & 1 ? "1 " : "0 ";
        syslog(LOG_INFO, coils ? "Answer for FC01: %s" : "Answer for FC02: %s", bits.c_str());
    }
    return 1;
}

int Class_ModBus_Server::Function01(uint16_t start, uint16_t count, Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function01()");
    if (stopping()) return 0;
    return read_bits(true, start, count, answer);
}

int Class_ModBus_Server::Function02(uint16_t start, uint16_t count, Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function02()");
    if (stopping()) return 0;
    return read_bits(false, start, count, answer);
}

int Class_ModBus_Server::Function03(uint16_t start, uint16_t count, Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function03()");
    if (stopping()) return 0;
    KEPT_SYSLOG(LOG_INFO, "Requested FC03 \"Read Holding Register Value\" From ADDR %04X, To ADDR %04X", start,
           start + count);
    std::optional<std::vector<uint32_t>> values;
    uint32_t read = 0;
    if (ReadMultipleRegisters(start, count, read, values) != 1) {
        KEPT_SYSLOG(LOG_INFO, "Answer FOR 03: \"Illegal Data Address\"");
        answer = modbus::exception_pdu(modbus::kReadRegisters, modbus::kIllegalDataAddress);
        return 1;
    }
    // Two bytes per register read: 3 registers give a byte count of 6.
    answer = {modbus::kReadRegisters, static_cast<uint8_t>(2 * read)};
    // put16 sends the low 16 bits of each 32-bit value, so 0x00012345 would go out as 23 45.
    for (const uint32_t value : *values) put16(answer, value);
    // The first two bytes, function code and byte count, are skipped so that the log shows
    // register data only.
    KEPT_SYSLOG(LOG_INFO, "Answer for FC03: %s",
           modbus::hex_list(std::span<const uint8_t>(answer).subspan(2)).c_str());
    return 1;
}

// Input registers are not served: unless the server is stopping, the answer is exception 01
// whatever the address and count, which is why neither is passed in.
int Class_ModBus_Server::Function04(Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function04()");
    if (stopping()) return 0;
    answer = modbus::exception_pdu(modbus::kReadInputRegisters, modbus::kIllegalFunction);
    return 1;
}

// ParseRequestIn lets only the ON and OFF values through to here, so the log needs to tell just
// those two apart.
int Class_ModBus_Server::Function05(uint16_t address, uint16_t value, Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function05()");
    if (stopping()) return 0;
    KEPT_SYSLOG(LOG_INFO, "Requested FC05 \"Force Coil Status\" For ADDR %04X, with Value %s", address,
           value == modbus::kCoilOn ? "1" : "0");
    if (WriteSingleCoil(address, value, kSingleWrite) != 1) {
        KEPT_SYSLOG(LOG_INFO, "Answer FOR 05: \"Illegal Data Address\"");
        answer = modbus::exception_pdu(modbus::kWriteCoil, modbus::kIllegalDataAddress);
        return 1;
    }
    // Gate is optional and is asked only after WriteSingleCoil has accepted the address. Its
    // nonzero result is used as the exception code, and the exception also keeps ParseRequestIn
    // from notifying the daemon.
    if (Gate) {
        if (const uint8_t refusal = Gate(address, value); refusal != 0) {
            KEPT_SYSLOG(LOG_INFO, "Answer FOR 05: exception %d", refusal);
            answer = modbus::exception_pdu(modbus::kWriteCoil, refusal);
            return 1;
        }
    }
    // Success is answered by repeating the request: function code, address and value, five bytes
    // in all.
    answer = {modbus::kWriteCoil};
    put16(answer, address);
    put16(answer, value);
    KEPT_SYSLOG(LOG_INFO, "Answer for FC05: DONE");
    return 1;
}

// Works as Function05 does, with any 16-bit value allowed and no Gate asked.
int Class_ModBus_Server::Function06(uint16_t address, uint16_t value, Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function06()");
    if (stopping()) return 0;
    if (WriteSingleRegister(address, value, kSingleWrite) != 1) {
        answer = modbus::exception_pdu(modbus::kWriteRegister, modbus::kIllegalDataAddress);
        return 1;
    }
    answer = {modbus::kWriteRegister};
    put16(answer, address);
    put16(answer, value);
    return 1;
}

// Like Function04, this takes no fields and answers with exception 01.
int Class_ModBus_Server::Function07(Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function07()");
    if (stopping()) return 0;
    answer = modbus::exception_pdu(modbus::kReadExceptionStatus, modbus::kIllegalFunction);
    return 1;
}

// byteCount is not needed, because values has already been cut to the smaller of the byte count
// and the bytes that arrived, and is known to cover count.
int Class_ModBus_Server::Function15(uint16_t start, uint16_t count, uint8_t byteCount, std::span<const uint8_t> values,
                                    Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function15()");
    if (stopping()) return 0;
    (void)byteCount;
    std::vector<uint16_t> words = modbus::coil_words(values);
    words.reserve(1);  // a span over no words is still not a null array
    if (WriteMultipleCoils(start, count, words) != 1) {
        answer = modbus::exception_pdu(modbus::kWriteCoils, modbus::kIllegalDataAddress);
        return 1;
    }
    // The answer repeats the start and the count but not the values, unlike that of a single
    // write.
    answer = {modbus::kWriteCoils};
    put16(answer, start);
    put16(answer, count);
    return 1;
}

int Class_ModBus_Server::Function16(uint16_t start, uint16_t count, uint8_t byteCount, std::span<const uint8_t> values,
                                    Bytes& answer) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Function16()");
    if (stopping()) return 0;
    (void)byteCount;
    // The values can be longer than the count needs, so the count is passed along to say how many
    // registers to take.
    std::vector<uint32_t> registers = modbus::register_values(values, count);
    // A count of 0 passes the length check, so the vector may be empty here; the reserve serves
    // the same end as in Function15.
    registers.reserve(1);
    if (WriteMultipleRegisters(start, count, registers) != 1) {
        answer = modbus::exception_pdu(modbus::kWriteRegisters, modbus::kIllegalDataAddress);
        return 1;
    }
    answer = {modbus::kWriteRegisters};
    put16(answer, start);
    put16(answer, count);
    return 1;
}

// The unit matters in mode 0 only, where the master's own value is sent back; an RTU frame carries
// the slave's address instead. Any other mode returns 0 before anything is written.
int Class_ModBus_Server::SendResponse(int fd, int mode, uint16_t protocol, uint16_t transaction,
                                      std::span<const uint8_t> pdu, uint8_t unit) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SendResponse()");
    if (stopping()) return 0;
    const auto own = static_cast<uint8_t>(ModBusAddress.load());
    Bytes frame;
    if (mode == 0)
        frame = modbus::tcp_frame(transaction, protocol, unit, pdu);
    else if (mode == 1)
        frame = modbus::rtu_frame(own, pdu);
    else
        return 0;
    KEPT_SYSLOG(LOG_INFO, "Total %d characters To Write: :\"%s\"", static_cast<int>(frame.size()),
           modbus::hex_list(frame).c_str());
    return LowWrite(fd, frame) != 0 ? 1 : 0;
}

int Class_ModBus_Server::SendTTYResponse(std::span<const uint8_t> pdu) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SendTTYResponse()");
    if (stopping()) return 0;
    // Without a serial port nothing is written, and this still counts as 1.
    if (!SerialPort) return 1;
    const Bytes frame = modbus::rtu_frame(static_cast<uint8_t>(ModBusAddress.load()), pdu);
    KEPT_SYSLOG(LOG_INFO, "Total %d characters To Write: :\"%s\"", static_cast<int>(frame.size()),
           modbus::hex_list(frame).c_str());
    return SerialPort->Write(static_cast<int>(frame.size()), frame.data()) > 0 ? 1 : 0;
}

// No SIGPIPE: a master that has gone gives an error here, and the reader
// notices it on its next read.
int Class_ModBus_Server::LowWrite(int fd, std::span<const uint8_t> bytes) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::LowWrite()");
    if (stopping()) return -1;
    return static_cast<int>(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

}  // namespace ModBus
