// The eibd access of the EIB gateway's children against a real knxd: the
// value texts and EIS types of the object model become group writes of the
// right bit length, reads become group reads; and the listener's TCP client
// of the EIBD gateway's notify endpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "eib_bus_access.h"
#include "knxd_bus.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(EibdAccess, GroupWritesCarryTheTypesBitLength) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    const struct {
        const char* type;
        const char* payload;
        Bytes apdu;  // a short value rides in the APCI byte; a longer one follows it
    } cases[] = {
        {"EIS_1_Switching", "1", {0x00, 0x81}},
        {"EIS_5_Value", "21", {0x00, 0x80, 0x0C, 0x1A}},
        {"HVRA_100_3-SetPointsChain", "21;19;17", {0x00, 0x80, 0x0C, 0x1A, 0x07, 0x6C, 0x06, 0xA4}},
        {"HVRA_101_8bit-StatusByte", "1;0;0;0;0;0;0;1", {0x00, 0x80, 0x81}},
        {"EIS_6_Scaling", "100", {0x00, 0x80, 0x64}},
    };
    for (const auto& c : cases) EXPECT_EQ(eib_eibd_sendeibdatagram(hvratest::kKnxdLocalUrl, "1/2/3", c.type, c.payload), 0) << c.type;
    EXPECT_EQ(eib_eibd_sendeibsyncread(hvratest::kKnxdIpUrl, "0/0/9", "EIS_5_Value"), 0);
    const size_t count = std::size(cases) + 1;
    const auto frames = bus.wait_for_frames(count);
    ASSERT_EQ(frames.size(), count);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].type);
        EXPECT_TRUE(frames[i].group);
        EXPECT_EQ(frames[i].destination, 2563);
        EXPECT_EQ(frames[i].apdu, cases[i].apdu);
    }
    EXPECT_EQ(frames.back().destination, 9);
    EXPECT_EQ(frames.back().apdu, (Bytes{0x00, 0x00}));
}

TEST(EibdAccess, RefusesWhatItCannotConvertBeforeTheDaemon) {
    const int saved_verbose = gverbose;
    const int saved_level = ghvra_log_level;
    gverbose = 1;
    ghvra_log_level = 3;
    const std::string url = "local:/tmp/nothing-listens";
    const struct {
        const char* what;
        const char* group;
        const char* type;
        const char* payload;  // null: a read
        const char* line;
    } cases[] = {
        {"bad address", "x/2/3", "EIS_1_Switching", "1",
         "EIButil->eibd_tpuart_sendeibdatagram error converting destination group address 'x/2/3' into numeric value"},
        {"bad type", "1/2/3", "EIS_77", "1",
         "EIButil->eibd_tpuart_sendeibdatagram error converting eistype 'EIS_77' into numeric value"},
        {"bad payload", "1/2/3", "HVRA_100_3-SetPointsChain", "21;19",
         "EIButil->eibd_tpuart_sendeibdatagram error converting payload '21;19' into byte stream value"},
        {"a good write, no daemon", "1/2/3", "EIS_1_Switching", "1",
         "EIBDutil->eibd_tpuart_sendgroupwritedatagram error calling function EIBSocketURL"},
        {"read of a bad address", "1/8/3", "EIS_1_Switching", nullptr,
         "EIButil->eibd_tpuart_sendeibsyncread error converting destination group address '1/8/3' into numeric "
         "value"},
        {"read of a bad type", "1/2/3", "", nullptr,
         "EIButil->eibd_tpuart_sendeibsyncread error converting eistype '' into numeric value"},
        {"a good read, no daemon", "1/2/3", "1", nullptr,
         "EIBDutil->eibd_tpuart_sendgroupreaddatagram error calling function EIBSocketURL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        const std::string console = hvratest::capture_stdout([&] {
            result = c.payload != nullptr ? eib_eibd_sendeibdatagram(url, c.group, c.type, c.payload)
                                          : eib_eibd_sendeibsyncread(url, c.group, c.type);
        });
        EXPECT_EQ(result, -1);
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
    gverbose = saved_verbose;
    ghvra_log_level = saved_level;
}

TEST(EibdAccess, ConnectsToTheNotifyEndpointOr105) {
    const UniqueFd listener(make_internet_socket(45221, 4, "127.0.0.1"));
    ASSERT_TRUE(listener);
    int connection = -1;
    ASSERT_EQ(eib_eibd_connect("127.0.0.1", 45221, connection), 0);
    EXPECT_GE(connection, 0);
    EXPECT_EQ(eib_eibd_disconnect(connection), 0);

    connection = -1;
    const int saved_verbose = gverbose;
    gverbose = 1;
    const std::string console = hvratest::capture_stdout(
        [&] { EXPECT_EQ(eib_eibd_connect("127.0.0.1", 45299, connection), 105); });
    gverbose = saved_verbose;
    EXPECT_EQ(connection, -1);
    EXPECT_NE(console.find("EIButil->eib_eibd_connect error opening socket EIBDGateway clientside for BusMonitor"),
              std::string::npos)
        << console;
}

}  // namespace
