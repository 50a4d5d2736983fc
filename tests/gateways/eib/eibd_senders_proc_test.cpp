// The KNX senders against a real knxd on a dummy bus: each service's frame as
// the daemon hands it to the bus, seen by our bus monitor, through the local
// socket and through the TCP port; and each sender's failure where nothing
// listens or where its value does not fit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EIBDutil.h"
#include "knxd_bus.h"
#include "testsupport.h"
#include "logging.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Sender = std::function<int(const std::string& url)>;

// Every line reaches the console, where the tests read it.
class LoudLog {
public:
    LoudLog() : verbose_(gverbose), level_(ghvra_log_level) {
        gverbose = 1;
        ghvra_log_level = 3;
    }
    ~LoudLog() {
        gverbose = verbose_;
        ghvra_log_level = level_;
    }

private:
    int verbose_;
    int level_;
};

constexpr uint16_t kGroup123 = 2563;   // 1/2/3
constexpr uint16_t kDevice1120 = 4372; // 1.1.20

struct FrameCase {
    const char* what;
    Sender send;
    bool group;
    uint16_t destination;
    Bytes apdu;
};

std::vector<FrameCase> frame_cases() {
    const Bytes descriptor2{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};
    Bytes descriptor2_apdu{0x03, 0x42};
    descriptor2_apdu.insert(descriptor2_apdu.end(), descriptor2.begin(), descriptor2.end());
    return {
        {"group write 1 bit",
         [](const std::string& url) { return eibd_tpuart_sendgroupwritedatagram(url, kGroup123, 1, Bytes{0x01}); },
         true, kGroup123, {0x00, 0x81}},
        {"group write 1 bit keeps six bits",
         [](const std::string& url) { return eibd_tpuart_sendgroupwritedatagram(url, kGroup123, 6, Bytes{0xFF}); },
         true, kGroup123, {0x00, 0xBF}},
        {"group write 7 bits",
         [](const std::string& url) { return eibd_tpuart_sendgroupwritedatagram(url, kGroup123, 7, Bytes{0x55}); },
         true, kGroup123, {0x00, 0x80, 0x55}},
        {"group write 16 bits",
         [](const std::string& url) {
             return eibd_tpuart_sendgroupwritedatagram(url, kGroup123, 16, Bytes{0x0C, 0x1A, 0xEE});
         },
         true, kGroup123, {0x00, 0x80, 0x0C, 0x1A}},
        {"group read", [](const std::string& url) { return eibd_tpuart_sendgroupreaddatagram(url, 0x0001); }, true,
         0x0001, {0x00, 0x00}},
        {"property read",
         [](const std::string& url) { return eibd_tpuart_sendpropertyreaddatagram(url, kDevice1120, 0, 11, 1, 1); },
         false, kDevice1120, {0x03, 0xD5, 0x00, 0x0B, 0x10, 0x01}},
        {"property read sends the start index's low byte",
         [](const std::string& url) { return eibd_tpuart_sendpropertyreaddatagram(url, kDevice1120, 4, 7, 0x123, 2); },
         false, kDevice1120, {0x03, 0xD5, 0x04, 0x07, 0x20, 0x23}},
        {"property response",
         [](const std::string& url) {
             return eibd_tpuart_sendpropertyresponsedatagram(url, kDevice1120, 0, 11, 1, 1, Bytes{0x12, 0x34});
         },
         false, kDevice1120, {0x03, 0xD6, 0x00, 0x0B, 0x10, 0x01, 0x12, 0x34}},
        {"function property command",
         [](const std::string& url) {
             return eibd_tpuart_sendfunctionpropertycommanddatagram(url, kDevice1120, 3, 52, Bytes{0x01, 0x02});
         },
         false, kDevice1120, {0x02, 0xC7, 0x03, 0x34, 0x01, 0x02}},
        {"function property state read",
         [](const std::string& url) {
             return eibd_tpuart_sendfunctionpropertystatereaddatagram(url, kDevice1120, 3, 52, Bytes{0x09});
         },
         false, kDevice1120, {0x02, 0xC8, 0x03, 0x34, 0x09}},
        {"individual address response",
         [](const std::string& url) { return eibd_tpuart_sendphysicaladdressresponsedatagram(url, kDevice1120); },
         true, 0x0000, {0x01, 0x40}},
        {"device descriptor 0",
         [](const std::string& url) {
             return eibd_tpuart_senddevicedescriptorresponsedatagram(url, 0, kDevice1120,
                                                                     Bytes{0x07, 0x05, 0x00, 0x00});
         },
         false, kDevice1120, {0x03, 0x40, 0x07, 0x05, 0x00, 0x00}},
        {"device descriptor 2",
         [descriptor2](const std::string& url) {
             return eibd_tpuart_senddevicedescriptorresponsedatagram(url, 2, kDevice1120, descriptor2);
         },
         false, kDevice1120, descriptor2_apdu},
        {"device descriptor 1 is the error answer",
         [](const std::string& url) {
             return eibd_tpuart_senddevicedescriptorresponsedatagram(url, 1, kDevice1120, Bytes{0x07, 0x05});
         },
         false, kDevice1120, {0x03, 0x7F}},
    };
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    return out;
}

TEST(EibdSenders, EachServiceReachesTheBusAsItsFrame) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    const auto cases = frame_cases();
    for (const char* url : {hvratest::kKnxdLocalUrl, hvratest::kKnxdIpUrl}) {
        SCOPED_TRACE(url);
        const size_t before = bus.frames().size();
        for (const auto& c : cases) EXPECT_EQ(c.send(url), 0) << c.what;
        const auto frames = bus.wait_for_frames(before + cases.size());
        ASSERT_EQ(frames.size(), before + cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            const auto& frame = frames[before + i];
            SCOPED_TRACE(c.what);
            EXPECT_EQ(frame.group, c.group);
            EXPECT_EQ(frame.destination, c.destination);
            EXPECT_EQ(hex(frame.apdu), hex(c.apdu));
        }
    }
    EXPECT_TRUE(bus.running());
}

struct FailureCase {
    const char* what;
    Sender send;
    const char* line;
};

TEST(EibdSenders, FailWithTheirLineWhereNothingListens) {
    const LoudLog loud;
    const FailureCase cases[] = {
        {"group write", [](const std::string& u) { return eibd_tpuart_sendgroupwritedatagram(u, 1, 1, Bytes{1}); },
         "EIBDutil->eibd_tpuart_sendgroupwritedatagram error calling function EIBSocketURL"},
        {"group read", [](const std::string& u) { return eibd_tpuart_sendgroupreaddatagram(u, 1); },
         "EIBDutil->eibd_tpuart_sendgroupreaddatagram error calling function EIBSocketURL"},
        {"property read", [](const std::string& u) { return eibd_tpuart_sendpropertyreaddatagram(u, 1, 0, 1, 1, 1); },
         "EIBDutil->eibd_tpuart_sendpropertyreaddatagram error calling function EIBSocketURL"},
        {"property response",
         [](const std::string& u) { return eibd_tpuart_sendpropertyresponsedatagram(u, 1, 0, 1, 1, 1, Bytes{}); },
         "EIBDutil->eibd_tpuart_sendpropertyresponsedatagram error calling function EIBSocketURL"},
        {"function property command",
         [](const std::string& u) { return eibd_tpuart_sendfunctionpropertycommanddatagram(u, 1, 0, 1, Bytes{}); },
         "EIBDutil->eibd_tpuart_sendfunctionpropertydatagram error calling function EIBSocketURL"},
        {"function property state read",
         [](const std::string& u) { return eibd_tpuart_sendfunctionpropertystatereaddatagram(u, 1, 0, 1, Bytes{}); },
         "EIBDutil->eibd_tpuart_sendfunctionpropertydatagram error calling function EIBSocketURL"},
        {"individual address response",
         [](const std::string& u) { return eibd_tpuart_sendphysicaladdressresponsedatagram(u, 1); },
         "EIBDutil->eibd_tpuart_sendphysicaladdressresponsedatagram error calling function EIBSocketURL"},
        {"device descriptor",
         [](const std::string& u) { return eibd_tpuart_senddevicedescriptorresponsedatagram(u, 1, 1, Bytes{}); },
         "EIBDutil->eibd_tpuart_senddevicedescriptorresponsedatagram error calling function EIBSocketURL"},
    };
    for (const char* url : {"local:/tmp/nothing-listens", "ip:127.0.0.1:1"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(url) + ": " + c.what);
            int result = 0;
            const std::string console = hvratest::capture_stdout([&] { result = c.send(url); });
            EXPECT_EQ(result, -1);
            EXPECT_NE(console.find(c.line), std::string::npos) << console;
        }
    }
    KnxdConnection connection;
    int result = 0;
    const std::string console =
        hvratest::capture_stdout([&] { result = eibd_tpuart_connect("local:/tmp/nothing-listens", connection); });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(connection.open());
    EXPECT_NE(console.find("EIBDutil->eibd_tpuart_connect failed"), std::string::npos) << console;
}

// A value that its APDU cannot hold, or that is shorter than the service
// sends, is refused before anything reaches the daemon.
TEST(EibdSenders, RefuseValuesThatDoNotFitTheirApdu) {
    const LoudLog loud;
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    const std::string url = hvratest::kKnxdLocalUrl;
    const Bytes big(300, 0x11);
    const FailureCase cases[] = {
        {"group write of 254 bytes",
         [&](const std::string& u) { return eibd_tpuart_sendgroupwritedatagram(u, 1, 254 * 8, big); },
         "eibd_tpuart_sendgroupwritedatagram error: 254 payload bytes exceed the maximum of 253"},
        {"group write with fewer bytes than bits",
         [](const std::string& u) { return eibd_tpuart_sendgroupwritedatagram(u, 1, 16, Bytes{0x0C}); },
         "eibd_tpuart_sendgroupwritedatagram error: 1 payload bytes given, 2 needed"},
        {"short group write without a byte",
         [](const std::string& u) { return eibd_tpuart_sendgroupwritedatagram(u, 1, 1, Bytes{}); },
         "eibd_tpuart_sendgroupwritedatagram error: 0 payload bytes given, 1 needed"},
        {"property response of 27 bytes",
         [&](const std::string& u) {
             return eibd_tpuart_sendpropertyresponsedatagram(u, 1, 0, 1, 1, 1, std::span(big).first(27));
         },
         "eibd_tpuart_sendpropertyresponsedatagram error: 27 payload bytes exceed the maximum of 26"},
        {"function property of 29 bytes",
         [&](const std::string& u) {
             return eibd_tpuart_sendfunctionpropertycommanddatagram(u, 1, 0, 1, std::span(big).first(29));
         },
         "eibd_tpuart_sendfunctionpropertydatagram error: 29 payload bytes exceed the maximum of 28"},
        {"device descriptor 2 of 13 bytes",
         [&](const std::string& u) {
             return eibd_tpuart_senddevicedescriptorresponsedatagram(u, 2, 1, std::span(big).first(13));
         },
         "eibd_tpuart_senddevicedescriptorresponsedatagram error: 13 payload bytes given, 14 needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        const std::string console = hvratest::capture_stdout([&] { result = c.send(url); });
        EXPECT_EQ(result, -1);
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
    // Nothing of the refused ones reached the bus; a value that fits does.
    EXPECT_EQ(eibd_tpuart_sendgroupwritedatagram(url, 1, 8, Bytes{0x42}), 0);
    const auto frames = bus.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hex(frames[0].apdu), hex({0x00, 0x80, 0x42}));
}

}  // namespace
