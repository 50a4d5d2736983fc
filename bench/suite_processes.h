// The main manager and the core forked from a benchmark program, on a fresh
// database the benchmark fills first, and a runner started as the core starts
// it: the one start-up the suite benchmarks share.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DBManagerutil.h"
#include "FSMCoreutil.h"
#include "bench_support.h"
#include "child_process.h"
#include "deadline_io.h"
#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "host_identity.h"
#include "process_kit.h"
#include "sqliteutil.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"

namespace benchsupport {

inline bool wait_for(const std::function<bool()>& ready,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The main database's schema (db/main.sql under `source_dir`), for a
// benchmark to add its rows to.
inline std::string main_schema(const std::string& source_dir) {
    std::ifstream schema(source_dir + "/db/main.sql");
    std::stringstream text;
    text << schema.rdbuf();
    return text.str();
}

// Runs `statements` on ghvra_database_file, before the manager opens it or
// beside the running suite: a lock the manager or the core holds at that
// moment (their start-up writes) is waited out as the managers wait for
// each other, not taken for a failure.
inline bool run_statements(const std::string& statements) {
    sqlite3* db = nullptr;
    if (sqlite3_open(ghvra_database_file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);  // a failed open still hands back a handle
        return false;
    }
    wait_when_busy(db, 30000);
    const bool ok = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

#ifdef HVRA_SOURCE_DIR
// The database the benchmarks start from: the schema of db/main.sql, then
// `rows` (statements), written into ghvra_database_file.
inline bool make_main_database(const std::string& rows = "") {
    return run_statements(main_schema(HVRA_SOURCE_DIR) + rows);
}
#endif

// Starts both once; `make_database` writes the benchmark's rows into
// ghvra_database_file before the manager opens it. The core's console goes
// to `core_output` (a benchmark that reads what the core logged).
inline bool start_manager_and_core(Child& manager, Child& core, const std::function<bool()>& make_database,
                                   const char* core_output = "/dev/null") {
    if (core.pid > 0) return true;
    // As the daemon does for the whole suite: every process forked from here inherits it.
    prockit::exact_pauses();
    mkdir("/tmp/hvra_variables", 0755);
    for (const char* dir : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db"})
        mkdir(dir, 0755);
    ghvra_database_file = "/tmp/hvra_variables/db/Halvora.db";
    if (!make_database()) return false;
    signal(SIGRTMAX - 2, SIG_IGN);  // the manager's signs of life
    const pid_t self = getpid();
    fflush(nullptr);
    manager.pid = fork();
    if (manager.pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        perform_DBManager(self);
    }
    if (!wait_for([] {
            std::unique_ptr<queryresults> r;
            return make_DBManager_local_query("SELECT 1;", r) == 0;
        }))
        return false;
    write_pid_file(ghvra_resource_monitor_pid_file, getpid());
    fflush(nullptr);
    core.pid = fork();
    if (core.pid == 0) {
        setpgid(0, 0);
        const int output = open(core_output, O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(output, STDOUT_FILENO);
        perform_FSMCore(getppid());
    }
    return wait_for([] { return UniqueFd(make_localtcpclient_socket(ghvra_fsmcommand_socket_file)).valid(); });
}

// The announcement "0, <port>" on a runner's standard output.
inline int announced_port(int output) {
    std::string out;
    char buffer[256];
    const IoDeadline deadline = Clock::now() + std::chrono::seconds(10);
    while (out.find('\n') == std::string::npos) {
        const ssize_t n = read_before(output, buffer, sizeof buffer, deadline);
        if (n <= 0) return -1;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out.rfind("0, ", 0) == 0 ? std::atoi(out.c_str() + 3) : -1;
}

struct Runner {
    ChildProcess process;
    int port = -1;
};

// Starts `args` as the core starts a loop-mode runner: its first line read,
// then its standard output closed; its port, or -1.
inline Runner start_runner(const std::vector<std::string>& args) {
    int ends[2];
    Runner runner;
    if (pipe2(ends, O_CLOEXEC) != 0) return runner;
    const UniqueFd output(ends[0]), write_end(ends[1]);
    fflush(nullptr);
    runner.process = ChildProcess::fork_function(
        [&] {
            dup2(write_end.get(), STDOUT_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            exec_in_place(args[0], args);
            return 127;
        },
        true);
    runner.port = announced_port(output.get());
    return runner;
}

}  // namespace benchsupport
