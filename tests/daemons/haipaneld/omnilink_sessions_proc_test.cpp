// The session functions over the one session table of the process (made once,
// as the daemon makes it): index checks, a Connect while up, the one-shot
// sender, and the receive queue kept across a dropped session.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "OmniLinkDll.h"
#include "SendMessage.h"
#include "hai_panel_sim.h"
#include "omnilink_test_kit.h"
#include "testsupport.h"

namespace {

using hvratest::HaiPanelSim;
using hvratest::PanelBytes;
using hvratest::wait_until;

using omnilink_test::kLoopback;
using omnilink_test::kPrivateKey;
using omnilink_test::kSessionId;

class OmniLinkSessions : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Initialize(1), 0); }
    void TearDown() override {
        Disconnect(0);
        EXPECT_TRUE(wait_until([] { return GetState(0) == eOL_ST_DOWN; }));
    }
    void connect() {
        if (!panel_) panel_ = std::make_unique<HaiPanelSim>(kPrivateKey, kSessionId);
        EXPECT_EQ(Connect(0, kLoopback, panel_->port(), kPrivateKey, 0), 0);
        ASSERT_TRUE(wait_until([] { return std::strcmp(GetStateStr(0), "UP") == 0; }));
    }
    std::vector<hvratest::PanelPacket> messages() { return omnilink_test::messages(*panel_); }
    std::unique_ptr<HaiPanelSim> panel_;
};

TEST_F(OmniLinkSessions, TableIsMadeOnceAndIndexesAreChecked) {
    EXPECT_EQ(Initialize(0), -1);
    EXPECT_EQ(Initialize(1), -1);
    EXPECT_EQ(mainInteractiveNum, 1);
    EXPECT_STREQ(GetStateStr(0), "DOWN");
    EXPECT_STREQ(GetStateStr(1), "INVALID SESSION");
    EXPECT_EQ(GetState(1), -1);
    EXPECT_EQ(Connect(1, kLoopback, 1, kPrivateKey, 0), -1);
    EXPECT_EQ(Disconnect(1), -1);
    EXPECT_EQ(Send(1, 22, {}), -1);
    uint8_t type = 0;
    std::array<uint8_t, 255> data{};
    uint16_t length = 7;
    EXPECT_EQ(Receive(1, type, data, length), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(LogActivation(1, 1), -1);
}

TEST_F(OmniLinkSessions, ConnectWhileUpIsIgnoredAndASenderSendsOnce) {
    connect();
    EXPECT_EQ(Connect(0, kLoopback, panel_->port(), kPrivateKey, 0), 0);
    EXPECT_EQ(LogActivation(0, 1), 0);

    SendMessage::SendMessage sender(0);
    EXPECT_EQ(sender.Ready(), 1);
    const uint8_t command[] = {1, 0, 0, 0, 5};
    EXPECT_EQ(sender.SendCommand(20, command), 0);
    EXPECT_EQ(sender.Ready(), 0);
    EXPECT_EQ(sender.SendCommand(20, command), 0);
    // A message after the spent sender's second try shows where that try would be.
    EXPECT_EQ(Send(0, 22, {}), 0);

    ASSERT_TRUE(panel_->wait_packets(5));
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].message_type, 21);
    EXPECT_EQ(sent[0].data, PanelBytes{1});
    EXPECT_EQ(sent[0].sequence, 3);  // on the first session: the second Connect did nothing
    EXPECT_EQ(sent[1].message_type, 20);
    EXPECT_EQ(sent[1].data, (PanelBytes{1, 0, 0, 0, 5}));
    EXPECT_EQ(sent[2].message_type, 22);
    EXPECT_EQ(panel_->connections(), 1);
}

TEST_F(OmniLinkSessions, QueueLosesItsOldestAndOutlivesTheSession) {
    connect();
    // 101 messages, then the panel goes: the link is down only once it has
    // read (and queued) everything the panel sent before.
    PanelBytes burst;
    for (int i = 1; i <= 101; ++i) {
        const PanelBytes one = panel_->packet({0x2E, {static_cast<uint8_t>(i)}}, static_cast<uint16_t>(i));
        burst.insert(burst.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(panel_->send(burst));
    panel_->drop();
    ASSERT_TRUE(wait_until([] { return GetState(0) == eOL_ST_DOWN; }));

    uint8_t type = 0;
    std::array<uint8_t, 255> data{};
    uint16_t length = 0;
    EXPECT_EQ(Receive(0, type, data, length), 0);  // nothing while down

    connect();
    for (int i = 2; i <= 101; ++i) {
        ASSERT_EQ(Receive(0, type, data, length), 1) << i;
        EXPECT_EQ(type, 0x2E);
        EXPECT_EQ(data[0], i);
    }
    EXPECT_EQ(Receive(0, type, data, length), 0);
    EXPECT_EQ(length, 0);
}

}  // namespace
