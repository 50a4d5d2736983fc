#include "child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <cstdio>
#include <utility>

namespace {

// Number of owned children that run while SIGCHLD had been ignored. With
// SIGCHLD ignored the kernel reaps children by itself and waitpid() can only
// report ECHILD, so the exit status a caller must judge would be lost; the
// launchers ignore SIGCHLD in every process they start. spawn() therefore
// makes SIGCHLD default while such children run and puts SIG_IGN back after
// the last of them was reaped.
int children_under_default = 0;

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      restore_sigchld_ignore_(std::exchange(other.restore_sigchld_ignore_, false)),
      group_(std::exchange(other.group_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        abandon();
        pid_ = std::exchange(other.pid_, -1);
        restore_sigchld_ignore_ = std::exchange(other.restore_sigchld_ignore_, false);
        group_ = std::exchange(other.group_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() { abandon(); }

void ChildProcess::abandon() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    done();
}

void ChildProcess::done() {
    pid_ = -1;
    group_ = false;
    if (restore_sigchld_ignore_) {
        restore_sigchld_ignore_ = false;
        if (--children_under_default == 0) signal(SIGCHLD, SIG_IGN);
    }
}

ChildProcess ChildProcess::start(const std::function<void()>& in_child) {
    ChildProcess child;
    struct sigaction old {};
    sigaction(SIGCHLD, nullptr, &old);
    if (old.sa_handler == SIG_IGN || children_under_default > 0) {
        if (children_under_default++ == 0) signal(SIGCHLD, SIG_DFL);
        child.restore_sigchld_ignore_ = true;
    }

    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        const int saved = errno;
        child.done();
        errno = saved;
        return child;
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        in_child();
        _exit(1);
    }
    child.pid_ = pid;
    return child;
}

ChildProcess ChildProcess::spawn(const std::string& program, const std::vector<std::string>& argv,
                                 const Options& options) {
    // Built before fork: the child only execs.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    ChildProcess child = start([&] {
        if (options.own_process_group) setpgid(0, 0);
        if (options.stdin_fd >= 0 && dup2(options.stdin_fd, STDIN_FILENO) < 0) _exit(options.exec_failure_status);
        if (options.search_path)
            execvp(program.c_str(), args.data());
        else
            execv(program.c_str(), args.data());
        const int exec_errno = errno;
        if (options.on_exec_failure) options.on_exec_failure(exec_errno);
        _exit(options.exec_failure_status);
    });
    // Also from the parent: the group must exist before a kill of it.
    if (child.started() && options.own_process_group) {
        setpgid(child.pid_, child.pid_);
        child.group_ = true;
    }
    return child;
}

int exec_in_place(const std::string& program, const std::vector<std::string>& argv, bool search_path) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (search_path)
        execvp(program.c_str(), args.data());
    else
        execv(program.c_str(), args.data());
    return errno;
}

std::string program_base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ChildProcess ChildProcess::fork_function(const std::function<int()>& body, bool own_process_group) {
    ChildProcess child = start([&] {
        if (own_process_group) setpgid(0, 0);
        _exit(body());
    });
    // Also from the parent, as in spawn().
    if (child.started() && own_process_group) {
        setpgid(child.pid_, child.pid_);
        child.group_ = true;
    }
    return child;
}

// A stopped child stays ours to resume or kill; an ended one is reaped.
ChildStatus ChildProcess::judge(int status) {
    ChildStatus result;
    if (WIFSTOPPED(status)) {
        result.kind = ChildStatus::Kind::Stopped;
        result.value = WSTOPSIG(status);
        return result;
    }
    if (WIFSIGNALED(status)) {
        result.kind = ChildStatus::Kind::Signaled;
        result.value = WTERMSIG(status);
    } else {
        result.kind = ChildStatus::Kind::Exited;
        result.value = WEXITSTATUS(status);
    }
    done();
    return result;
}

ChildStatus ChildProcess::wait() {
    ChildStatus result;
    if (pid_ <= 0) {
        result.wait_errno = ECHILD;
        return result;
    }
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        result.wait_errno = errno;
        done();
        return result;
    }
    return judge(status);
}

bool ChildProcess::reap_if_ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    done();  // ended now, or no longer ours to wait for (ECHILD)
    return true;
}

ChildStatus ChildProcess::wait_for(std::chrono::milliseconds limit, bool& timed_out) {
    timed_out = false;
    ChildStatus result;
    if (pid_ <= 0) {
        result.wait_errno = ECHILD;
        return result;
    }
    // Polled: a SIGCHLD handler of the caller's may be installed or not, and
    // a scripted child runs for moments, not minutes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            result.wait_errno = errno;
            done();
            return result;
        }
        if (r == pid_) return judge(status);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    timed_out = true;
    if (group_) kill(-pid_, SIGKILL);
    abandon();
    result.kind = ChildStatus::Kind::Signaled;
    result.value = SIGKILL;
    return result;
}

pid_t ChildProcess::release() {
    const pid_t pid = pid_;
    done();
    return pid;
}
