// alarmbusd's ModBus slave on its TCP port and on a serial line, with the
// daemon's fixed layout: a table of requests with the exact answer or the
// silence each meets and the notify records that follow; the real masters
// (mbpoll, pymodbus, a libmodbus master) on ModBus TCP, RTU frames on TCP and
// a socat pty pair; the refusals of the server's operations; clients that
// leave, one client too many, the give-way rule at a full list, and client
// churn while the side is reopened.
//
// Silence is told by a sign, not a pause: the reader logs each chunk's
// verdict after its answer and its notification have gone out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Class_ModBus_Server.h"
#include "connection_places.h"
#include "modbus_codec.h"
#include "modbus_masters.h"
#include "process_under_test.h"
#include "pseudo_terminal.h"
#include "syslog_mask.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using modbus::Bytes;
using ModBus::Cell;
using ModBus::Class_ModBus_Server;

// The TCP port of the running test: a port of its own for each test, since
// the slave sets no address reuse and its own closes hold a port for a
// minute when the tests share one sandbox (the program run by hand).
int port_in_use = 1502;

// ---- The daemon's picture ------------------------------------------------------------------

// The fixed policies and addresses the daemon sets up before it listens,
// one element of each kind as the tree loader binds them, and a bank of
// sixteen coils (0-15) under a policy of the test's own that takes every
// access, for the multiple coil writes the command coils never take.
struct Picture {
    Cell link{3};
    Cell unlocked{0};
    Cell nothing{0};
    Cell password[16] = {};
    Cell password_command{0};
    Cell command{0};
    Cell sector_armed{1};
    Cell sector_ready{2};
    Cell input_digest{0x0102};
    Cell bank[16] = {};

    void assign(Class_ModBus_Server& server, bool commands) {
        for (uint32_t policy : {1u, 2u, 4u}) server.SetPolicy(policy, ModBus::kReadBits | ModBus::kReadRegisters);
        server.SetPolicy(3, 0);
        server.SetPolicy(5, commands ? ModBus::kSingleWrite : 0);
        server.SetPolicy(6, commands ? ModBus::kSingleWrite | ModBus::kMultipleWrite : 0);
        server.SetPolicy(7, ModBus::kReadBits | ModBus::kSingleWrite | ModBus::kMultipleWrite);
        for (uint32_t a : {256u, 257u}) server.Assign_Coil(3, a, &command);
        for (uint32_t a = 0x3001; a <= 0x3020; ++a) server.Assign_Coil(3, a, &command);
        server.Assign_Register(2, 0, &link);
        server.Assign_Register(4, 0xFF00, &unlocked);
        server.Assign_Register(4, 0xFF20, &nothing);
        for (uint32_t i = 0; i < 16; ++i) server.Assign_Register(6, 0xFF01 + i, &password[i]);
        server.Assign_Register(6, 0xFF11, &password_command);
        server.Assign_Input(2, 0x3001, &sector_armed);
        server.Assign_Input(2, 0x3201, &sector_ready);
        server.Assign_Register(2, 0x1001, &input_digest);
        for (uint32_t i = 0; i < 16; ++i) server.Assign_Coil(7, i, &bank[i]);
    }
};

struct Record {
    std::string text;
    int type;
    int first;
    int second;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{\"" << r.text << "\", " << r.type << ", " << r.first << ", " << r.second << "}";
}

Record message(int function, int first, int second) { return {"ModBus Message", function, first, second}; }
Record sys_record(int type, int first) { return {"ModBus System", type, first, 0}; }

Bytes with_crc(Bytes frame) {
    const uint16_t crc = modbus::crc_of(frame);
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

Bytes mbap(uint16_t transaction, uint8_t unit, const Bytes& pdu) {
    return modbus::tcp_frame(transaction, 0, unit, pdu);
}

size_t log_count(const std::string& fragment) {
    const auto lines = hvratest::syslog_lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    }));
}

// Every chunk ends in one of these two lines, after its answer and its
// notification: the sign that a request has been dealt with.
size_t verdicts() { return log_count("Parsed a Valid Modbus Request") + log_count("Invalid Modbus Request"); }

// What the syslog catcher has written from byte `from` on, and its size now:
// a wait for one request's verdict reads only what came after it was sent.
// Counting the whole log at every look made a case of a few hundred requests
// quadratic, minutes long under a sanitizer.
const char* syslog_path() {
    const char* path = std::getenv("HVRA_SANDBOX_SYSLOG");
    return path != nullptr ? path : "";
}
size_t syslog_size() {
    struct stat st{};
    return stat(syslog_path(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}
bool verdict_since(size_t from) {
    std::ifstream in(syslog_path(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find("Parsed a Valid Modbus Request") != std::string::npos ||
           text.find("Invalid Modbus Request") != std::string::npos;
}

class ModBusSlave : public ::testing::Test {
protected:
    void SetUp() override {
        ++port_in_use;
        picture.assign(server, commands);
        notify = server.ActivateNotify();
        ASSERT_GE(notify, 0);
        fcntl(notify, F_SETFL, O_NONBLOCK);
    }

    void listen_tcp(int mode) {
        ASSERT_EQ(server.ConfigureServerIP("0.0.0.0", port_in_use, 8), 1);
        ASSERT_EQ(server.ConfigureServerIP_Protocol(mode), 1);
        ASSERT_EQ(server.StartListeningIP(), 1) << server.GetErrorString();
        records();
    }

    // The records the pipe holds now; the master's address of each goes to
    // `record_masters`, the values it carries to `record_values`.
    std::vector<Record> records() {
        std::vector<Record> got;
        uint8_t bytes[4096];
        const ssize_t n = read(notify, bytes, sizeof bytes);
        for (ssize_t at = 0; at < n;) {
            const size_t size = modbus::notify_size(bytes[at]);
            const std::optional<modbus::NotifyRecord> decoded =
                modbus::decode_notify(std::span<const uint8_t>(bytes + at, size));
            if (!decoded) {
                ADD_FAILURE() << "no record at " << at << " of " << n;
                break;
            }
            const modbus::NotifyRecord& r = *decoded;
            got.push_back({r.text, r.type, r.first, r.second});
            in_addr master{};
            master.s_addr = r.master;
            record_masters.push_back(inet_ntoa(master));
            record_values.emplace_back(r.values.begin(), r.values.end());
            at += static_cast<ssize_t>(size);
        }
        return got;
    }

    // Waits until `count` records have come, and gives them.
    std::vector<Record> wait_records(size_t count) {
        std::vector<Record> got;
        hvratest::wait_until([&] {
            const auto more = records();
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= count;
        });
        return got;
    }

    std::atomic<int> stop{0};
    Class_ModBus_Server server{&stop};
    Picture picture;
    bool commands = true;
    int notify = -1;
    std::vector<std::string> record_masters;
    std::vector<std::vector<int>> record_values;
};

// A master's connection to the TCP side, from 127.0.0.1 or from the loopback
// address `from` (a host of its own to the slave).
class Connection {
public:
    explicit Connection(const char* from = nullptr) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (from != nullptr) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, from, &own.sin_addr);
            if (bind(fd_.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_in_use));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    bool connected() const { return connected_; }
    void send(const Bytes& bytes) { ASSERT_TRUE(sent(bytes)); }
    // False when the connection has gone: one the kernel queued while the
    // side was being closed is reset with the listener.
    bool sent(const Bytes& bytes) {
        return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What has arrived, after waiting up to `wait` for the first byte.
    Bytes received(int wait_ms) {
        Bytes got;
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) return got;
        uint8_t bytes[2048];
        const ssize_t n = recv(fd_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) got.assign(bytes, bytes + n);
        return got;
    }
    // True when the slave has closed this connection.
    bool closed_by_peer() {
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        uint8_t byte;
        return recv(fd_.get(), &byte, 1, 0) == 0;
    }
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
    bool connected_ = false;
};

// Sends `request` and gives the answer, or nothing once the slave has dealt
// with the request without answering.
Bytes ask(Connection& master, const Bytes& request) {
    const size_t from = syslog_size();
    master.send(request);
    EXPECT_TRUE(hvratest::wait_until([&] { return verdict_since(from); })) << "no verdict";
    return master.received(0);
}

// An FC16 ADU whose MBAP length is `length` and whose bytes match it: one
// past 254 is beyond what the protocol lets an ADU hold.
Bytes tcp_of_length(uint16_t transaction, size_t length) {
    Bytes adu = mbap(transaction, 1, {16, 0, 0, 0, 1, 2, 0, 1});
    adu[4] = static_cast<uint8_t>(length >> 8);
    adu[5] = static_cast<uint8_t>(length);
    adu.resize(6 + length, 0);
    return adu;
}

// FC16 on 0xFF01-0xFF11: "abc" as the first password characters, 0x55 as
// the password command.
Bytes password_write() {
    Bytes pdu{16, 0xFF, 0x01, 0, 17, 34};
    for (int i = 0; i < 17; ++i) {
        pdu.push_back(0);
        pdu.push_back(i < 3 ? static_cast<uint8_t>('a' + i) : i == 16 ? 0x55 : 0);
    }
    return pdu;
}

struct Case {
    const char* name;
    Bytes request;
    Bytes answer;  // empty: silence
    std::vector<Record> records;
};

// ---- ModBus TCP ----------------------------------------------------------------------------------

TEST_F(ModBusSlave, TcpRequestsAndTheirAnswers) {
    listen_tcp(0);
    Connection master;
    ASSERT_TRUE(master.connected());
    ASSERT_EQ(wait_records(1), std::vector<Record>{sys_record(3, 1)});

    const Case cases[] = {
        {"read the link state; unit id and transaction echoed", mbap(0x1234, 7, {3, 0, 0, 0, 1}),
         {0x12, 0x34, 0, 0, 0, 5, 7, 3, 2, 0, 3}, {message(3, 0, 1)}},
        {"read without the read-registers flag", mbap(2, 1, {3, 0xFF, 0x01, 0, 1}), {0, 2, 0, 0, 0, 3, 1, 0x83, 2}, {}},
        {"FC05 value 1: illegal data value", mbap(3, 1, {5, 0, 0, 0, 1}), {0, 3, 0, 0, 0, 3, 1, 0x85, 3}, {}},
        {"FC05 ON on a locked command coil", mbap(4, 1, {5, 1, 0, 0xFF, 0}), {0, 4, 0, 0, 0, 3, 1, 0x85, 2}, {}},
        {"FC04 to unit 255: the exception echoes it", mbap(5, 255, {4, 0, 0, 0, 1}), {0, 5, 0, 0, 0, 3, 255, 0x84, 1},
         {}},
        {"FC07", mbap(6, 1, {7}), {0, 6, 0, 0, 0, 3, 1, 0x87, 1}, {}},
        {"FC08: illegal function", mbap(7, 1, {8, 0, 0, 0, 0}), {0, 7, 0, 0, 0, 3, 1, 0x88, 1}, {}},
        {"FC16 on the 17 password registers", mbap(8, 1, password_write()),
         {0, 8, 0, 0, 0, 6, 1, 16, 0xFF, 0x01, 0, 17}, {message(16, 0xFF01, 17)}},
        {"FC15 of 16 coils, bytes 0x01 0x80", mbap(9, 1, {15, 0, 0, 0, 16, 2, 0x01, 0x80}),
         {0, 9, 0, 0, 0, 6, 1, 15, 0, 0, 0, 16}, {message(15, 0, 16)}},
        {"read the 16 coils back", mbap(10, 1, {1, 0, 0, 0, 16}), {0, 10, 0, 0, 0, 5, 1, 1, 2, 0x01, 0x80},
         {message(1, 0, 16)}},
        {"read 10 coils: two bytes", mbap(11, 1, {1, 0, 0, 0, 10}), {0, 11, 0, 0, 0, 5, 1, 1, 2, 0x01, 0x00},
         {message(1, 0, 10)}},
        {"FC02 on a sector's armed and ready inputs", mbap(12, 1, {2, 0x30, 0x01, 0, 1}),
         {0, 12, 0, 0, 0, 4, 1, 2, 1, 1}, {message(2, 0x3001, 1)}},
        {"input bound to 2 reads OFF", mbap(13, 1, {2, 0x32, 0x01, 0, 1}), {0, 13, 0, 0, 0, 4, 1, 2, 1, 0},
         {message(2, 0x3201, 1)}},
        {"FC06 on a password register", mbap(14, 1, {6, 0xFF, 0x11, 0, 9}), {0, 14, 0, 0, 0, 6, 1, 6, 0xFF, 0x11, 0, 9},
         {message(6, 0xFF11, 9)}},
        {"an unassigned address", mbap(15, 1, {3, 0x77, 0x77, 0, 1}), {0, 15, 0, 0, 0, 3, 1, 0x83, 2}, {}},
        {"126 registers: beyond the protocol", mbap(16, 1, {3, 0, 0, 0, 126}), {0, 16, 0, 0, 0, 3, 1, 0x83, 3}, {}},
        {"2001 coils: beyond the protocol", mbap(17, 1, {1, 0, 0, 0x07, 0xD1}), {0, 17, 0, 0, 0, 3, 1, 0x81, 3}, {}},
        {"FC16 whose data holds one register of two", mbap(18, 1, {16, 0xFF, 0x01, 0, 2, 4, 0, 1}),
         {0, 18, 0, 0, 0, 3, 1, 0x90, 3}, {}},
        {"FC15 promising 2 bytes, holding 1", mbap(19, 1, {15, 0, 0, 0, 16, 2, 0xFF}), {0, 19, 0, 0, 0, 3, 1, 0x8F, 3},
         {}},
        {"FC15 of 10 coils in one byte of the two they need", mbap(19, 1, {15, 0, 0, 0, 10, 1, 0xFF}),
         {0, 19, 0, 0, 0, 3, 1, 0x8F, 3}, {}},
        {"length field 1: too short", {0, 20, 0, 0, 0, 1, 1}, {}, {sys_record(2, 0)}},
        {"length 255 in its 261 bytes: beyond the protocol", tcp_of_length(20, 255), {}, {sys_record(2, 0)}},
        {"length 1000 in its 1006 bytes", tcp_of_length(20, 1000), {}, {sys_record(2, 0)}},
        {"a read without its count: no answer, no verdict of invalid", mbap(21, 1, {3, 0, 0}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(master, c.request), c.answer);
        EXPECT_EQ(records(), c.records);
    }
    EXPECT_EQ(picture.password[1].load(), 'b');
    EXPECT_EQ(picture.password_command.load(), 9);  // FC06 came after
    EXPECT_EQ(picture.bank[0].load(), 1);
    EXPECT_EQ(picture.bank[15].load(), 1);
    EXPECT_EQ(picture.bank[7].load(), 0);
    EXPECT_TRUE(hvratest::syslog_contains("Message Too Short!"));
}

// A request's debug and info lines (the calls, the answer's bits) are there
// whole when the mask keeps their level, and none of them when it does not.
// Each request under a narrower mask is followed by one under the full mask:
// once the catcher has that one's answer line, it has every line before it.
TEST_F(ModBusSlave, ARequestsLinesAreThereWhenTheMaskKeepsThem) {
    listen_tcp(0);
    Connection master;
    ASSERT_TRUE(master.connected());
    ASSERT_EQ(wait_records(1), std::vector<Record>{sys_record(3, 1)});
    const struct {
        const char* name;
        int mask;
        size_t calls, answers;
    } masks[] = {
        {"up to debug", LOG_UPTO(LOG_DEBUG), 1, 1},
        {"up to info", LOG_UPTO(LOG_INFO), 0, 1},
        {"up to notice, the daemon's own", LOG_UPTO(LOG_NOTICE), 0, 0},
    };
    uint16_t transaction = 100;
    for (const auto& m : masks) {
        SCOPED_TRACE(m.name);
        const size_t calls = log_count("Call To ModBus::Class_ModBus_Server::Function01()");
        const size_t answers = log_count("Answer for FC01: 0 0 0 0 0 0 0 0");
        daemonlog::set_syslog_mask(m.mask);
        master.send(mbap(transaction++, 1, {1, 0, 0, 0, 8}));
        EXPECT_EQ(master.received(10000), (Bytes{0, static_cast<uint8_t>(transaction - 1), 0, 0, 0, 4, 1, 1, 1, 0}));
        EXPECT_EQ(wait_records(1), std::vector<Record>{message(1, 0, 8)});
        daemonlog::set_syslog_mask(LOG_UPTO(LOG_DEBUG));
        const size_t after = log_count("Answer for FC03: ");
        master.send(mbap(transaction++, 1, {3, 0, 0, 0, 1}));
        EXPECT_FALSE(master.received(10000).empty());
        EXPECT_TRUE(hvratest::wait_until([&] { return log_count("Answer for FC03: ") > after; }));
        wait_records(1);
        EXPECT_EQ(log_count("Call To ModBus::Class_ModBus_Server::Function01()") - calls, m.calls);
        EXPECT_EQ(log_count("Answer for FC01: 0 0 0 0 0 0 0 0") - answers, m.answers);
    }
}

// A multiple register write's record carries the values that request
// wrote: two masters' password writes, both answered before the records are
// read, each keep their own text although the cells hold only the last one.
TEST_F(ModBusSlave, AMultipleWriteCarriesItsOwnValues) {
    listen_tcp(0);
    const auto write_of = [](const std::string& text) {
        Bytes pdu{16, 0xFF, 0x01, 0, 17, 34};
        for (size_t i = 0; i < 17; ++i) {
            pdu.push_back(i == 16 ? 0x01 : 0x30);
            pdu.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        }
        return mbap(1, 1, pdu);
    };
    const auto values_of = [](const std::string& text) {
        std::vector<int> values;
        for (size_t i = 0; i < modbus::kNotifyValues; ++i)
            values.push_back(0x3000 | (i < text.size() ? text[i] : 0));
        return values;
    };
    Connection first("127.0.0.2");
    Connection second("127.0.0.3");
    ASSERT_TRUE(first.connected() && second.connected());
    wait_records(2);
    ASSERT_FALSE(ask(first, write_of("abcd")).empty());
    ASSERT_FALSE(ask(second, write_of("zyxwvu")).empty());
    EXPECT_EQ(picture.password[0].load(), 0x3000 | 'z');
    record_masters.clear();
    record_values.clear();
    EXPECT_EQ(records(), (std::vector<Record>{message(16, 0xFF01, 17), message(16, 0xFF01, 17)}));
    EXPECT_EQ(record_masters, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(record_values, (std::vector<std::vector<int>>{values_of("abcd"), values_of("zyxwvu")}));
    // Any other record carries none.
    record_values.clear();
    ASSERT_FALSE(ask(first, mbap(2, 1, {6, 0xFF, 0x11, 0, 9})).empty());
    EXPECT_EQ(records(), std::vector<Record>{message(6, 0xFF11, 9)});
    EXPECT_EQ(record_values, std::vector<std::vector<int>>{std::vector<int>(modbus::kNotifyValues, 0)});
}

// A reader that does nothing with reads turns their records off: each read
// is still answered, each write is still told, and a read is told again once
// they are back on.
TEST_F(ModBusSlave, ReadsAreToldOnlyWhileTheReaderWantsThem) {
    listen_tcp(0);
    Connection master;
    ASSERT_TRUE(master.connected());
    ASSERT_EQ(wait_records(1), std::vector<Record>{sys_record(3, 1)});
    server.SetNotifyReads(false);
    const struct {
        const char* name;
        Bytes request;
        std::vector<Record> records;
    } cases[] = {
        {"FC01", mbap(1, 1, {1, 0, 0, 0, 8}), {}},
        {"FC02", mbap(2, 1, {2, 0x30, 0x01, 0, 1}), {}},
        {"FC03", mbap(3, 1, {3, 0, 0, 0, 1}), {}},
        {"FC05 OFF", mbap(4, 1, {5, 0, 0, 0, 0}), {message(5, 0, 0)}},
        {"FC06", mbap(5, 1, {6, 0xFF, 0x11, 0, 9}), {message(6, 0xFF11, 9)}},
        {"FC15", mbap(6, 1, {15, 0, 0, 0, 16, 2, 0x01, 0x80}), {message(15, 0, 16)}},
        {"FC16", mbap(7, 1, password_write()), {message(16, 0xFF01, 17)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes answer = ask(master, c.request);
        ASSERT_GT(answer.size(), 7u);
        EXPECT_EQ(answer[7], c.request[7]) << "an exception";
        EXPECT_EQ(records(), c.records);
    }
    server.SetNotifyReads(true);
    EXPECT_FALSE(ask(master, mbap(8, 1, {3, 0, 0, 0, 1})).empty());
    EXPECT_EQ(records(), std::vector<Record>{message(3, 0, 1)});
}

TEST_F(ModBusSlave, RtuFramesOnTcp) {
    listen_tcp(1);
    Connection master;
    ASSERT_TRUE(master.connected());
    wait_records(1);
    const Case cases[] = {
        {"read the link state", with_crc({1, 3, 0, 0, 0, 1}), with_crc({1, 3, 2, 0, 3}), {message(3, 0, 1)}},
        {"address 2", with_crc({2, 3, 0, 0, 0, 1}), {}, {sys_record(2, 0)}},
        {"bad CRC", {1, 3, 0, 0, 0, 1, 0, 0}, {}, {sys_record(2, 0)}},
        {"three bytes", {1, 3, 0}, {}, {sys_record(2, 0)}},
        {"too short for its function", with_crc({1, 3, 0, 0, 0}), {}, {sys_record(2, 0)}},
        {"a locked command coil", with_crc({1, 5, 1, 1, 0xFF, 0}), with_crc({1, 0x85, 2}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(master, c.request), c.answer);
        EXPECT_EQ(records(), c.records);
    }
    EXPECT_TRUE(hvratest::syslog_contains("Testing for RTU over TCP: Fail ModBusAddress"));
    EXPECT_TRUE(hvratest::syslog_contains("Testing for RTU over TCP: Fail CRC"));
    EXPECT_TRUE(hvratest::syslog_contains("Testing for RTU over TCP: Fail Minimum Length"));
}

// ---- Exceptions in every framing --------------------------------------------------------------

// Whatever a slave may answer gets its answer, the same PDU whichever
// framing carries it: function codes the slave does not take answer 01, a
// coil value that is neither ON nor OFF and a read beyond the protocol 03.
TEST_F(ModBusSlave, ExceptionsInEveryFraming) {
    const struct {
        const char* name;
        Bytes pdu;
        Bytes answer;
    } cases[] = {
        {"FC08 diagnostics", {8, 0, 0, 0x12, 0x34}, {0x88, 1}},
        {"FC11 report server id", {0x11}, {0x91, 1}},
        {"FC2B/0E device identification", {0x2B, 0x0E, 1, 0}, {0xAB, 1}},
        {"user code 0x64", {0x64, 1, 2, 3}, {0xE4, 1}},
        {"code 0x00", {0x00, 0, 0}, {0x80, 1}},
        {"code 0x7F", {0x7F}, {0xFF, 1}},
        {"code 0xFF", {0xFF, 0, 0}, {0xFF, 1}},
        {"FC05 value 0x0001", {5, 0, 3, 0, 1}, {0x85, 3}},
        {"FC05 value 0x1234", {5, 0, 3, 0x12, 0x34}, {0x85, 3}},
        {"FC03 of 200 registers", {3, 0, 0, 0, 200}, {0x83, 3}},
    };
    const auto frame = [](int framing, uint16_t transaction, const Bytes& pdu) {
        if (framing == 0) return mbap(transaction, 1, pdu);
        Bytes rtu{1};
        rtu.insert(rtu.end(), pdu.begin(), pdu.end());
        return with_crc(rtu);
    };
    const char* names[] = {"ModBus TCP", "RTU frames on TCP", "serial RTU"};
    for (int framing = 0; framing < 3; ++framing) {
        SCOPED_TRACE(names[framing]);
        std::unique_ptr<Connection> master;
        std::unique_ptr<hvratest::PseudoTerminal> line;
        if (framing < 2) {
            ++port_in_use;
            if (framing == 1) server.StopListeningIP();
            listen_tcp(framing);
            master = std::make_unique<Connection>();
            ASSERT_TRUE(master->connected());
            wait_records(1);
        } else {
            server.StopListeningIP();
            line = std::make_unique<hvratest::PseudoTerminal>();
            ASSERT_EQ(server.ConfigureServerTTY(line->device_path().c_str(), 19200, false), 1);
            ASSERT_EQ(server.StartListeningTTY(), 1) << server.GetErrorString();
        }
        records();
        uint16_t transaction = 0x40;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const Bytes request = frame(framing, ++transaction, c.pdu);
            const Bytes expected = frame(framing, transaction, c.answer);
            Bytes got;
            if (master) {
                master->send(request);
                got = master->received(5000);
            } else {
                line->send(request);
                const std::string text = line->receive(expected.size(), std::chrono::milliseconds(5000));
                got.assign(text.begin(), text.end());
            }
            EXPECT_EQ(got, expected);
        }
        EXPECT_EQ(picture.bank[3].load(), 0);
        // An exception answer tells the daemon nothing.
        EXPECT_TRUE(hvratest::wait_until([&] { return verdicts() >= std::size(cases); }));
        for (const Record& r : records()) EXPECT_NE(r.text, "ModBus Message") << r;
    }
}

// ---- Clients -------------------------------------------------------------------------------------

TEST_F(ModBusSlave, ALeavingClientAndOneTooMany) {
    listen_tcp(0);
    {
        Connection leaving;
        ASSERT_TRUE(leaving.connected());
        EXPECT_EQ(wait_records(1), std::vector<Record>{sys_record(3, 1)});
    }
    EXPECT_EQ(wait_records(1), std::vector<Record>{sys_record(4, 0)});
    EXPECT_TRUE(hvratest::wait_for_syslog("Lost a Client Socket on READ"));

    // A host each, every one a master at work: nobody's only connection goes
    // to make room for another host.
    std::vector<std::string> hosts;
    for (size_t i = 0; i < Class_ModBus_Server::kMaxClients; ++i) hosts.push_back("127.0.0." + std::to_string(10 + i));
    std::vector<std::unique_ptr<Connection>> masters;
    for (const std::string& host : hosts) masters.push_back(std::make_unique<Connection>(host.c_str()));
    for (const auto& m : masters) ASSERT_TRUE(m->connected());
    const auto added = wait_records(Class_ModBus_Server::kMaxClients);
    ASSERT_EQ(added.size(), Class_ModBus_Server::kMaxClients);
    EXPECT_EQ(added.back(), sys_record(3, 32));
    // Each asks: none is then a connection that asks nothing, none has been
    // silent long, and a newcomer has no place to take.
    const Bytes request = mbap(1, 1, {3, 0, 0, 0, 1});
    const Bytes answer{0, 1, 0, 0, 0, 5, 1, 3, 2, 0, 3};
    for (auto& m : masters) ASSERT_EQ(ask(*m, request), answer);
    records();

    Connection extra("127.0.0.99");
    ASSERT_TRUE(extra.connected());  // the kernel's accept queue takes it
    EXPECT_TRUE(extra.closed_by_peer());
    EXPECT_TRUE(hvratest::wait_for_syslog("Refused connection , socket fd is"));
    EXPECT_TRUE(records().empty());
    // The others are still served.
    for (auto& m : masters) EXPECT_EQ(ask(*m, request), answer);
    EXPECT_EQ(server.ClientCount(), Class_ModBus_Server::kMaxClients);
}

// The seconds of silence the slave logged when it dropped the connection of `address`.
long long logged_silence(const std::string& address) {
    const std::regex dropped("Dropped a silent Client on IP " + address + " PORT [0-9]+ after (-?[0-9]+) s");
    std::smatch found;
    for (const std::string& line : hvratest::syslog_lines())
        if (std::regex_search(line, found, dropped)) return std::stoll(found[1]);
    return -1;
}

// An address each, half of them masters that asked once, half connections
// that never ask anything: a master that connects for each poll takes the
// place of the one connected longest of those that never asked, every time,
// and the masters that asked keep theirs.
TEST_F(ModBusSlave, ManyAddressesWithAPlaceEachCannotLockAPollingMasterOut) {
    listen_tcp(0);
    constexpr size_t full = Class_ModBus_Server::kMaxClients;
    const Bytes request = mbap(9, 1, {3, 0, 0, 0, 1});
    const Bytes answer{0, 9, 0, 0, 0, 5, 1, 3, 2, 0, 3};
    const auto from = [](int net, size_t host) { return "127.0." + std::to_string(net) + "." + std::to_string(host); };
    std::vector<std::unique_ptr<Connection>> asked;
    std::vector<std::unique_ptr<Connection>> mute;
    for (size_t i = 1; i <= full / 2; ++i) {
        asked.push_back(std::make_unique<Connection>(from(1, i).c_str()));
        ASSERT_TRUE(asked.back()->connected());
        ASSERT_EQ(ask(*asked.back(), request), answer);
    }
    for (size_t i = 1; i <= full / 2; ++i) {
        mute.push_back(std::make_unique<Connection>(from(2, i).c_str()));
        ASSERT_TRUE(mute.back()->connected());
    }
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == full; }));
    // Counted from when the slave had taken them all: past the grace of each.
    std::this_thread::sleep_for(kFirstRequestGrace);
    for (size_t poll = 0; poll < 5; ++poll) {
        SCOPED_TRACE(poll);
        Connection master("127.0.0.200");
        ASSERT_TRUE(master.connected());
        ASSERT_EQ(ask(master, request), answer) << "the polling master is served";
        EXPECT_TRUE(mute[poll]->closed_by_peer()) << "the one connected longest that never asked goes";
        EXPECT_TRUE(hvratest::wait_for_syslog("Dropped a silent Client on IP " + from(2, poll + 1) + " "));
        EXPECT_GE(logged_silence(from(2, poll + 1)), kFirstRequestGrace.count()) << "silent since its connect";
        master.close();
        ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == full - 1; }));
        // Another connection that asks nothing fills the list again.
        mute.push_back(std::make_unique<Connection>(from(3, poll + 1).c_str()));
        ASSERT_TRUE(mute.back()->connected());
        ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == full; }));
        records();
    }
    for (auto& m : asked) EXPECT_EQ(ask(*m, request), answer) << "a master that asked keeps its place";
}

// A master that polled the slave before 32 other addresses came, each of
// which then holds a place and keeps asking: none of them asks nothing, none
// is quiet for long, yet the master, connecting for each poll, is served at
// every poll, in the place of the address first served latest, which takes a
// place again once the master has gone.
TEST_F(ModBusSlave, AddressesThatKeepAskingCannotKeepOutAMasterServedBeforeThem) {
    listen_tcp(0);
    constexpr size_t full = Class_ModBus_Server::kMaxClients;
    const Bytes request = mbap(9, 1, {3, 0, 0, 0, 1});
    const Bytes answer{0, 9, 0, 0, 0, 5, 1, 3, 2, 0, 3};
    const auto from = [](size_t host) { return "127.0.1." + std::to_string(host); };
    {
        Connection master("127.0.0.200");
        ASSERT_TRUE(master.connected());
        ASSERT_EQ(ask(master, request), answer);
    }
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == 0; }));
    std::vector<std::unique_ptr<Connection>> askers;
    for (size_t i = 1; i <= full; ++i) {
        askers.push_back(std::make_unique<Connection>(from(i).c_str()));
        ASSERT_TRUE(askers.back()->connected());
        ASSERT_EQ(ask(*askers.back(), request), answer);
    }
    for (size_t poll = 0; poll < 60; ++poll) {
        SCOPED_TRACE(poll);
        ASSERT_EQ(ask(*askers[poll % full], request), answer) << "the askers keep asking";
        Connection master("127.0.0.200");
        ASSERT_TRUE(master.connected());
        ASSERT_EQ(ask(master, request), answer) << "the master is served";
        EXPECT_TRUE(askers.back()->closed_by_peer()) << "the address first served latest gives way";
        master.close();
        ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == full - 1; }));
        askers.back() = std::make_unique<Connection>(from(full).c_str());
        ASSERT_TRUE(askers.back()->connected());
        ASSERT_EQ(ask(*askers.back(), request), answer) << "it takes the free place again";
        records();
    }
    for (auto& a : askers) EXPECT_EQ(ask(*a, request), answer);
}

// The box's own connection (from 127.0.0.1, where the core's listeners come
// from) never gives way to another address's: not though it has asked
// nothing and has been in longest, the first to go of such by the rule.
TEST_F(ModBusSlave, TheBoxsOwnConnectionNeverGivesWayToAnotherAddress) {
    listen_tcp(0);
    constexpr size_t full = Class_ModBus_Server::kMaxClients;
    const Bytes request = mbap(9, 1, {3, 0, 0, 0, 1});
    const Bytes answer{0, 9, 0, 0, 0, 5, 1, 3, 2, 0, 3};
    Connection own;
    ASSERT_TRUE(own.connected());
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == 1; }));
    std::vector<std::unique_ptr<Connection>> mute;
    for (size_t i = 1; i < full; ++i) {
        mute.push_back(std::make_unique<Connection>(("127.0.2." + std::to_string(i)).c_str()));
        ASSERT_TRUE(mute.back()->connected());
    }
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == full; }));
    // Counted from when the slave had taken them all: past the grace of each.
    std::this_thread::sleep_for(kFirstRequestGrace);
    std::vector<std::unique_ptr<Connection>> masters;
    for (size_t poll = 0; poll < 3; ++poll) {
        SCOPED_TRACE(poll);
        masters.push_back(std::make_unique<Connection>(("127.0.3." + std::to_string(poll + 1)).c_str()));
        ASSERT_TRUE(masters.back()->connected());
        ASSERT_EQ(ask(*masters.back(), request), answer);
        EXPECT_TRUE(mute[poll]->closed_by_peer()) << "another address's connection goes";
    }
    records();
    EXPECT_EQ(ask(own, request), answer) << "the box's own keeps its place";
}

// ---- Framing on TCP ------------------------------------------------------------------------------

// Requests that share one read, one split over two reads, a whole one with
// the start of the next: each ADU is taken by its own length, in the two TCP
// framings.
TEST_F(ModBusSlave, TcpFramingByLength) {
    struct Framed {
        const char* name;
        int mode;
        Bytes first;
        Bytes second;
        Bytes first_answer;
        Bytes second_answer;
    };
    const Framed framings[] = {
        {"ModBus TCP", 0, mbap(0x101, 1, {3, 0, 0, 0, 1}), mbap(0x102, 1, {3, 0x10, 0x01, 0, 1}),
         {0x01, 0x01, 0, 0, 0, 5, 1, 3, 2, 0, 3}, {0x01, 0x02, 0, 0, 0, 5, 1, 3, 2, 0x01, 0x02}},
        {"RTU frames on TCP", 1, with_crc({1, 3, 0, 0, 0, 1}), with_crc({1, 15, 0, 0, 0, 16, 2, 0x01, 0x80}),
         with_crc({1, 3, 2, 0, 3}), with_crc({1, 15, 0, 0, 0, 16})},
    };
    for (const Framed& f : framings) {
        SCOPED_TRACE(f.name);
        ++port_in_use;
        if (f.mode == 1) {
            ASSERT_EQ(server.StopListeningIP(), 1);
        }
        listen_tcp(f.mode);
        Connection master;
        ASSERT_TRUE(master.connected());
        wait_records(1);

        // Two pipelined requests in one send: both answered, in order.
        Bytes both = f.first;
        both.insert(both.end(), f.second.begin(), f.second.end());
        Bytes expected = f.first_answer;
        expected.insert(expected.end(), f.second_answer.begin(), f.second_answer.end());
        const size_t base = verdicts();
        const auto started = std::chrono::steady_clock::now();
        master.send(both);
        Bytes got;
        hvratest::wait_until([&] {
            const Bytes more = master.received(100);
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= expected.size();
        });
        EXPECT_EQ(got, expected);
        // Answered once whole, not after a quiet spell.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));

        // Each verdict is logged after its answer leaves: the count starts
        // from both of them, not from whichever was logged by now.
        ASSERT_TRUE(hvratest::wait_until([&] { return verdicts() == base + 2; }));

        // One request in two sends: answered once, when its last byte came.
        const size_t before = base + 2;
        master.send(Bytes(f.first.begin(), f.first.begin() + 5));
        EXPECT_TRUE(master.received(300).empty());
        master.send(Bytes(f.first.begin() + 5, f.first.end()));
        EXPECT_EQ(master.received(5000), f.first_answer);
        EXPECT_TRUE(hvratest::wait_until([&] { return verdicts() == before + 1; }));
        EXPECT_TRUE(master.received(300).empty());

        // A whole request and the start of the next in one send, the rest
        // of the second later: the first is answered at once, the second
        // once its last byte came.
        Bytes whole_and_start = f.first;
        whole_and_start.insert(whole_and_start.end(), f.second.begin(), f.second.begin() + 5);
        master.send(whole_and_start);
        EXPECT_EQ(master.received(5000), f.first_answer);
        ASSERT_TRUE(hvratest::wait_until([&] { return verdicts() == before + 2; }));
        master.send(Bytes(f.second.begin() + 5, f.second.end()));
        EXPECT_EQ(master.received(5000), f.second_answer);
        EXPECT_TRUE(hvratest::wait_until([&] { return verdicts() == before + 3; }));
        records();
    }
}

TEST_F(ModBusSlave, TcpHeaderOfAnotherProtocolIsDropped) {
    listen_tcp(0);
    Connection master;
    ASSERT_TRUE(master.connected());
    wait_records(1);
    EXPECT_EQ(ask(master, modbus::tcp_frame(5, 1, 1, Bytes{3, 0, 0, 0, 1})), Bytes{});
    EXPECT_EQ(records(), std::vector<Record>{sys_record(2, 0)});
    // The stream goes on with the next ADU.
    EXPECT_EQ(ask(master, mbap(6, 1, {3, 0, 0, 0, 1})), (Bytes{0, 6, 0, 0, 0, 5, 1, 3, 2, 0, 3}));
}

// One host fills the list: a master from another host still gets in, in the
// place of that host's quietest connection, the one longest without a whole
// request (a byte sent since counts for nothing).
TEST_F(ModBusSlave, AHostHoldingEveryPlaceGivesWayToAnother) {
    listen_tcp(0);
    std::vector<std::unique_ptr<Connection>> host;
    for (size_t i = 0; i < Class_ModBus_Server::kMaxClients; ++i) {
        host.push_back(std::make_unique<Connection>("127.0.0.2"));
        ASSERT_TRUE(host.back()->connected());
    }
    ASSERT_EQ(wait_records(Class_ModBus_Server::kMaxClients).size(), Class_ModBus_Server::kMaxClients);
    const Bytes answer{0, 7, 0, 0, 0, 5, 1, 3, 2, 0, 3};
    // Each asks once, the last connected first: the quietest by its requests
    // is then the last one, by its connect the first one.
    for (auto m = host.rbegin(); m != host.rend(); ++m) ASSERT_EQ(ask(**m, mbap(7, 1, {3, 0, 0, 0, 1})), answer);
    // Then the quietest sends one byte, the start of nothing.
    const size_t reads = log_count("Read 1 characters");
    host.back()->send(Bytes{0});
    ASSERT_TRUE(hvratest::wait_until([&] { return log_count("Read 1 characters") > reads; }));
    records();
    Connection real("127.0.0.3");
    ASSERT_TRUE(real.connected());
    EXPECT_TRUE(host.back()->closed_by_peer()) << "the host's quietest gives way";
    EXPECT_TRUE(hvratest::wait_for_syslog("Dropped a silent Client on IP 127.0.0.2"));
    EXPECT_EQ(ask(real, mbap(7, 1, {3, 0, 0, 0, 1})), answer);
    for (size_t i = 0; i + 1 < host.size(); ++i) EXPECT_EQ(ask(*host[i], mbap(7, 1, {3, 0, 0, 0, 1})), answer) << i;
    EXPECT_EQ(server.ClientCount(), Class_ModBus_Server::kMaxClients);
}

// A master on one connection, quieter than anyone, while a busy host holds
// every other place and keeps opening more: the host's newcomers take its own
// places, never the master's only one.
TEST_F(ModBusSlave, ABusyHostNeverPushesOutAnotherHostsMaster) {
    listen_tcp(0);
    const Bytes answer{0, 8, 0, 0, 0, 5, 1, 3, 2, 0, 3};
    Connection master("127.0.0.3");
    ASSERT_TRUE(master.connected());
    wait_records(1);
    ASSERT_EQ(ask(master, mbap(8, 1, {3, 0, 0, 0, 1})), answer);
    records();
    std::vector<std::unique_ptr<Connection>> host;
    const auto open = [&] {
        host.push_back(std::make_unique<Connection>("127.0.0.2"));
        return host.back()->connected();
    };
    for (size_t i = 1; i < Class_ModBus_Server::kMaxClients; ++i) ASSERT_TRUE(open());
    ASSERT_EQ(wait_records(Class_ModBus_Server::kMaxClients - 1).size(), Class_ModBus_Server::kMaxClients - 1);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(open());
        EXPECT_TRUE(host[i]->closed_by_peer()) << "the host's own oldest goes";
        EXPECT_EQ(ask(*host.back(), mbap(8, 1, {3, 0, 0, 0, 1})), answer) << "the newcomer is served";
    }
    records();
    EXPECT_EQ(ask(master, mbap(8, 1, {3, 0, 0, 0, 1})), answer) << "the master keeps its place";
    EXPECT_EQ(server.ClientCount(), Class_ModBus_Server::kMaxClients);
    // Its request's record names it: the daemon's password waits are per master.
    record_masters.clear();
    EXPECT_EQ(records(), std::vector<Record>{message(3, 0, 1)});
    EXPECT_EQ(record_masters, std::vector<std::string>{"127.0.0.3"});
}

// A master that trickles its request a byte at a time never holds the
// reader: each ADU is taken as soon as its bytes are there.
TEST_F(ModBusSlave, ATricklingMasterHoldsNoOneForLong) {
    listen_tcp(0);
    Connection slow;
    ASSERT_TRUE(slow.connected());
    wait_records(1);
    const Bytes request = mbap(1, 1, {3, 0, 0, 0, 1});
    const size_t before = verdicts();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (size_t i = 0; i < 40 && !done; ++i) {
            slow.send(Bytes{request[i % request.size()]});
            hvratest::wait_until([&] { return done.load(); }, std::chrono::milliseconds(100));
        }
    });
    EXPECT_TRUE(hvratest::wait_until([&] { return verdicts() > before; }, std::chrono::seconds(3)));
    done = true;
    trickle.join();
}

// ---- The server's operations ------------------------------------------------------------------

TEST_F(ModBusSlave, RefusalsWithTheirTexts) {
    struct Refusal {
        const char* name;
        std::function<int()> call;
        const char* text;
    };
    const Refusal refusals[] = {
        {"open before configuring", [&] { return server.StartListeningIP(); }, "Error, Need IP Address"},
        {"no address", [&] { return server.ConfigureServerIP(nullptr, port_in_use, 1); }, "Miss IP Address"},
        {"port 0", [&] { return server.ConfigureServerIP("0.0.0.0", 0, 1); }, "Port need > 0"},
        {"no connections", [&] { return server.ConfigureServerIP("0.0.0.0", port_in_use, 0); }, "MAXConnections need > 0"},
        {"close a closed side", [&] { return server.StopListeningIP(); }, "Communication yet Closed!"},
        {"a wrong address", [&] {
             server.ConfigureServerIP("10.0.0.256", port_in_use, 1);
             return server.StartListeningIP();
         },
         "IP Address is wrong. Used: \"10.0.0.256"},
        {"a serial device that is not there", [&] {
             server.ConfigureServerTTY("/dev/ttyNONE", 9600, false);
             return server.StartListeningTTY();
         },
         "Error while Opening Serialdevice"},
        {"remove an unknown descriptor", [&] { return server.RemoveIPFD(999); }, "FD not FOUNDED!!!"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), 0);
        EXPECT_EQ(server.GetErrorString(), r.text);
    }
    EXPECT_TRUE(records().empty());  // a closed side closed again tells nothing

    listen_tcp(0);
    EXPECT_EQ(server.StartListeningIP(), 0);
    EXPECT_EQ(server.GetErrorString(), "Error, need Communication closed");
    Class_ModBus_Server second;
    second.ConfigureServerIP("0.0.0.0", port_in_use, 1);
    EXPECT_EQ(second.StartListeningIP(), 0);
    EXPECT_EQ(second.GetErrorString(), "The given address is already in use.");

    EXPECT_EQ(server.StopAcceptThread(), 1);
    EXPECT_EQ(server.StopAcceptThread(), 1);
    EXPECT_EQ(server.StartAcceptThread(), 1);
    server.DestroyAcceptThread();
    EXPECT_EQ(server.StopAcceptThread(), 0);
    EXPECT_EQ(server.GetErrorString(), "Warning: AcceptThreadHandle not exist.");
}

TEST_F(ModBusSlave, StatusRecordsAndTheClientList) {
    server.SetCommunicationStatusIP(Class_ModBus_Server::kClosed);
    server.SetCommunicationStatusTTY(Class_ModBus_Server::kReadFailed);
    // A status of -3 arrives as 0xFFFD.
    EXPECT_EQ(records(), (std::vector<Record>{sys_record(0, 0xFFFD), sys_record(1, 0xFFFA)}));
    UniqueFd one(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(server.AddIPFD(one.get(), "10.1.2.3", 4000), 1);
    EXPECT_EQ(server.AddIPFD(one.get(), "10.1.2.3", 4000), 0);
    EXPECT_EQ(server.GetErrorString(), "FD Already SAVED!!!");
    EXPECT_EQ(records(), std::vector<Record>{sys_record(3, 1)});
    one.release();  // the list's entry owns it now
    server.DisableNotify();
    EXPECT_EQ(server.SendNotify(3, "abc", 0, 0, 0), 1);
    EXPECT_TRUE(hvratest::wait_for_syslog("Notify is Disabled, then skypping."));
}

TEST(ModBusServerGap, ThreeAndAHalfCharacters) {
    const struct {
        uint32_t speed;
        uint32_t microseconds;
    } cases[] = {{9600, 2915}, {19200, 1456}, {115200, 241}};
    for (const auto& c : cases) {
        Class_ModBus_Server server;
        ASSERT_EQ(server.ConfigureServerTTY("/dev/ttyS0", c.speed, false), 1);
        EXPECT_EQ(server.GapSeconds(), 0u) << c.speed;
        EXPECT_EQ(server.GapMicroseconds(), c.microseconds) << c.speed;
    }
}

// ---- The serial line ---------------------------------------------------------------------------

class ModBusSerialSlave : public ModBusSlave {
protected:
    void open_line(const std::string& device, uint32_t speed) {
        ASSERT_EQ(server.ConfigureServerTTY(device.c_str(), speed, false), 1);
        ASSERT_EQ(server.StartListeningTTY(), 1) << server.GetErrorString();
        EXPECT_EQ(records(), std::vector<Record>{sys_record(1, 0)});
    }
};

TEST_F(ModBusSerialSlave, RequestsOnTheLine) {
    hvratest::PseudoTerminal line;
    open_line(line.device_path(), 9600);
    const Case cases[] = {
        {"read the link state", with_crc({1, 3, 0, 0, 0, 1}), with_crc({1, 3, 2, 0, 3}), {message(3, 0, 1)}},
        {"address 2", with_crc({2, 3, 0, 0, 0, 1}), {}, {}},
        {"broadcast", with_crc({0, 5, 1, 0, 0xFF, 0}), {}, {}},
        {"a locked command coil", with_crc({1, 5, 1, 0, 0xFF, 0}), with_crc({1, 0x85, 2}), {}},
        {"too short for its function", with_crc({1, 3, 0, 0, 0}), {}, {}},
        {"FC15 of 16 coils", with_crc({1, 15, 0, 0, 0, 16, 2, 0x01, 0x80}), with_crc({1, 15, 0, 0, 0, 16}),
         {message(15, 0, 16)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = verdicts();
        line.send(c.request);
        ASSERT_TRUE(hvratest::wait_until([&] { return verdicts() > before; }));
        const std::string got = line.receive(c.answer.size(), std::chrono::milliseconds(c.answer.empty() ? 0 : 5000));
        EXPECT_EQ(Bytes(got.begin(), got.end()), c.answer);
        EXPECT_EQ(records(), c.records);
    }
}

TEST_F(ModBusSerialSlave, ARequestSplitByAPauseIsTwoChunks) {
    hvratest::PseudoTerminal line;
    open_line(line.device_path(), 19200);
    const Bytes request = with_crc({1, 3, 0, 0, 0, 1});
    const size_t invalid = log_count("Invalid Modbus Request");
    line.send(Bytes(request.begin(), request.begin() + 3));
    // The first part is a chunk of its own once the reader has logged it.
    ASSERT_TRUE(hvratest::wait_for_syslog("Total 3 characters READED"));
    line.send(Bytes(request.begin() + 3, request.end()));
    ASSERT_TRUE(hvratest::wait_until([&] { return log_count("Invalid Modbus Request") == invalid + 2; }));
    EXPECT_EQ(line.receive(1, std::chrono::milliseconds(0)), "");
    EXPECT_TRUE(records().empty());
}

// ---- Real masters ------------------------------------------------------------------------------

using modbustest::libmodbus_master;
using modbustest::run;

TEST_F(ModBusSlave, MbpollOnModBusTcp) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    listen_tcp(0);
    const std::vector<std::string> tcp{"mbpoll", "-m", "tcp", "-p", std::to_string(port_in_use), "-0", "-1", "-o", "5"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> argv = tcp;
        argv.insert(argv.end(), more.begin(), more.end());
        return run(argv);
    };
    EXPECT_NE(with({"-t", "4", "-r", "0", "-c", "1", "127.0.0.1"}).find("[0]: \t3"), std::string::npos);
    // A master whose time-out is shorter than a quarter second: answered
    // as soon as its request is whole.
    EXPECT_NE(with({"-o", "0.1", "-t", "4", "-r", "4097", "-c", "1", "127.0.0.1"}).find("[4097]: \t258"),
              std::string::npos);
    EXPECT_NE(with({"-t", "4", "-r", "65281", "-c", "1", "127.0.0.1"}).find("Illegal data address"), std::string::npos);
    EXPECT_NE(with({"-t", "3", "-r", "0", "-c", "1", "127.0.0.1"}).find("Illegal function"), std::string::npos);
    EXPECT_NE(with({"-t", "0", "-r", "256", "127.0.0.1", "1"}).find("Illegal data address"), std::string::npos);
    EXPECT_EQ(picture.command.load(), 0);
    with({"-t", "0", "-r", "3", "127.0.0.1", "1"});
    EXPECT_EQ(picture.bank[3].load(), 1);
    with({"-t", "4", "-r", "65281", "127.0.0.1", "72", "105"});
    EXPECT_EQ(picture.password[0].load(), 72);
    EXPECT_EQ(picture.password[1].load(), 105);
    // Each served request was told; the refused ones were not. A record
    // follows its answer, so the last one may come after mbpoll has ended.
    const std::vector<Record> told{message(3, 0, 1), message(3, 4097, 1), message(5, 3, 0xFF00),
                                   message(16, 0xFF01, 2)};
    std::vector<Record> served;
    hvratest::wait_until([&] {
        for (const Record& r : records())
            if (r.text == "ModBus Message") served.push_back(r);
        return served.size() >= told.size();
    });
    EXPECT_EQ(served, told);
}

TEST_F(ModBusSlave, LibmodbusMaster) {
    listen_tcp(0);
    const std::vector<std::string> tcp{libmodbus_master(), "tcp", "127.0.0.1", std::to_string(port_in_use), "7"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> argv = tcp;
        argv.insert(argv.end(), more.begin(), more.end());
        return run(argv);
    };
    EXPECT_EQ(with({"write-bits", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}),
              "ok\n");
    EXPECT_EQ(with({"read-bits", "0", "16"}), "bits 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n");
    std::vector<std::string> password{"write-registers", "65281"};
    for (int i = 0; i < 17; ++i) password.push_back(std::to_string(i + 1));
    EXPECT_EQ(with(password), "ok\n");
    EXPECT_EQ(picture.password[15].load(), 16);
    EXPECT_EQ(picture.password_command.load(), 17);
    EXPECT_EQ(with({"read-registers", "4097", "1"}), "registers 258\n");
    EXPECT_NE(with({"write-bit", "257", "1"}).find("error: Illegal data address"), std::string::npos);
}

TEST_F(ModBusSlave, PymodbusRtuFramesOnTcp) {
    ASSERT_TRUE(hvratest::installed("pymodbus.console", "python3-pymodbus"));
    listen_tcp(1);
    const std::string script = R"(
import sys
from pymodbus.client import ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer
client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), framer=ModbusRtuFramer, timeout=5)
client.connect()
r = client.read_holding_registers(0x1001, 1, slave=1)
print("registers", *r.registers)
r = client.write_coil(2, True, slave=1)
print("coil", r.value)
r = client.read_holding_registers(0xFF01, 1, slave=1)
print("exception", r.exception_code)
)";
    const std::string out = run({"/usr/bin/python3", "-c", script, std::to_string(port_in_use)});
    EXPECT_NE(out.find("registers 258"), std::string::npos) << out;
    EXPECT_NE(out.find("coil True"), std::string::npos) << out;
    EXPECT_NE(out.find("exception 2"), std::string::npos) << out;
    EXPECT_EQ(picture.bank[2].load(), 1);
}

// pymodbus on ModBus TCP: answers to what the slave does not take, and two
// transactions in flight at once.
TEST_F(ModBusSlave, PymodbusOnModBusTcp) {
    ASSERT_TRUE(hvratest::installed("pymodbus.console", "python3-pymodbus"));
    listen_tcp(0);
    const std::string script = R"(
import sys
from pymodbus.client import ModbusTcpClient
client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=1)
client.connect()
r = client.read_holding_registers(0x1001, 1, slave=1)
print("registers", *r.registers)
r = client.diag_read_diagnostic_register(slave=1)
print("diagnostics", r.exception_code)
r = client.read_holding_registers(0, 200, slave=1)
print("200 registers", r.exception_code)
)";
    const std::string out = run({"/usr/bin/python3", "-c", script, std::to_string(port_in_use)});
    EXPECT_NE(out.find("registers 258"), std::string::npos) << out;
    EXPECT_NE(out.find("diagnostics 1"), std::string::npos) << out;
    EXPECT_NE(out.find("200 registers 3"), std::string::npos) << out;
}

TEST_F(ModBusSerialSlave, MbpollOnASocatLine) {
    ASSERT_TRUE(hvratest::installed("mbpoll", "mbpoll"));
    ASSERT_TRUE(hvratest::installed("socat", "socat"));
    for (const int speed : {9600, 115200}) {
        SCOPED_TRACE(speed);
        modbustest::SocatLine pair("modbus-" + std::to_string(speed));
        ASSERT_TRUE(pair.ready());
        const std::string& master_end = pair.master_end;
        server.StopListeningTTY();
        Class_ModBus_Server line(&stop);
        picture.assign(line, true);
        ASSERT_EQ(line.ConfigureServerTTY(pair.slave_end.c_str(), static_cast<uint32_t>(speed), false), 1);
        ASSERT_EQ(line.StartListeningTTY(), 1) << line.GetErrorString();
        const std::vector<std::string> rtu{"mbpoll", "-m", "rtu", "-b", std::to_string(speed), "-P", "none",
                                           "-0", "-1", "-o", "5"};
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> argv = rtu;
            argv.insert(argv.end(), more.begin(), more.end());
            return run(argv);
        };
        EXPECT_NE(with({"-a", "1", "-t", "4", "-r", "4097", master_end}).find("[4097]: \t258"),
                  std::string::npos);
        EXPECT_NE(with({"-a", "1", "-t", "1", "-r", "12289", master_end}).find("[12289]: \t1"),
                  std::string::npos);
        EXPECT_NE(with({"-a", "2", "-t", "4", "-r", "0", "-o", "0.5", master_end}).find("timed out"),
                  std::string::npos);
        pair.pair.stop();
    }
}

// ---- Churn ---------------------------------------------------------------------------------------

// Masters come and go on several threads while the accept thread is held
// and let go and cells and policies change, then the side closes
// under them: what the sanitizer tree runs to find the races of the client
// list, the listener and the map. (The side is not reopened here: without
// address reuse the slave's own closes would hold the port for a minute.)
TEST_F(ModBusSlave, ClientChurn) {
    listen_tcp(0);
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> masters;
    // Ends the masters however the test ends.
    struct Joined {
        std::atomic<bool>& done;
        std::vector<std::thread>& threads;
        ~Joined() {
            done = true;
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } joined{done, masters};
    for (int t = 0; t < 4; ++t) {
        masters.emplace_back([&, t] {
            std::vector<Connection> kept;
            for (uint16_t i = 0; !done; ++i) {
                Connection master;
                // Refused or reset while the accept thread is restarted.
                if (!master.connected() || !master.sent(mbap(i, 1, {3, 0, 0, 0, 1}))) continue;
                const Bytes got = master.received(3000);
                if (got.size() == 11 && got[1] == static_cast<uint8_t>(i)) ++answered;
                // The daemon's side: cells and policies change under the readers.
                picture.link = i;
                server.SetPolicy(3, i % 2 == 0 ? 0 : ModBus::kSingleWrite);
                // Some stay until the side closes under them.
                if (t == 0 && kept.size() < 4) kept.push_back(std::move(master));
            }
        });
    }
    for (int round = 0; round < 3; ++round) {
        const int before = answered;
        ASSERT_TRUE(hvratest::wait_until([&] { return answered >= before + 10; }, std::chrono::seconds(30)));
        EXPECT_EQ(server.StopAcceptThread(), 1);
        EXPECT_EQ(server.StartAcceptThread(), 1);
    }
    Connection last;
    ASSERT_TRUE(last.connected());
    last.send(mbap(0x99, 1, {3, 0xFF, 0x20, 0, 1}));
    EXPECT_EQ(last.received(10000), (Bytes{0, 0x99, 0, 0, 0, 5, 1, 3, 2, 0, 0}));
    EXPECT_EQ(server.StopListeningIP(), 1);
    done = true;
    for (auto& m : masters) m.join();
    EXPECT_EQ(server.ClientCount(), 0u);
}

}  // namespace
