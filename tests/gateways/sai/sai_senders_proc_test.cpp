// The SAI senders against a real knxd on a dummy bus: each sender's text
// arguments become the telegram our bus monitor sees; texts that do not
// convert are refused with their lines before anything is sent; and both
// connects, to the daemon by URL and to a bus-monitor stream by address.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SAIutil.h"
#include "knxd_bus.h"
#include "logging.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Sender = std::function<int(const std::string& url)>;

// Sets the global verbosity and log level before each test, because the tests look for the
// senders' lines on the console and those depend on these globals.
class SaiSenders : public testing::Test {
protected:
    void SetUp() override {
        gverbose = 1;
        ghvra_log_level = 3;
    }
};

// Writes each byte as two hex digits and a space, so {0x00, 0x81} becomes "00 81 ". Comparing
// these strings makes a failed check show both telegrams in readable form.
std::string hex(const Bytes& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    return out;
}

// A group address packs its three parts into 5, 3 and 8 bits: (1 << 11) + (2 << 8) + 3 = 0x0A03.
constexpr uint16_t kGroup123 = 0x0A03;    // 1/2/3
// A device address packs its parts into 4, 4 and 8 bits: (1 << 12) + (1 << 8) + 20 = 0x1114. The
// 1120 in the name is the dotted address run together, not the hex value.
constexpr uint16_t kDevice1120 = 0x1114;  // 1.1.20

TEST_F(SaiSenders, EachSenderPutsItsTelegramOnTheBus) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    const std::string descriptor2 = "101112131415161718191A1B1C1D";
    // The two leading bytes are the device descriptor response with type 2 in its low bits, 0x0340
    // + 2 = 0x0342. The loop adds 0x10 to 0x1D, the same 14 bytes that the text above spells out.
    Bytes descriptor2_apdu{0x03, 0x42};
    for (uint8_t b = 0x10; b <= 0x1D; ++b) descriptor2_apdu.push_back(b);
    struct Case {
        const char* what;
        Sender send;
        bool group;
        uint16_t destination;
        Bytes apdu;
    };
    // The first two bytes of each expected telegram carry the service code. A one-bit value shares
    // the second byte, 0x80 | 0x01 = 0x81, while longer values follow in bytes of their own. In
    // the property telegrams 206 appears as 0xCE. The unsupported descriptor type fills the six
    // type bits with ones, 0x0340 + 0x3F = 0x037F, and its payload is not sent.
    const Case cases[] = {
        {"group write of a 16-bit type",
         [](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "1/2/3", "DPTSAIStatusResponse", "1234"); },
         true, kGroup123, {0x00, 0x80, 0x12, 0x34}},
        {"group write of a 1-bit type rides in the APCI byte",
         [](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "1/2/3", "DPTSAIAlarmReset", "01"); },
         true, kGroup123, {0x00, 0x81}},
        {"group write by type number",
         [](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "1/2/3", "1267", "01020304050607"); },
         true, kGroup123, {0x00, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}},
        {"group read", [](const std::string& u) { return sai_tpuart_sendgroupreaddatagram(u, "1/2/3"); }, true,
         kGroup123, {0x00, 0x00}},
        {"property read",
         [](const std::string& u) { return sai_tpuart_sendpropertyreaddatagram(u, "1.1.20", "1", "206", "1", "1"); },
         false, kDevice1120, {0x03, 0xD5, 0x01, 0xCE, 0x10, 0x01}},
        {"property response",
         [](const std::string& u) {
             // After the object and the property come the start index 6 and then the count 1. On
             // the bus the count takes the upper four bits and the start the lower twelve, which
             // gives 0x10 0x06.
             return sai_tpuart_sendpropertyresponsedatagram(u, "1.1.20", "1", "206", "6", "1", "0011223344");
         },
         false, kDevice1120, {0x03, 0xD6, 0x01, 0xCE, 0x10, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44}},
        {"function-property command",
         [](const std::string& u) {
             // The "2" is the number of data bytes in "0102". It does not appear in the telegram;
             // 52 does, as 0x34.
             return sai_tpuart_sendfunctionpropertycommanddatagram(u, "1.1.20", "3", "52", "2", "0102");
         },
         false, kDevice1120, {0x02, 0xC7, 0x03, 0x34, 0x01, 0x02}},
        {"function-property state read",
         [](const std::string& u) {
             return sai_tpuart_sendfunctionpropertystatereaddatagram(u, "1.1.20", "3", "52", "1", "09");
         },
         false, kDevice1120, {0x02, 0xC8, 0x03, 0x34, 0x09}},
        {"address response on the broadcast connection",
         [](const std::string& u) { return sai_tpuart_sendphysicaladdressresponsedatagram(u, "0/0/0"); }, true, 0,
         {0x01, 0x40}},
        {"device descriptor type 0",
         [](const std::string& u) { return sai_tpuart_senddevicedescriptorresponsedatagram(u, "0", "1.1.20", "07050000"); },
         false, kDevice1120, {0x03, 0x40, 0x07, 0x05, 0x00, 0x00}},
        {"device descriptor type 2",
         [descriptor2](const std::string& u) {
             // The lambda holds its own copy of the text, so the pointer passed here stays valid
             // for the whole call.
             return sai_tpuart_senddevicedescriptorresponsedatagram(u, "2", "1.1.20", descriptor2.c_str());
         },
         false, kDevice1120, descriptor2_apdu},
        {"another descriptor type is the error answer",
         [](const std::string& u) { return sai_tpuart_senddevicedescriptorresponsedatagram(u, "1", "1.1.20", "0705"); },
         false, kDevice1120, {0x03, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One bus serves all the cases and its frame list keeps growing, so each case counts from
        // the length it finds.
        const size_t before = bus.frames().size();
        ASSERT_EQ(c.send(hvratest::kKnxdLocalUrl), 0);
        // The telegram reaches the monitor some time after the sender has returned, so the test
        // has to wait for it.
        const auto frames = bus.wait_for_frames(before + 1);
        // Must be an ASSERT: back() below would otherwise give the frame of the case before, or
        // read from an empty list in the first case.
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back().group, c.group);
        EXPECT_EQ(frames.back().destination, c.destination);
        EXPECT_EQ(hex(frames.back().apdu), hex(c.apdu));
    }
}

TEST_F(SaiSenders, TextsThatDoNotConvertAreRefused) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    // The beginning that the three device descriptor lines share; the cases add the step that
    // failed and its argument.
    const std::string dd = "SAIutil->sai_tpuart_senddevicedescriptorresponsedatagram error: call failed to ";
    struct Case {
        Sender send;
        std::string line;  // empty: refused without a line of its own
    };
    // Each case breaks one argument and keeps the others usable, so the refusal can be traced to
    // that argument. In the payload lines dlennum is the bit length found for the type: 16 for
    // DPTSAIStatusResponse, 0 for a type without a SAI length. The property read with "16" fails
    // because the count has only four bits, so 15 is the largest.
    const Case cases[] = {
        {[](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "a/b/c", "DPTSAIEnable", "00"); },
         "SAIutil->sai_tpuart_sendgroupwritedatagram error: call failed to convert_hexstringtosolvogroupaddress with "
         "parameter string 'groupaddress' <a/b/c>"},
        {[](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "1/2/3", "", "00"); },
         "SAIutil->sai_tpuart_sendgroupwritedatagram error: call failed to convert_hexstringtosolvodatapointtype with "
         "parameter string 'dpt' <>"},
        // A type of no SAI length has no bits to send.
        {[](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "1/2/3", "EnOceanDevicesManage", "00"); },
         "SAIutil->sai_tpuart_sendgroupwritedatagram error: call failed to convert_hexstringtopayload with parameters "
         "num 'saitype' <1156>, string 'payload' <00> dlennum 0"},
        {[](const std::string& u) { return sai_tpuart_sendgroupwritedatagram(u, "1/2/3", "DPTSAIStatusResponse", "zz"); },
         "SAIutil->sai_tpuart_sendgroupwritedatagram error: call failed to convert_hexstringtopayload with parameters "
         "num 'saitype' <1266>, string 'payload' <zz> dlennum 16"},
        {[](const std::string& u) { return sai_tpuart_sendgroupreaddatagram(u, "1"); },
         "SAIutil->sai_tpuart_sendgroupwritedatagram error: error converting destination address '1'"},
        {[](const std::string& u) { return sai_tpuart_sendpropertyreaddatagram(u, "1.1", "1", "206", "1", "1"); }, ""},
        {[](const std::string& u) { return sai_tpuart_sendpropertyreaddatagram(u, "1.1.20", "1", "206", "1", "16"); },
         ""},
        {[](const std::string& u) {
             // A property response needs data, so an empty payload is refused and not sent as a
             // telegram without a value.
             return sai_tpuart_sendpropertyresponsedatagram(u, "1.1.20", "1", "206", "6", "1", "");
         },
         "SAIutil->sai_tpuart_sendpropertyresponsedatagram error: call failed to convert_hexstringtopayload with "
         "parameters num string 'payload' <>"},
        {[](const std::string& u) {
             // Here the number of data bytes is no number, while the payload itself would convert.
             return sai_tpuart_sendfunctionpropertycommanddatagram(u, "1.1.20", "3", "52", "x", "01");
         },
         ""},
        {[](const std::string& u) { return sai_tpuart_sendphysicaladdressresponsedatagram(u, "zero"); },
         "SAIutil->sai_tpuart_sendphysicaladdressresponsedatagram error: call failed to "
         "convert_hexstringtosolvogroupaddress with parameter string 'groupaddress' <zero>"},
        {[](const std::string& u) { return sai_tpuart_senddevicedescriptorresponsedatagram(u, "0", "1-1-20", "00"); },
         dd + "convert_hexstringtosolvophysicaladdress with parameter string 'physicaladdress' <1-1-20>"},
        {[](const std::string& u) { return sai_tpuart_senddevicedescriptorresponsedatagram(u, "zz", "1.1.20", "00"); },
         dd + "strtoul with parameter string 'device descriptor' <zz>, error 'Invalid argument'"},
        {[](const std::string& u) { return sai_tpuart_senddevicedescriptorresponsedatagram(u, "0", "1.1.20", ""); },
         dd + "convert_hexstringtopayload with parameters num string 'payload' <>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int rc = 0;
        const std::string out = hvratest::capture_stdout([&] { rc = c.send(hvratest::kKnxdLocalUrl); });
        EXPECT_EQ(rc, -1);
        if (!c.line.empty()) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
    // Checked once after all the cases, since a telegram from any one of them would still be in
    // the list.
    EXPECT_TRUE(bus.frames().empty()) << "nothing reaches the bus";
}

TEST_F(SaiSenders, Connections) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    KnxdConnection connection;
    std::string out = hvratest::capture_stdout(
        [&] { EXPECT_EQ(said_tpuart_connect(hvratest::kKnxdLocalUrl, connection), 0); });
    EXPECT_NE(out.find("[hvrad] Connected to EIB-TPUART Drivers on 'eibd'"), std::string::npos) << out;
    EXPECT_EQ(said_tpuart_disconnect(connection), 0);
    // The same connection object is used again after its disconnect. The failed connect reports -1
    // and its own line.
    out = hvratest::capture_stdout([&] { EXPECT_EQ(said_tpuart_connect("local:/tmp/no-daemon", connection), -1); });
    EXPECT_NE(out.find("SAIutil->said_tpuart_connect failed"), std::string::npos) << out;

    // A bus-monitor stream is any TCP server; the daemon's client port serves.
    int stream = -1;
    EXPECT_EQ(sai_eibd_connect("127.0.0.1", hvratest::kKnxdTcpPort, stream), 0);
    EXPECT_GE(stream, 0);
    EXPECT_EQ(sai_eibd_disconnect(stream), 0);
    // A failed stream connect returns the positive code 2205 and not -1, so callers have to
    // compare with 0; a test for a negative result would take the failure for success.
    out = hvratest::capture_stdout([&] { EXPECT_EQ(sai_eibd_connect("127.0.0.1", 1, stream), 2205); });
    EXPECT_NE(out.find("SAIutil->sai_eibd_connect error opening socket EIBDGateway clientside for BusMonitor"),
              std::string::npos) << out;
    // The daemon is stopped last because both kinds of connection above need it, one through its
    // local socket and one through its TCP port.
    bus.stop();
    EXPECT_EQ(sai_tpuart_sendgroupreaddatagram(hvratest::kKnxdLocalUrl, "1/2/3"), -1) << "no daemon, nothing sent";
}

}  // namespace
