// The ECHOBUS poller as a process beside a real main manager with polled
// modules seeded and a scripted core that answers every request 0.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FSMCoreECHOBUSPollerutil.h"
#include "dbsettings_core.h"
#include "dbsettings_timers.h"
#include "emulation.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

namespace echobustest {

inline const std::string kRecord = "/tmp/core-requests";
inline const std::string kAnswers = "/tmp/core-answers";

// A module row of the polled view: `boolean` 1 digital, 0 analog.
inline std::string module(int id, int boolean, int card, const std::string& optionalp) {
    return "INSERT INTO HVRAD_OBJECT (ID, TYPE, IS_BOOLEAN, MSP, IS_READABLE, OPTIONALP) VALUES (" +
           std::to_string(id) + ", 'ECHOBUS_MODULE', " + std::to_string(boolean) + ", '" + std::to_string(card) +
           "', 1, '" + optionalp + "');";
}

class EchobusPoller : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
    }
    void TearDown() override {
        poller_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(const std::string& rows) {
        if (!rows.empty()) {
            ASSERT_EQ(managertest::sql(rows), "");
        }
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        poller_ = hvratest::Process::start_body("ECHOBUS poller", []() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_FSMCoreEchobusPoller(getppid(), 0);
        });
        ASSERT_TRUE(poller_.ready(hvratest::prints("Local socket endpoint for reload-polling-list commands created")));
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_echobuspoller_socket_file, text).reply;
    }
    // The object ids of the polls the core received so far, in order.
    std::vector<std::string> polled() const {
        std::vector<std::string> out;
        for (const auto& r : core_.requests()) {
            if (r.name != "SERVICE_RUNONELEMENT") continue;
            EXPECT_EQ(r.params, (std::vector<std::string>{r.params.empty() ? "" : r.params[0], "GETVALUE", "NO-VALUE",
                                                          "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}));
            if (!r.params.empty()) out.push_back(r.params[0]);
        }
        return out;
    }

    hvratest::RecordingProxy core_;
    hvratest::Process poller_;
};

}  // namespace echobustest
