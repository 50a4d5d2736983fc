// Helpers shared by the tests: files, waiting without fixed sleeps, the
// sandbox's syslog capture, stand-in scripts, the process table; the
// processes under test are in process_under_test.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "proc_stat.h"
#include "process_under_test.h"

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

// Copies scripts/standins/<name> to `destination` (made executable), and the
// preamble every stand-in sources beside it.
inline constexpr const char* kStandinPreamble = "standin-preamble.sh";
void install_standin(const std::string& name, const std::string& destination);

// Installs the resource-monitor stand-in at /tmp/resourcemonitor and starts it.
Process start_resource_monitor();
// It has written /var/run/resourcemonitor.pid, last thing before it waits for
// signals.
ReadySign resource_monitor_ready();

// Runs `fn` with fd 1 redirected to a file and returns what it wrote.
std::string capture_stdout(const std::function<void()>& fn);
std::string capture_stderr(const std::function<void()>& fn);

// Makes this process the reaper of its orphaned descendants, so that a daemon
// which detached from a Process becomes our child and wait_for_exit can
// collect its status.
void adopt_orphans();
// Waits for the exit of a child (adopted ones included); its wait status, or
// -1 on timeout.
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout = 10s);

// One line of /proc/<pid>/stat each: the process table as the kernel shows it.
using ProcStat = prockit::ProcStat;
std::vector<ProcStat> process_table();
// Alive: present and not a zombie.
bool process_alive(pid_t pid);

// Runs `body` in a forked child that has become `uid` and `gid`, with no
// supplementary group (a local user of the box, a CGI of another site), and
// returns what it returned; "child failed: ..." when the child could not
// change its credentials or died.
// `supplementary`, when given, is its one supplementary group.
std::string as_user(uid_t uid, gid_t gid, const std::function<std::string()>& body,
                    std::optional<gid_t> supplementary = std::nullopt);
// A local user with no part in the suite, and the web server's user.
inline constexpr uid_t kStrangerUid = 4242;
inline constexpr uid_t kWebUserUid = 33;

// A folder for runner programs of a test that the core will start: root's,
// writable by root alone, and so is every folder above it (unlike /tmp);
// private to the sandbox. Made on the first call.
std::string runner_folder();
// runner_folder() + "/" + name.
std::string runner_path(const std::string& name);

// Wait-status helpers for assertions.
bool exited_with(int status, int code);
bool killed_by(int status, int signal);

}  // namespace hvratest
