// The bus intake through the real core and main manager on a seeded
// database: a recording proxy in front of the core keeps every request the
// core's servants send to it, and the requests go in as a gateway's script
// sends them, with hvracmd -t FSMCORE. Rows are read back once the
// manager's FIFO has drained up to a mark posted behind them.
#pragma once

#include <sys/wait.h>

#include <string>
#include <string_view>

#include "model_fixture.h"
#include "recording_proxy.h"

namespace coretest {

class IntakeFixture : public ModelFixture {
protected:
    void TearDown() override {
        proxy_ = {};
        ModelFixture::TearDown();
    }

    // The manager and the core, then the proxy in front of the core.
    void start_recording(const std::string& record) {
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, record);
    }

    hvratest::Sents taken(std::string_view skip = {}) { return proxy_.taken(skip); }

    // hvracmd as a gateway's script runs it; its exit status is the core's number.
    static int hvracmd(std::string_view name, const std::string& items) {
        Process p = Process::start_program(
            "hvracmd", {hvratest::built("clients/hvracmd/hvracmd"), "-t", "FSMCORE", "-s",
                        ghvra_fsmcommand_socket_file, "-f", std::string(name), "-p", items});
        const int status = p.wait(10s);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The FIFO has drained up to here: a mark posted behind the report's writes.
    ::testing::AssertionResult drained() {
        static int mark = 100;
        ++mark;
        if (make_DBManager_local_nonquery("PRAGMA user_version = " + std::to_string(mark) + ";\n") < 0)
            return ::testing::AssertionFailure() << "mark not posted";
        return eventually("PRAGMA user_version;", std::to_string(mark) + "\n");
    }

    hvratest::RecordingProxy proxy_;
};

}  // namespace coretest
