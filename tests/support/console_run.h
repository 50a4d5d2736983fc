// Runs a piece of code in a forked child whose console (standard output) is a
// pipe, for tests of what a process writes as it ends: the bytes it wrote
// there and how it ended, or whether it failed after a given line. The
// child's standard error stays the test's.
// And the bytes critic() writes, to hold a process's console against.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "logging.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

struct ConsoleRun {
    pid_t pid = -1;
    std::string console;
    int status = -1;  // wait status
};

// `fn` must end the process itself (a signal, _exit); if it returns, the
// child ends with status 0.
inline ConsoleRun run_with_console(const std::function<void()>& fn) {
    ConsoleRun run;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return run;
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    fflush(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        dup2(write_end.get(), STDOUT_FILENO);
        fn();
        _exit(0);
    }
    write_end.reset();
    // The pipe ends when the child and every child it forked have ended.
    char buffer[4096];
    for (ssize_t n; (n = read(read_end.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.console.append(buffer, static_cast<size_t>(n));
    }
    run.status = wait_for_exit(run.pid);
    return run;
}

// `body`, run in a forked child, ends it with status 1 after writing `line`
// to its console: a child's failure as its gateway meets it.
inline ::testing::AssertionResult fails_after(const std::function<void()>& body, const std::string& line) {
    const ConsoleRun r = run_with_console(body);
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1 && r.console.find(line) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe_status(r.status) << " without the line \"" << line
                                         << "\"; the console:\n"
                                         << r.console;
}

// The console bytes critic() writes for `text` in process `pid` (written here
// by this process, so its syslog copy goes out too).
inline std::string critic_console_bytes(const std::string& text, pid_t pid) {
    const std::string own = "<" + std::to_string(getpid()) + ">";
    std::string bytes = capture_stdout([&] { critic("%s", text.c_str()); });
    bytes.replace(bytes.find(own), own.size(), "<" + std::to_string(pid) + ">");
    return bytes;
}

}  // namespace hvratest
