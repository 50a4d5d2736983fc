// What the EIB gateway's process tests share: a real main manager on a
// seeded copy of the fixture database, a real core behind a recording proxy,
// the EIB gateway started as a process of the test, hvracmd as the
// installer's driver, and counting in the gateway's output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "EIBGatewayutil.h"
#include "core_fixture.h"
#include "dbmanager_processes.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "recording_proxy.h"
#include "dbsettings_core.h"
#include "dbsettings_eib.h"

namespace eibtest {

class EibGatewayFixture : public coretest::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::make_dirs("/tmp/hvra_variables/db");
        hvratest::write_file(managertest::kDatabase, hvratest::read_file(hvratest::built("db/main.db")), 0600);
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        gateway_.stop();
        proxy_ = {};
        manager_.stop();
        CoreFixture::TearDown();
    }

    // The manager on `seed` (none: the bare fixture database), the core and its proxy.
    void start_manager_and_core(const char* seed) {
        if (seed != nullptr) {
            ASSERT_EQ(managertest::sql(seed), "");
        }
        manager_ = hvratest::start_main_manager([] {
            ghvra_database_file = managertest::kDatabase;
            ghvra_log_level = 1;
        });
        ASSERT_TRUE(manager_.ready(hvratest::main_manager_serves()));
        ASSERT_NO_FATAL_FAILURE(start_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests");
    }
    // The EIB gateway, after `before` has run in its process (a kit to install).
    void start_gateway_process(std::function<void()> before = {}) {
        gateway_ = hvratest::Process::start_body("EIB gateway", [before]() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            if (before) before();
            perform_EIBGateway(getppid());
        });
    }

    // hvracmd -t EIBLOCAL with `function` and "section|destination|type|payload"; its exit status.
    static int hvracmd(const std::string& function, const std::string& parameters) {
        hvratest::Process p = hvratest::Process::start_program(
            "hvracmd", {hvratest::built("clients/hvracmd/hvracmd"), "-t", "EIBLOCAL", "-s", ghvra_eibcommand_socket_file,
                        "-f", function, "-p", parameters});
        const int status = p.wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The end of the pipe that `pid` holds with `access` (O_RDONLY, O_WRONLY),
    // opened anew with `open_as` (by default the same): for a speaker's read
    // end opened for writing, a way into its pipe.
    static UniqueFd pipe_end(pid_t pid, int access, int open_as = -1) {
        const std::string proc = "/proc/" + std::to_string(pid);
        for (int fd = 0; fd < 64; ++fd) {
            char link[64] = {};
            if (readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1) <= 0 ||
                std::string(link).rfind("pipe:", 0) != 0)
                continue;
            const std::string info = hvratest::read_file(proc + "/fdinfo/" + std::to_string(fd));
            const size_t at = info.find("flags:");
            if (at != std::string::npos &&
                static_cast<int>(std::stoul(info.substr(at + 6), nullptr, 8) & O_ACCMODE) == access)
                return UniqueFd(open((proc + "/fd/" + std::to_string(fd)).c_str(),
                                     (open_as < 0 ? access : open_as) | O_CLOEXEC));
        }
        return UniqueFd();
    }

    size_t count(const std::string& fragment) const {
        const std::string out = gateway_.output();
        size_t n = 0;
        for (size_t at = 0; (at = out.find(fragment, at)) != std::string::npos; ++at) ++n;
        return n;
    }
    bool printed_soon(const std::string& fragment) const {
        return hvratest::wait_until([&] { return gateway_.printed(fragment); });
    }
    // The parameters of every RECEIVEEIBUSDATAGRAM the core received, in order.
    std::vector<std::vector<std::string>> received() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : proxy_.named(fsmreq::RECEIVEEIBUSDATAGRAM)) out.push_back(r.params);
        return out;
    }

    hvratest::Process manager_;
    hvratest::RecordingProxy proxy_;
    hvratest::Process gateway_;
};

}  // namespace eibtest
