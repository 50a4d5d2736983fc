// A panel that accepts the connection and never answers, with no time limit
// from the caller: the handshake gives up after its own 5 seconds.
#include <gtest/gtest.h>

#include <memory>

#include "OmniLinkDll.h"
#include "hai_panel_sim.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;

TEST(OmniLinkSlow, SilentPanelWithoutALimitFromTheCaller) {
    hvratest::HaiPanelSim panel({}, {1, 2, 3, 4, 5}, hvratest::HaiPanelSim::Session::Silent);
    cOmniLink link;
    ASSERT_EQ(link.Connect({127, 0, 0, 1}, panel.port(), {}, 0), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return link.GetState() == eOL_ST_NEGOTIATING; }));
    EXPECT_TRUE(hvratest::wait_until([&] { return link.GetState() == eOL_ST_DOWN; }, 30s));
    EXPECT_TRUE(panel.wait_closed(1));
}

}  // namespace
