// Helpers shared by the tests: files, waiting without fixed sleeps, the
// sandbox's syslog capture, stand-in scripts and child processes that are
// always torn down.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hvratest {

using namespace std::chrono_literals;

std::string source_dir();
std::string binary_dir();
// Path of a built program (relative to the build folder), e.g. "src/supervisor/hvrad".
std::string built(const std::string& relative);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text, mode_t mode = 0644);
bool path_exists(const std::string& path);
void make_dirs(const std::string& path);

// Polls `predicate` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 10s);

// Lines the sandbox's catcher received on /dev/log so far ("<pri>date ident[pid]: msg").
std::vector<std::string> syslog_lines();
// The message parts of the syslog lines (after "]: "), with their priority.
struct SyslogEntry {
    int priority = 0;  // facility | level
    std::string message;
};
std::vector<SyslogEntry> syslog_entries();
bool syslog_contains(const std::string& fragment);
bool wait_for_syslog(const std::string& fragment, std::chrono::milliseconds timeout = 10s);
// The catcher writes lines on its own time, after the sender has gone on to
// print to its console. This sends a mark of our own through /dev/log and
// waits until the catcher has written it: it writes datagrams in the order of
// their arrival, so afterwards every line sent before the call is in the file.
// false when the mark did not arrive in time.
bool syslog_caught_up(std::chrono::milliseconds timeout = 10s);

// Runs statements on a database file directly, beside any manager: the rows
// as "a|b\n" with NULL as "NULL", or "error: <SQLite's message>".
std::string sqlite_exec(const std::string& file, const std::string& statements);

// Copies scripts/standins/<name> to `destination` (made executable).
void install_standin(const std::string& name, const std::string& destination);

// Runs `fn` with fd 1 redirected to a file and returns what it wrote.
std::string capture_stdout(const std::function<void()>& fn);
std::string capture_stderr(const std::function<void()>& fn);

// A child process with its output in a log file; stopped (SIGTERM, bounded
// wait, SIGKILL) when the owner goes away.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Runs `fn` in a forked child that exits with fn's result.
    static Process fork_function(const std::function<int()>& fn);

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit; returns the wait status, or -1 on timeout.
    int wait(std::chrono::milliseconds timeout = 10s);
    int stop(std::chrono::milliseconds grace = 5s);
    std::string output() const;  // stdout and stderr so far

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string log_path_;
};

// Makes this process the reaper of its orphaned descendants, so that a daemon
// which detached from a Process becomes our child and wait_for_exit can
// collect its status.
void adopt_orphans();
// Waits for the exit of a child (adopted ones included); its wait status, or
// -1 on timeout.
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout = 10s);

// One line of /proc/<pid>/stat: the process table as the kernel shows it.
struct ProcStat {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
    char state = '?';  // 'Z' for an ended, unreaped child
};
std::vector<ProcStat> process_table();
// Alive: present and not a zombie.
bool process_alive(pid_t pid);

// Wait-status helpers for assertions.
bool exited_with(int status, int code);
bool killed_by(int status, int signal);

}  // namespace hvratest
