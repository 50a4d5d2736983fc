// The Omni-Link II link against the panel simulator on loopback: the session
// set-up, the sequence numbers, what the link queues and drops from the
// panel, refused and silent panels, a dropped connection, the end of a
// session, and two threads sending at once.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "OmniLinkDll.h"
#include "hai_panel_sim.h"
#include "logging.h"
#include "omnilink_test_kit.h"
#include "testsupport.h"

namespace {

using hvratest::HaiPanelSim;
using hvratest::PanelBytes;
using hvratest::PanelMessage;
using hvratest::wait_until;
using namespace std::chrono_literals;

using omnilink_test::kLoopback;
using omnilink_test::kPrivateKey;
using omnilink_test::kSessionId;

struct Taken {
    uint8_t type = 0;
    PanelBytes data;
    bool operator==(const Taken&) const = default;
};

class OmniLink : public testing::Test {
protected:
    void SetUp() override { ghvra_log_level = 3; }
    void TearDown() override { ghvra_log_level = saved_level_; }

    // A panel of the given kind and a link asked to connect to it.
    void start(HaiPanelSim::Session session = HaiPanelSim::Session::Grant, uint16_t limit_ms = 0) {
        panel_ = std::make_unique<HaiPanelSim>(kPrivateKey, kSessionId, session);
        link_ = std::make_unique<cOmniLink>();
        EXPECT_EQ(link_->Connect(kLoopback, panel_->port(), kPrivateKey, limit_ms), 0);
    }
    bool state_is(eConnStatus state) {
        return wait_until([&] { return link_->GetState() == state; });
    }
    // What the link has queued, once `count` messages have come.
    std::vector<Taken> take(size_t count) {
        std::vector<Taken> out;
        wait_until([&] {
            uint8_t type = 0;
            std::array<uint8_t, 255> data{};
            uint16_t length = 0;
            while (link_->Receive(type, data, length) > 0) out.push_back({type, PanelBytes(data.begin(), data.begin() + length)});
            return out.size() >= count;
        });
        return out;
    }
    std::vector<hvratest::PanelPacket> messages() { return omnilink_test::messages(*panel_); }
    PanelBytes packet(uint8_t type, PanelBytes data, HaiPanelSim::Spoil spoil = HaiPanelSim::Spoil::None) {
        return panel_->packet({type, std::move(data)}, ++panel_sequence_, spoil);
    }

    std::unique_ptr<HaiPanelSim> panel_;
    std::unique_ptr<cOmniLink> link_;  // after the panel: it goes first
    uint16_t panel_sequence_ = 0;
    const int saved_level_ = ghvra_log_level;
};

PanelBytes operator+(PanelBytes a, const PanelBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(OmniLink, HandshakeThenSequenceNumbersThreeAndFour) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    ASSERT_TRUE(panel_->wait_packets(2));
    const auto setup = panel_->packets();
    EXPECT_EQ(setup[0].raw, (PanelBytes{0x00, 0x01, 0x01, 0x00}));
    EXPECT_EQ(PanelBytes(setup[1].raw.begin(), setup[1].raw.begin() + 4), (PanelBytes{0x00, 0x02, 0x03, 0x00}));
    EXPECT_EQ(setup[1].raw.size(), 20u);
    // Under the key derived from the session id: the id, sequence 2 mixed in, zeros.
    EXPECT_EQ(setup[1].deciphered,
              (PanelBytes{0x3A, 0x51 ^ 0x02, 0x07, 0xC2, 0x9E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    const uint8_t first[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(link_->Send(36, first), 0);
    EXPECT_EQ(link_->Send(22, {}), 0);
    ASSERT_TRUE(panel_->wait_packets(4));
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].sequence, 3);
    EXPECT_EQ(sent[0].raw.size(), 20u);
    EXPECT_EQ(sent[0].start, 0x21);
    EXPECT_EQ(sent[0].message_type, 36);
    EXPECT_EQ(sent[0].data, (PanelBytes{1, 2, 3, 4}));
    EXPECT_TRUE(sent[0].crc_ok);
    EXPECT_EQ(sent[1].sequence, 4);
    EXPECT_EQ(sent[1].message_type, 22);
    EXPECT_TRUE(sent[1].data.empty());
    EXPECT_TRUE(sent[1].crc_ok);
}

TEST_F(OmniLink, PacketsInOneReadAndOverTwoReadsAreQueuedInOrder) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    const PanelBytes first = packet(0x23, {1, 2});
    ASSERT_TRUE(panel_->send(first + packet(0x24, {3})));
    ASSERT_TRUE(panel_->wait_taken());
    const PanelBytes split = packet(0x25, PanelBytes(20, 7));  // two blocks
    ASSERT_TRUE(panel_->send(PanelBytes(split.begin(), split.begin() + 10)));
    ASSERT_TRUE(panel_->wait_taken());
    ASSERT_TRUE(panel_->send(PanelBytes(split.begin() + 10, split.end())));
    const std::vector<Taken> expected = {{0x23, {1, 2}}, {0x24, {3}}, {0x25, PanelBytes(20, 7)}};
    EXPECT_EQ(take(3), expected);
}

TEST_F(OmniLink, SpoiltPacketsAreDropped) {
    using Spoil = HaiPanelSim::Spoil;
    const struct {
        const char* name;
        Spoil spoil;
        std::vector<Taken> kept;  // of a good A sent with the spoilt packet, then a good B
        const char* line;
    } cases[] = {
        // Nothing tells where the next packet starts: what came with it goes too.
        {"another packet type", Spoil::PacketType, {{0x31, {2}}}, nullptr},
        {"a wrong start character", Spoil::Start, {{0x31, {2}}},
         "OmniLinkDll->receive: dropped a packet from the panel with a wrong start character"},
        {"a wrong CRC", Spoil::Crc, {{0x30, {1}}, {0x31, {2}}},
         "OmniLinkDll->receive: dropped a packet from the panel with a wrong CRC (sequence 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel_sequence_ = 0;
        start();
        ASSERT_TRUE(state_is(eOL_ST_UP));
        const PanelBytes spoilt = packet(0x2F, {9, 9, 9}, c.spoil);
        ASSERT_TRUE(panel_->send(spoilt + packet(0x30, {1})));
        ASSERT_TRUE(panel_->wait_taken());
        ASSERT_TRUE(panel_->send(packet(0x31, {2})));
        EXPECT_EQ(take(c.kept.size()), c.kept);
        if (c.line != nullptr) {
            EXPECT_TRUE(hvratest::wait_for_syslog(c.line));
        }
        link_.reset();
    }
}

TEST_F(OmniLink, RefusedOrSilentPanelLeavesTheLinkDown) {
    const struct {
        const char* name;
        HaiPanelSim::Session session;
        size_t packets;  // that the panel received
    } cases[] = {
        {"new session refused", HaiPanelSim::Session::RefuseNew, 1},
        {"secure connection refused", HaiPanelSim::Session::RefuseSecure, 2},
        {"silent after the accept", HaiPanelSim::Session::Silent, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.session, 200);
        EXPECT_TRUE(panel_->wait_closed(1));
        EXPECT_TRUE(state_is(eOL_ST_DOWN));
        EXPECT_EQ(panel_->packets().size(), c.packets);
        const uint8_t data[] = {1};
        EXPECT_EQ(link_->Send(36, data), 0);  // dropped while down
        link_.reset();
        EXPECT_EQ(panel_->packets().size(), c.packets);
        EXPECT_EQ(panel_->connections(), 1);
    }
}

TEST_F(OmniLink, NobodyListening) {
    link_ = std::make_unique<cOmniLink>();
    EXPECT_EQ(link_->Connect(kLoopback, 1, kPrivateKey, 0), 0);
    EXPECT_TRUE(state_is(eOL_ST_DOWN));
}

TEST_F(OmniLink, DroppedConnectionGoesDownUntilTheNextConnect) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    panel_->drop();
    ASSERT_TRUE(state_is(eOL_ST_DOWN));
    EXPECT_EQ(link_->Send(22, {}), 0);
    EXPECT_EQ(panel_->connections(), 1);

    EXPECT_EQ(link_->Connect(kLoopback, panel_->port(), kPrivateKey, 0), 0);
    ASSERT_TRUE(state_is(eOL_ST_UP));
    EXPECT_EQ(panel_->connections(), 2);
    EXPECT_EQ(link_->Send(22, {}), 0);
    ASSERT_TRUE(panel_->wait_packets(5));
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 1u);  // the send while down never left
    EXPECT_EQ(sent[0].sequence, 3);
    EXPECT_TRUE(sent[0].crc_ok);  // the key was derived again from the private key
}

TEST_F(OmniLink, DisconnectEndsTheSession) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    EXPECT_EQ(link_->Disconnect(), 0);
    EXPECT_EQ(link_->GetState(), eOL_ST_DOWN);
    ASSERT_TRUE(panel_->wait_closed(1));
    const auto packets = panel_->packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[2].raw, (PanelBytes{0xFF, 0xFF, 0x05, 0x00}));
    EXPECT_EQ(link_->Disconnect(), 0);
    EXPECT_EQ(panel_->packets().size(), 3u);
}

TEST_F(OmniLink, EndOfProcessJoinsTheThreadOfALiveSession) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    link_.reset();
    EXPECT_TRUE(panel_->wait_closed(1));
}

TEST_F(OmniLink, LongestMessageIsSentLongerIsRefused) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    PanelBytes data(255);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(link_->Send(0x40, data), -1);
    data.pop_back();
    EXPECT_EQ(link_->Send(0x41, data), 0);
    ASSERT_TRUE(panel_->wait_packets(3));
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message_type, 0x41);
    EXPECT_EQ(sent[0].sequence, 3);
    EXPECT_EQ(sent[0].raw.size(), 276u);
    EXPECT_EQ(sent[0].length, 255);
    EXPECT_EQ(sent[0].data, data);
    EXPECT_TRUE(sent[0].crc_ok);
}

TEST_F(OmniLink, TwoThreadsSendingKeepPacketsWholeAndNumbersRising) {
    start();
    ASSERT_TRUE(state_is(eOL_ST_UP));
    constexpr int kEach = 1000;
    const auto sender = [this](uint8_t who) {
        for (int i = 0; i < kEach; ++i) {
            const uint8_t data[] = {who, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x5A, 0xA5};
            link_->Send(who, data);
        }
    };
    std::thread a(sender, uint8_t{1});
    std::thread b(sender, uint8_t{2});
    a.join();
    b.join();
    ASSERT_TRUE(panel_->wait_packets(2 + 2 * kEach));
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 2u * kEach);
    int next[3] = {0, 0, 0};
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& p = sent[i];
        ASSERT_EQ(size_t{p.sequence}, 3 + i);
        ASSERT_TRUE(p.crc_ok);
        ASSERT_EQ(p.start, 0x21);
        ASSERT_EQ(p.data.size(), 5u);
        ASSERT_TRUE(p.message_type == 1 || p.message_type == 2);
        const int count = p.data[1] << 8 | p.data[2];
        ASSERT_EQ(p.data, (PanelBytes{p.message_type, p.data[1], p.data[2], 0x5A, 0xA5}));
        ASSERT_EQ(count, next[p.message_type]++);
    }
}

}  // namespace
