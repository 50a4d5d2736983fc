// The time limits of the notification actions, waited out: a mail sender
// still running at 30 seconds and a push script still running at 60.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "notification_fixture.h"
#include "notifications.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

// The sender and what it started are ended together, and the caller learns it.
TEST_F(Notifications, MailSenderKilledWithItsGroup) {
    ASSERT_NO_FATAL_FAILURE(object(60, "NOTIFY_EMAIL", "text", "", -1, 1));
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    hvratest::write_file("/var/run/hvrasendemail.sleep", "300");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(roe("60", "SENDMAIL"), 25);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kMailSendLimit);
    const pid_t group = static_cast<pid_t>(std::stol(hvratest::read_file("/var/run/hvrasendemail.pid")));
    EXPECT_TRUE(wait_until([&] {
        for (const auto& p : hvratest::process_table())
            if (p.pgrp == group && p.state != 'Z') return false;
        return true;
    }));
    EXPECT_TRUE(wait_until([&] { return track_values() == std::vector<std::string>{"Error for exit status 1"}; }));
    EXPECT_TRUE(hvratest::wait_for_syslog(
        "error processing object id 60: sending e-mail notify failed due to child not exit after 30-seconds mail "
        "delivery, kill inner process group " +
        std::to_string(group)));
}

TEST_F(Notifications, PushScriptEndedAfterItsLimit) {
    ASSERT_NO_FATAL_FAILURE(object(100, "NOTIFY_VIDEO", "motion", "ALARM", -1));
    ASSERT_EQ(sql("INSERT INTO HVRA_WEB_CONFIGURATION (NAME, VALUE) VALUES ('push_send_video_notifications', '1');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    hvratest::write_file("/var/run/runscript.sleep", "300");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(roe("100", "INSERT", "NO-VALUE"), 9);
    EXPECT_GE(std::chrono::steady_clock::now() - started, kPushScriptLimit);
    EXPECT_EQ(hvratest::read_file("/var/run/runscript.calls"), "<--script><../../push/scripts/push.send><--id><100><&>\n");
}

}  // namespace
