// A real core process in the sandbox, and the ways the core tests talk to it:
// the suite's own clients, or raw bytes when a test needs a text no client
// would write.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FSMCoreutil.h"
#include "deadline_io.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "host_identity.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

namespace coretest {

using namespace std::chrono_literals;
using hvratest::Process;

class CoreFixture : public testing::Test {
protected:
    void SetUp() override {
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        hvratest::write_file(ghvra_resource_monitor_pid_file, std::to_string(getpid()) + "\n");
        ghvra_log_level = 1;
        gverbose = 0;
        // The supervisor's stand-in: leader of its own group, it records every
        // sign of life (SIGRTMAX-1) the core sends it.
        supervisor_ = Process::start_body("supervisor stand-in", [this] {
            setpgid(0, 0);
            sigset_t alive;
            sigemptyset(&alive);
            sigaddset(&alive, SIGRTMAX - 1);
            sigprocmask(SIG_BLOCK, &alive, nullptr);
            for (;;)
                if (sigwaitinfo(&alive, nullptr) == SIGRTMAX - 1) hvratest::write_file(signs_of_life_, "alive\n");
            return 0;
        });
        ASSERT_TRUE(supervisor_.ready(hvratest::when("it leads its own process group", [this] {
            for (const auto& p : hvratest::process_table())
                if (p.pid == supervisor_.pid()) return p.pgrp == p.pid;
            return false;
        })));
    }
    void TearDown() override {
        core_.stop();
        ghvra_log_level = saved_level_;
        gverbose = saved_verbose_;
    }

    // Starts the core as the launcher would: leader of its own process group.
    // Without a main manager, a reader of our own takes the core's posts: a
    // core that cannot post its start-up clean-up does not start. Whether a
    // reader is there is asked of the FIFO itself, not of its path: the path
    // outlives the reader of an earlier test of the same program.
    void start_core(int service_timeout = 5) {
        if (!fifo_has_reader()) {
            ASSERT_NO_FATAL_FAILURE(start_fifo_reader());
        }
        const pid_t supervisor = supervisor_.pid();
        core_ = Process::start_body("core", [service_timeout, supervisor]() -> int {
            setpgid(0, 0);
            // An earlier test of the same program may have played a gateway
            // daemon, whose framework lines would hide the core's readiness.
            leave_framework_console();
            use_socket_log_head("utility");
            gverbose = 1;
            ghvra_log_level = 3;
            openlogfile();
            ghvra_fsmcore_service_timeout = service_timeout;
            perform_FSMCore(supervisor);
        });
        ASSERT_TRUE(core_.ready(hvratest::when("its trash process runs and its command socket accepts",
                                               [this] { return trash_pid() > 0 && core_listening(); })));
    }

    // The statements posted on the non-query FIFO while no manager reads it,
    // in the order they arrived.
    static constexpr const char* kPostedFile = "/tmp/nonquery-posted";
    void start_fifo_reader() {
        hvratest::make_dirs(ghvra_database_fifo.substr(0, ghvra_database_fifo.rfind('/')));
        hvratest::write_file(kPostedFile, "");
        fifo_reader_ = Process::start_body("non-query FIFO reader", [] {
            ::mkfifo(ghvra_database_fifo.c_str(), 0660);
            // Read and write: the FIFO never reports the end while we hold it.
            const UniqueFd fifo(::open(ghvra_database_fifo.c_str(), O_RDWR | O_CLOEXEC));
            const UniqueFd out(::open(kPostedFile, O_WRONLY | O_APPEND | O_CLOEXEC));
            std::printf("reading the non-query FIFO\n");
            std::fflush(stdout);
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fifo.get(), buffer, sizeof buffer);
                if (n > 0 && ::write(out.get(), buffer, static_cast<size_t>(n)) != n) return 1;
            }
        });
        ASSERT_TRUE(fifo_reader_.ready(hvratest::prints("reading the non-query FIFO")));
    }

    // As the core opens it: a write end without a reader fails with ENXIO.
    static bool fifo_has_reader() {
        const UniqueFd fifo(::open(ghvra_database_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return fifo.valid();
    }

    bool core_listening() const {
        const UniqueFd fd(make_localtcpclient_socket(ghvra_fsmcommand_socket_file));
        return fd.valid();
    }

    // The core's children: the trash process (leader of its own group) and
    // the servants, running, parked or ended.
    std::vector<hvratest::ProcStat> children() const {
        std::vector<hvratest::ProcStat> out;
        for (const auto& p : hvratest::process_table())
            if (p.ppid == core_.pid()) out.push_back(p);
        return out;
    }
    pid_t trash_pid() const {
        for (const auto& p : children())
            if (p.pgrp == p.pid) return p.pid;
        return 0;
    }
    std::vector<hvratest::ProcStat> servants() const {
        std::vector<hvratest::ProcStat> out;
        for (const auto& p : children())
            if (p.pgrp != p.pid) out.push_back(p);
        return out;
    }

    // Waits until no handler of the core runs: every servant has ended or
    // moved to the trash process's group (so every request a handler sends
    // has been made).
    bool idle() const {
        return hvratest::wait_until([this] {
            for (const auto& s : servants())
                if (s.pgrp == core_.pid() && s.state != 'Z') return false;
            return true;
        });
    }

    // Sends `pieces` one after the other on one connection and reads until the
    // core closes it; `closed` tells whether it did within the bound.
    struct Exchange {
        std::string reply;
        bool closed = false;
    };
    Exchange raw_exchange(const std::vector<std::string>& pieces, std::chrono::seconds bound = 10s) const {
        const UniqueFd fd(make_localtcpclient_socket(ghvra_fsmcommand_socket_file));
        return exchange_on(fd.get(), pieces, bound);
    }
    // The same on a connection of the caller's; `apart` between the pieces
    // makes the server read them as separate blocks.
    static Exchange exchange_on(int connection, const std::vector<std::string>& pieces,
                                std::chrono::seconds bound = 10s, std::chrono::milliseconds apart = 0ms) {
        Exchange out;
        const int fd = connection;
        if (fd < 0) return out;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0 && apart > 0ms) std::this_thread::sleep_for(apart);
            if (!send_whole(fd, pieces[i])) break;
        }
        const IoDeadline deadline = std::chrono::steady_clock::now() + bound;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv_before(fd, buffer, sizeof buffer, deadline);
            if (n <= 0) {
                out.closed = n == 0 || errno == ECONNRESET;
                return out;
            }
            out.reply.append(buffer, static_cast<size_t>(n));
        }
    }

    Process supervisor_;
    const std::string signs_of_life_ = "/tmp/supervisor-signs-of-life";
    Process core_;
    Process fifo_reader_;

private:
    const int saved_level_ = ghvra_log_level;
    const int saved_verbose_ = gverbose;
};

}  // namespace coretest
