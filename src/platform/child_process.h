// Outside programs (scripts under /usr/local/bin, the sqlite3 shell, /bin/mv,
// the PHP interpreter) run in a child without a shell: every value is its own
// argv element, so no text from a request or a row is ever interpreted as a
// command. The caller waits for the child and judges how it ended.
//
// ChildProcess owns the child: a child that was neither waited for nor
// released is killed and reaped when its owner goes away, so no caller can
// leave a zombie or a stray script behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How a child ended, as waitpid told it.
struct ChildStatus {
    enum class Kind { Exited, Signaled, Stopped, Unknown };
    Kind kind = Kind::Unknown;
    int value = -1;  // exit status, signal number or stop signal
    int wait_errno = 0;  // set when waitpid failed (kind Unknown)

    bool succeeded() const { return kind == Kind::Exited && value == 0; }
};

class ChildProcess {
public:
    struct Options {
        // Looked up through PATH when the program has no slash (execvp).
        bool search_path = false;
        // Runs in the child when exec fails, with the exec's errno (for the
        // caller's log line); the child then ends with `exec_failure_status`.
        std::function<void(int exec_errno)> on_exec_failure;
        int exec_failure_status = 1;
        // The child's standard input, when not -1 (the caller keeps and closes it).
        int stdin_fd = -1;
        // The child leads a process group of its own, and a wait that gives
        // up kills the whole group (a script's own children included).
        bool own_process_group = false;
    };

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Forks and runs `program` with `argv` (argv[0] included). The child has
    // every signal unblocked. On a failed fork returns a ChildProcess that is
    // not started() and leaves errno set.
    static ChildProcess spawn(const std::string& program, const std::vector<std::string>& argv,
                              const Options& options);
    static ChildProcess spawn(const std::string& program, const std::vector<std::string>& argv) {
        return spawn(program, argv, Options{});
    }
    // Forks and runs `body` in the child, which then ends with body's result:
    // for a child that logs or prepares something of its own before it execs.
    // Same ownership, signal mask and SIGCHLD handling as spawn().
    // With `own_process_group` the child leads a group of its own, as with
    // Options::own_process_group.
    static ChildProcess fork_function(const std::function<int()>& body, bool own_process_group = false);

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Blocks until the child ends or stops (waitpid with WUNTRACED, retried
    // after interruptions). A stopped child stays owned; an ended one is reaped.
    ChildStatus wait();
    // The same, giving up at `limit`: a child still running then is killed
    // (SIGKILL), reaped and reported as Signaled with SIGKILL, and
    // `timed_out` is set.
    ChildStatus wait_for(std::chrono::milliseconds limit, bool& timed_out);

    // Reaps the child when it has ended, without waiting: true when it was
    // reaped now (or none is owned), false while it runs. For a long-lived
    // child that nobody waits for, so that its end leaves no zombie.
    bool reap_if_ended();

    // Gives up ownership without waiting; returns the pid.
    pid_t release();

private:
    pid_t pid_ = -1;
    // SIGCHLD's disposition before spawn() made it SIG_DFL (see spawn()).
    bool restore_sigchld_ignore_ = false;
    bool group_ = false;  // the child leads its own process group

    void done();
    ChildStatus judge(int status);
    void abandon();  // kill and reap a child still owned
    // Forks; the child runs `in_child`, which must not return.
    static ChildProcess start(const std::function<void()>& in_child);
};

// Replaces the calling process by `program` with `argv` (argv[0] included),
// as a launcher does inside the child its caller forked: no shell, each value
// one argument. Returns only when the exec failed, with its errno.
int exec_in_place(const std::string& program, const std::vector<std::string>& argv, bool search_path = false);

// The last path component of `path` (the text after its last "/"): argv[0] of
// a program started by path.
std::string program_base_name(const std::string& path);
