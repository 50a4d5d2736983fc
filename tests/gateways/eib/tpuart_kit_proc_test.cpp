// The TP-UART access through the driver-kit interface with the test kit on a
// simulated interface chip: telegrams of registered groups reach the
// registered callback from the kit's own thread, with their value; other
// bytes on the line (acknowledges, frames of other groups, broken frames,
// reads) do not; and writes reach the kit encoded.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "eib_bus_access.h"
#include "testsupport.h"
#include "tpuart_simulator.h"
#include "tpuart_test_kit.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Telegram {
    unsigned long cid;
    uint8_t eis_type;
    Bytes value;
};

std::mutex telegrams_mutex;
std::vector<Telegram> telegrams;

int record_telegram(uint16_t retval, unsigned long cid, const tpuart_state& state) {
    if (retval != 0) return 0;
    const std::lock_guard lock(telegrams_mutex);
    telegrams.push_back({cid, state.eisType, Bytes(state.dataBuf, state.dataBuf + state.datalen)});
    return 0;
}

std::vector<Telegram> received() {
    const std::lock_guard lock(telegrams_mutex);
    return telegrams;
}

class TpuartKitLine : public ::testing::Test {
protected:
    void SetUp() override {
        install_tpuart_kit(&kit_);
        const std::lock_guard lock(telegrams_mutex);
        telegrams.clear();
    }
    void TearDown() override { install_tpuart_kit(nullptr); }

    hvratest::TpuartSimulator chip_;
    hvratest::TpuartTestKit kit_{chip_.device_path()};
};

TEST_F(TpuartKitLine, TelegramsOfRegisteredGroupsReachTheCallback) {
    ASSERT_EQ(tpuart_connect(4001), 0);
    TpuartKit& kit = tpuart_kit();
    const uint32_t switching = kit.next_cid();
    const uint32_t value = kit.next_cid();
    ASSERT_EQ(kit.listen(switching, 0x0A03, record_telegram, 1), 0);  // 1/2/3
    ASSERT_EQ(kit.listen(value, 0x0A05, record_telegram, 7), 0);      // 1/2/5
    EXPECT_NE(kit.listen(kit.next_cid(), 0x0A06, nullptr, 1), 0);

    using Sim = hvratest::TpuartSimulator;
    Bytes broken = Sim::group_write(0x1101, 0x0A05, {0x99, 0x99}, false);
    broken.back() ^= 0x01;
    const Bytes long_value = Sim::group_write(0x1101, 0x0A05, {0x0C, 0x1A}, false);

    chip_.send({Sim::kAcknowledge});
    chip_.send(Sim::group_write(0x1101, 0x0A03, {0x01}, true));
    chip_.send({Sim::kBusy});
    chip_.send(Sim::group_write(0x1101, 0x0A04, {0x01}, true));        // not registered
    chip_.send(broken);                                                // bad check octet
    chip_.send(Sim::frame(0x1101, 0x0A03, true, {0x00, 0x00}));        // a read
    chip_.send(Sim::frame(0x1101, 0x0A03, false, {0x00, 0x81}));       // individual, same number
    chip_.send(Bytes(long_value.begin(), long_value.begin() + 4));    // a frame in two pieces
    chip_.send(Bytes(long_value.begin() + 4, long_value.end()));
    chip_.send(Sim::frame(0x1101, 0x0A03, true, {0x00, 0x40}));        // a response, value 0

    ASSERT_TRUE(hvratest::wait_until([] { return received().size() >= 3; }));
    const auto got = received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].cid, switching);
    EXPECT_EQ(got[0].eis_type, 1);
    EXPECT_EQ(got[0].value, Bytes{0x01});
    EXPECT_EQ(got[1].cid, value);
    EXPECT_EQ(got[1].eis_type, 7);
    EXPECT_EQ(got[1].value, (Bytes{0x0C, 0x1A}));
    EXPECT_EQ(got[2].cid, switching);
    EXPECT_EQ(got[2].value, Bytes{0x00});
}

TEST_F(TpuartKitLine, OperationsHandTheKitEncodedValues) {
    ASSERT_EQ(tpuart_connect(4001), 0);
    EXPECT_EQ(tpuart_sendeibdatagram("1/2/3", "EIS_5_Value", "21"), 0);
    EXPECT_EQ(tpuart_sendeibsyncread("1/2/4", "EIS_1_Switching"), 0);
    const auto writes = kit_.writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].group, 0x0A03);
    EXPECT_EQ(writes[0].value, (Bytes{0x0C, 0x1A}));
    EXPECT_EQ(writes[0].eis_type, 7);
    const auto reads = kit_.reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].group, 0x0A04);
    EXPECT_EQ(reads[0].eis_type, 1);
}

}  // namespace
