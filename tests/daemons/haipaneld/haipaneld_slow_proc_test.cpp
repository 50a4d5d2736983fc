// haipaneld with its panel away: it announces its port at once, waits out the
// session's 15 seconds, then serves the core all the same and keeps asking
// for the session.
#include "haipaneld_test_kit.h"

using namespace haipaneld_test;

TEST_F(Daemon, PanelUnreachable) {
    // A port that nobody listens on: the simulator is made and gone.
    uint16_t gone = 0;
    {
        hvratest::HaiPanelSim panel(omnilink_test::kPrivateKey, omnilink_test::kSessionId);
        gone = panel.port();
    }
    ASSERT_NO_FATAL_FAILURE(runner(panel_settings(gone)));
    start();
    ASSERT_TRUE(daemon.ready(hvratest::prints("0, ")));
    EXPECT_FALSE(panel_log_has("HAI Central"));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_log_has("HAI Central"); }, std::chrono::seconds(25)));
    EXPECT_FALSE(panel_log_has("Connection established!"));
    EXPECT_EQ(call("SERVICE_RUNONELEMENT", {"700", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "720"}), 0);
    EXPECT_TRUE(hvratest::wait_until([&] { return panel_log_has("HAI session down, connecting again"); }));
}
