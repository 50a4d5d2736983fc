// The ModBus slave's bytes: chunks in each framing and the fault each meets,
// the CRC against the serial line guide's example, function 15's words and
// the answer frames. The bytes of each chunk and each cut end where the
// memory that may be read ends, so that a look at a byte not yet received
// ends the test instead of reading whatever lies beyond.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "modbus_codec.h"

namespace {

using modbus::Bytes;
using modbus::Fault;
using modbus::Framing;

// The CRC goes out low byte first, so 0x8776 is appended as 76 then 87. It is computed before
// either byte is added, since a CRC taken over a half-extended frame would be a different one. The
// frame comes in by value, so the caller's bytes stay bare and can be compared or extended again.
Bytes with_crc(Bytes frame) {
    const uint16_t crc = modbus::crc_of(frame);
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

TEST(ModBusCodec, CrcOfTheGuidesExample) {
    // Read 3 registers from 0x006B of slave 0x11: CRC 0x8776, sent 76 87.
    const Bytes request{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
    EXPECT_EQ(modbus::crc_of(request), 0x8776);
    EXPECT_TRUE(modbus::crc_matches(with_crc(request)));
    // One byte is less than a CRC alone takes up, so the answer has to be false without looking
    // for the two bytes that are not there.
    EXPECT_FALSE(modbus::crc_matches(Bytes{0x01}));
}

// Bytes copied to the end of a readable page whose next page may not be
// read: one byte too far is a fault of the test program.
class Fenced {
public:
    // Two neighbouring pages are mapped and the second is closed, then the bytes are placed so
    // that the last one touches the border. With pages of 4096 bytes, a 12-byte chunk starts at
    // offset 4084 and index 12 is the first closed byte. More than one page of bytes cannot be
    // placed this way and throws.
    explicit Fenced(const Bytes& bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED || bytes.size() > page_) throw std::runtime_error("no fenced pages");
        base_ = static_cast<uint8_t*>(pages);
        mprotect(base_ + page_, page_, PROT_NONE);
        uint8_t* at = base_ + page_ - bytes.size();
        // An empty vector may give a null data pointer, which memcpy must not be given even for a
        // size of zero. The empty span then starts on the closed page itself, so reading its first
        // byte already faults.
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        bytes_ = std::span<const uint8_t>(at, bytes.size());
    }
    ~Fenced() { munmap(base_, 2 * page_); }
    // The object owns its mapping; a copy would unmap the same pages a second time and leave the
    // other's span dangling.
    Fenced(const Fenced&) = delete;
    Fenced& operator=(const Fenced&) = delete;
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    size_t page_;
    uint8_t* base_ = nullptr;
    std::span<const uint8_t> bytes_;
};

// The function is compared only for the faults None, ShortForFunction and UnknownFunction; in the
// other rows its 0 merely fills the field.
struct Chunk {
    const char* name;
    Framing framing;
    Bytes bytes;
    Fault fault;
    uint8_t function;
};

// An FC16 ADU whose MBAP length is `length` and whose bytes match it.
Bytes tcp_of_length(size_t length) {
    // The MBAP length counts what follows its own field, so the whole ADU is 6 + length bytes.
    // Unit, function, address, quantity and byte count take 7 of them, which leaves length - 7 for
    // the values: length 254 gives 247 value bytes and 260 in all. A length below 7 would make
    // that subtraction wrap. For 1000 the byte count no longer fits its byte, but that row expects
    // the length itself to be refused.
    Bytes adu{0, 1, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 1, 16, 0, 0, 0, 1,
              static_cast<uint8_t>(length - 7)};
    adu.resize(6 + length, 0);
    return adu;
}

TEST(ModBusCodec, ChunksAndTheirFaults) {
    const Bytes read = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    Bytes bad_crc = with_crc(read);
    bad_crc.back() ^= 1;
    // The station's own address is 1 in every row. On the serial line another address is
    // ForeignAddress, while the TCP read for unit 7 decodes without a fault. A TCP chunk has to
    // match its length exactly: length 6 means 12 bytes, so 13 count as MessageTruncated just as a
    // missing byte would be a mismatch.
    const Chunk cases[] = {
        {"serial read", Framing::SerialRtu, with_crc(read), Fault::None, 3},
        {"serial, bad CRC", Framing::SerialRtu, bad_crc, Fault::BadCrc, 0},
        {"serial, address 2", Framing::SerialRtu, with_crc({0x02, 0x03, 0x00, 0x00, 0x00, 0x01}),
         Fault::ForeignAddress, 0},
        {"serial, broadcast", Framing::SerialRtu, with_crc({0x00, 0x05, 0x00, 0x00, 0xFF, 0x00}),
         Fault::ForeignAddress, 0},
        {"serial, read without its count", Framing::SerialRtu, with_crc({0x01, 0x03, 0x00, 0x00, 0x00}),
         Fault::ShortForFunction, 3},
        {"serial, function 07", Framing::SerialRtu, with_crc({0x01, 0x07}), Fault::None, 7},
        {"serial, function 08", Framing::SerialRtu, with_crc({0x01, 0x08, 0x00, 0x00, 0x00, 0x00}),
         Fault::UnknownFunction, 8},
        {"serial, 15 without values", Framing::SerialRtu, with_crc({0x01, 0x0F, 0x00, 0x00, 0x00, 0x08, 0x01}),
         Fault::ShortForFunction, 15},
        {"serial, 16 with one byte", Framing::SerialRtu, with_crc({0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00}),
         Fault::ShortForFunction, 16},
        {"serial, address alone", Framing::SerialRtu, with_crc({0x01}), Fault::ShortForFunction, 0},
        {"RTU on TCP, three bytes", Framing::RtuOverTcp, {0x01, 0x03, 0x00}, Fault::MinimumLength, 0},
        {"RTU on TCP, read", Framing::RtuOverTcp, with_crc(read), Fault::None, 3},
        {"TCP, five bytes", Framing::Tcp, {0, 1, 0, 0, 0}, Fault::BufferTooShort, 0},
        {"TCP, length 1", Framing::Tcp, {0, 1, 0, 0, 0, 1, 1}, Fault::MessageTooShort, 0},
        {"TCP, length 6 in 13 bytes", Framing::Tcp, {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1, 0}, Fault::MessageTruncated, 0},
        {"TCP, read", Framing::Tcp, {0, 1, 0, 0, 0, 6, 7, 3, 0, 0, 0, 1}, Fault::None, 3},
        {"TCP, read without its count", Framing::Tcp, {0, 1, 0, 0, 0, 4, 7, 3, 0, 0}, Fault::ShortForFunction, 3},
        {"TCP, function 43", Framing::Tcp, {0, 1, 0, 0, 0, 2, 1, 43}, Fault::UnknownFunction, 43},
        {"TCP, protocol id 1", Framing::Tcp, {0, 1, 0, 1, 0, 6, 1, 3, 0, 0, 0, 1}, Fault::ForeignProtocol, 0},
        {"TCP, length 254: the longest ADU", Framing::Tcp, tcp_of_length(254), Fault::None, 16},
        {"TCP, length 255 in its 261 bytes", Framing::Tcp, tcp_of_length(255), Fault::MessageTooLong, 0},
        {"TCP, length 1000 in its 1006 bytes", Framing::Tcp, tcp_of_length(1000), Fault::MessageTooLong, 0},
    };
    for (const Chunk& c : cases) {
        SCOPED_TRACE(c.name);
        const Fenced fenced(c.bytes);
        const modbus::Request request = modbus::decode_request(c.framing, fenced.bytes(), 1);
        EXPECT_EQ(request.fault, c.fault);
        if (c.fault == Fault::None || c.fault == Fault::ShortForFunction || c.fault == Fault::UnknownFunction) {
            EXPECT_EQ(request.function, c.function);
        }
    }
}

// Where the first ADU of a connection's bytes ends, in the two TCP framings.
TEST(ModBusCodec, AdusCutByTheirLength) {
    using Kind = modbus::Cut::Kind;
    const Bytes read_tcp{0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
    Bytes two_tcp = read_tcp;
    two_tcp.insert(two_tcp.end(), read_tcp.begin(), read_tcp.end());
    const Bytes read_rtu = with_crc({1, 3, 0, 0, 0, 1});
    Bytes rtu_and_more = read_rtu;
    rtu_and_more.push_back(1);
    // Code 0x64 has no length known from its function, so only a matching CRC could end the frame.
    // None turns up in the first 256 bytes, and waiting for more would never end.
    Bytes garbage_rtu(300, 0x55);
    garbage_rtu[1] = 0x64;
    // A Partial cut has length 0, a Whole one the size of the first ADU, and both Garbage rows the
    // full count of bytes held. TCP length 255 is refused from its 7 header bytes, without waiting
    // for the other 254. Length 1 is still cut as 7 bytes, leaving the 9 behind; decode_request
    // then answers those same 7 bytes with MessageTooShort.
    const struct {
        const char* name;
        Framing framing;
        Bytes bytes;
        Kind kind;
        size_t length;
    } cases[] = {
        {"TCP, nothing", Framing::Tcp, {}, Kind::Partial, 0},
        {"TCP, five header bytes", Framing::Tcp, {0, 1, 0, 0, 0}, Kind::Partial, 0},
        {"TCP, header without its PDU", Framing::Tcp, {0, 1, 0, 0, 0, 6, 1, 3}, Kind::Partial, 0},
        {"TCP, one read", Framing::Tcp, read_tcp, Kind::Whole, 12},
        {"TCP, two reads: the first", Framing::Tcp, two_tcp, Kind::Whole, 12},
        {"TCP, length 1: an ADU all the same", Framing::Tcp, {0, 1, 0, 0, 0, 1, 1, 9}, Kind::Whole, 7},
        {"TCP, length 255: beyond the protocol", Framing::Tcp, {0, 1, 0, 0, 0, 255, 1}, Kind::Garbage, 7},
        {"RTU, address alone", Framing::RtuOverTcp, {1}, Kind::Partial, 0},
        {"RTU, a read less its CRC", Framing::RtuOverTcp, {1, 3, 0, 0, 0, 1}, Kind::Partial, 0},
        {"RTU, a read and a byte more", Framing::RtuOverTcp, rtu_and_more, Kind::Whole, 8},
        {"RTU, FC07", Framing::RtuOverTcp, with_crc({1, 7}), Kind::Whole, 4},
        {"RTU, FC15 before its byte count", Framing::RtuOverTcp, {1, 15, 0, 0, 0, 16}, Kind::Partial, 0},
        {"RTU, FC16 of two registers", Framing::RtuOverTcp, with_crc({1, 16, 0, 0, 0, 2, 4, 0, 1, 0, 2}),
         Kind::Whole, 13},
        {"RTU, FC17 found by its CRC", Framing::RtuOverTcp, with_crc({1, 0x11}), Kind::Whole, 4},
        {"RTU, FC2B/0E found by its CRC", Framing::RtuOverTcp, with_crc({1, 0x2B, 0x0E, 1, 0}), Kind::Whole, 7},
        {"RTU, unknown code, no CRC yet", Framing::RtuOverTcp, {1, 0x64, 0, 0, 0}, Kind::Partial, 0},
        {"RTU, unknown code, no CRC in 256 bytes", Framing::RtuOverTcp, garbage_rtu, Kind::Garbage, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fenced fenced(c.bytes);
        const modbus::Cut cut = modbus::next_adu(c.framing, fenced.bytes());
        EXPECT_EQ(cut.kind, c.kind);
        EXPECT_EQ(cut.length, c.length);
    }
}

TEST(ModBusCodec, TcpFieldsAndAnswerFrames) {
    const Bytes chunk{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0xFF, 0x01, 0x00, 0x11};
    const modbus::Request request = modbus::decode_request(Framing::Tcp, chunk, 1);
    // An assertion that stops the test, because the fields read below mean something only in a
    // request without a fault.
    ASSERT_EQ(request.fault, Fault::None);
    EXPECT_EQ(request.transaction, 0x1234);
    EXPECT_EQ(request.protocol, 0);
    EXPECT_EQ(request.unit, 7);
    const modbus::Fields fields = modbus::fields_of(request);
    // Both fields are high byte first: FF 01 is 0xFF01 and 00 11 is 17. The high bit set in the
    // address would show up a signed conversion.
    EXPECT_EQ(fields.address, 0xFF01);
    EXPECT_EQ(fields.value, 17);

    const Bytes pdu{0x83, 0x02};
    // The length of 3 is the unit and the two PDU bytes. The protocol id is written as handed in,
    // here 0xABCD, not replaced by 0.
    EXPECT_EQ(modbus::tcp_frame(0x1234, 0xABCD, 1, pdu), (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x00, 0x03, 0x01, 0x83, 0x02}));
    EXPECT_EQ(modbus::rtu_frame(1, pdu), with_crc({0x01, 0x83, 0x02}));
    EXPECT_EQ(modbus::hex_list(pdu), "83,02");
}

TEST(ModBusCodec, CoilWordsKeepTheProtocolsBitOrder) {
    // The first byte is the low half of its word, so the first coil is bit 0 and the sixteenth bit
    // 15: 01 80 becomes 0x8001. An odd last byte fills only the low half, as 05 becomes 0x0005.
    EXPECT_EQ(modbus::coil_words(Bytes{0x01, 0x80}), (std::vector<uint16_t>{0x8001}));
    EXPECT_EQ(modbus::coil_words(Bytes{0x01, 0x80, 0x05}), (std::vector<uint16_t>{0x8001, 0x0005}));
    EXPECT_TRUE(modbus::coil_words(Bytes{}).empty());
    // Three registers are asked for but five bytes hold only two whole ones; the lone 0x99 is
    // dropped.
    EXPECT_EQ(modbus::register_values(Bytes{0x12, 0x34, 0x00, 0x07, 0x99}, 3), (std::vector<uint32_t>{0x1234, 7}));
}

// The notify pipe's record, byte for byte: the text's length and the text,
// the type, the parameters low byte first, the master's address in the
// socket's order (127.0.0.2 as 7F 00 00 02), the values high byte first; the
// daemon reads back what the server wrote. The values of a write keep its
// first sixteen registers, a lone last byte the high half of its register.
TEST(ModBusCodec, NotifyRecordsByteForByte) {
    const uint8_t master_bytes[] = {0x7F, 0x00, 0x00, 0x02};
    uint32_t master = 0;
    // Copied as bytes, so the integer holds the address in the socket's order whatever the host's
    // byte order.
    std::memcpy(&master, master_bytes, sizeof master);
    modbus::NotifyRecord record{.text = "ModBus Message", .type = 16, .first = 0xFF01, .second = 17, .master = master};
    // Only the first and last registers are set, so a shifted or shortened array shows. The 14
    // between them are the 28 zero bytes added to the expected record.
    record.values[0] = 0x3061;
    record.values[15] = 0x0102;
    Bytes expected{14, 'M', 'o', 'd', 'B', 'u', 's', ' ', 'M', 'e', 's', 's', 'a', 'g', 'e', 16, 0x01, 0xFF, 17, 0,
                   0x7F, 0x00, 0x00, 0x02, 0x30, 0x61};
    expected.resize(expected.size() + 28, 0);
    expected.insert(expected.end(), {0x01, 0x02});
    const Bytes encoded = modbus::encode_notify(record);
    ASSERT_EQ(encoded, expected);
    // The tail is 1 byte of type, 2 + 2 of parameters, 4 of master and 32 of values: 41, so this
    // record takes 56 bytes.
    ASSERT_EQ(encoded.size(), 1 + 14 + modbus::kNotifyTail);

    ASSERT_EQ(modbus::notify_size(encoded[0]), encoded.size()) << "the first byte does not give the size";
    const std::optional<modbus::NotifyRecord> decoded = modbus::decode_notify(encoded);
    ASSERT_TRUE(decoded);
    const modbus::NotifyRecord& back = *decoded;
    EXPECT_EQ(back.text, record.text);
    EXPECT_EQ(back.type, record.type);
    EXPECT_EQ(back.first, record.first);
    EXPECT_EQ(back.second, record.second);
    EXPECT_EQ(back.master, record.master);
    EXPECT_EQ(back.values, record.values);

    // A status record: no master, no values; a text of 255 bytes at most.
    const Bytes status = modbus::encode_notify({.text = std::string(300, 'x'), .type = 1, .first = 0xFFFD});
    // The text's length is a single byte, so 300 characters are cut to 255 and the largest record
    // is 1 + 255 + 41 = 297 bytes.
    ASSERT_EQ(status.size(), modbus::kNotifyMost);
    ASSERT_TRUE(modbus::decode_notify(status));
    EXPECT_EQ(modbus::decode_notify(status)->text, std::string(255, 'x'));
    // Bytes that are not one record as its first byte sizes it.
    EXPECT_FALSE(modbus::decode_notify(std::span(encoded).first(encoded.size() - 1))) << "a cut record";
    Bytes longer = encoded;
    longer.push_back(0);
    EXPECT_FALSE(modbus::decode_notify(longer)) << "a record and more";
    EXPECT_FALSE(modbus::decode_notify(Bytes{})) << "nothing";
    EXPECT_EQ(status[0], 255);
    // The tail starts at 1 + 255 = 256: the type, then 0xFFFD as FD FF, then the second parameter,
    // left at zero.
    EXPECT_EQ((Bytes(status.begin() + 256, status.begin() + 261)), (Bytes{1, 0xFD, 0xFF, 0, 0}));
    EXPECT_TRUE(std::all_of(status.begin() + 261, status.end(), [](uint8_t b) { return b == 0; }));

    const Bytes written{0x30, 0x61, 0x30, 0x62, 0x07};
    // The lone 07 becomes 0x0700, unlike in coil_words, where it would be the low half, and in
    // register_values, which drops it.
    std::array<uint16_t, modbus::kNotifyValues> words{0x3061, 0x3062, 0x0700};
    EXPECT_EQ(modbus::notify_values(written), words);
    // Seventeen registers, one more than a record holds; the last is left out.
    Bytes many(2 * modbus::kNotifyValues + 2, 0x11);
    words.fill(0x1111);
    EXPECT_EQ(modbus::notify_values(many), words);
    EXPECT_EQ(modbus::notify_values({}), (std::array<uint16_t, modbus::kNotifyValues>{}));
}

}  // namespace
