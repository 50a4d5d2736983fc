// The process a test drives: a body run in a forked child (a server's
// perform_... function, a stand-in peer) or a program, its stdout and stderr
// captured in a file, a wait for the sign that it serves, and a tear-down
// that always happens (SIGTERM, a bounded wait, SIGKILL, reaped). A process
// started under a name prints what it wrote when the running test has failed,
// so a failure shows the server's side of the story without every test
// asking for it.
//
// The wait is for a sign the process gives itself, never a fixed sleep: a
// sleep long enough for a loaded machine makes every run slow, and one short
// enough for a quiet machine fails under ctest -j.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hvratest {

using namespace std::chrono_literals;

class Process;

// A sign that a started process is ready to be driven, looked for again and
// again until it shows, the process ends or the time is up.
struct ReadySign {
    std::string what;  // for the failure message: "... before <what>"
    std::function<bool(const Process&)> shown;
};
// `fragment` occurs in what the process has written so far.
ReadySign prints(const std::string& fragment);
// Every one of `fragments` occurs, in any order (a server and the helper
// child it forks each announce their own loop).
ReadySign prints_all(const std::vector<std::string>& fragments);
// A connection to the local stream socket at `path` is accepted. The server
// sees a client that closes without a word; use it only where that is
// harmless to what the test counts.
ReadySign accepts(const std::string& path);
// The same look, once: a server listens at `path` now. A socket file that a
// server before it left behind refuses.
bool local_socket_accepts(const std::string& path);
// Any other condition (a pid file, a process group, a counted signal).
ReadySign when(const std::string& what, const std::function<bool()>& condition);

// A child process with its output in a log file; stopped (SIGTERM, bounded
// wait, SIGKILL) and reaped when the owner goes away or is given another.
class Process {
public:
    Process() = default;
    // Unnamed forms: the output is not printed on failure.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    static Process fork_function(const std::function<int()>& fn);

    // Runs `body` in a forked child that exits with body's result.
    static Process start_body(const std::string& name, const std::function<int()>& body);
    // Runs the program argv[0] (searched in PATH) with `env` added to the
    // environment, standard input from /dev/null and all signals unblocked.
    static Process start_program(const std::string& name, const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& env = {});

    // Runs the program as the core starts a loop-mode runner: its standard
    // output is a pipe whose first line a reader takes (and copies into the
    // output, so `ready(prints(...))` and the port work as usual) before it
    // closes its end and goes, so that every later console line of the
    // program meets a pipe without a reader. Standard error stays in the
    // output.
    static Process start_runner(const std::string& name, const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env = {});

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Waits until `sign` shows while the process runs. Fails when the process
    // ends first (with its wait status) or the time is up (four times
    // `timeout` under emulation); an unnamed process's output is in the
    // message.
    ::testing::AssertionResult ready(const ReadySign& sign, std::chrono::milliseconds timeout = 10s);

    pid_t pid() const { return pid_; }
    const std::string& name() const { return name_; }
    bool running();
    // Waits for the exit; returns the wait status, or -1 on timeout.
    int wait(std::chrono::milliseconds timeout = 10s);
    // SIGTERM, up to `grace` for the exit, then SIGKILL; the wait status.
    int stop(std::chrono::milliseconds grace = 5s);
    std::string output() const;  // stdout and stderr so far
    // The file that holds the output (another sandbox reads it through /proc).
    const std::string& log_path() const { return log_path_; }
    bool printed(const std::string& fragment) const { return output().find(fragment) != std::string::npos; }

private:
    static Process launch(const std::string& name, const std::function<void()>& in_child);
    // Stops the process and, when the running test has failed, prints its output.
    void finish();

    pid_t pid_ = -1;
    int status_ = -1;
    std::string name_;
    std::string log_path_;
};

// How a process spent `window` from now, in its own terms rather than in a
// share of the processor, which an emulator and a loaded machine move: the
// longest that one of its threads was ready to run (on a processor, or
// waiting for one), how often its threads woke from a wait, and the syslog
// lines it sent (by its pid). A thread that spins is ready all along,
// however slow or busy the machine; an idle one only for moments at each
// wake-up. Threads born in the window count whole; one that ended in it is
// lost. For a daemon left idle, the window is the measure itself, not a
// wait for readiness.
struct IdleUse {
    std::chrono::milliseconds longest_ready{0};
    long long wakeups = 0;
    size_t syslog_lines = 0;
    bool measured = false;  // the process and its scheduler figures were there
};
IdleUse idle_use(pid_t pid, std::chrono::milliseconds window);
// A daemon left idle over `window` sleeps: no thread of it is ready for a
// quarter of the window, its threads wake at most 200 times a second (a
// wait that ends at once, over and over, is a spin too), and it sends at
// most `most_lines` syslog lines; its figures are printed either way, for
// the record.
::testing::AssertionResult idles_quietly(const Process& daemon, size_t most_lines,
                                         std::chrono::milliseconds window = 8s);

// `argv` as it must be exec'd from this test program: in a cross build the
// kernel cannot start a program built for the target (no binfmt handler), so
// such a program (an ELF file for the same machine as this test program) is
// started through the emulator, HVRA_TARGET_EMULATOR from the environment or
// else the build's own; scripts and the host's programs run as they are.
// Every start of a program goes through here, so a test written on the host
// runs unchanged under emulation.
std::vector<std::string> target_argv(const std::vector<std::string>& argv);

// The host's shell running `script`, in which `exec "$0" "$@"` starts
// `program` (through the emulator where it needs one) after the script's own
// redirections.
std::vector<std::string> in_shell(const std::string& script, const std::vector<std::string>& program);

// A path that a program under test can exec for `program` (a web server its
// CGI, a service its runner): `program` itself, or where it needs the
// emulator a shell script written at `wrapper` that starts it through the
// emulator with the script's arguments.
std::string exec_path(const std::string& program, const std::string& wrapper);

// "exit status 1", "signal 9 (Killed)", "no exit": for messages.
std::string describe_status(int status);

// A real peer of the tests (knxd, lighttpd ...), found on the PATH. A test
// whose peer is missing fails with the Debian package that brings it, which
// scripts/install-deps installs: it never skips, so a machine without the
// package cannot pass for one that ran the test.
::testing::AssertionResult installed(const std::string& program, const std::string& package);

}  // namespace hvratest
