#include "self_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging.h"

namespace {

// Plain ints and sig_atomic_t flags: the only state a handler may touch.
volatile sig_atomic_t pending[_NSIG] = {};
int pipe_read = -1;
int pipe_write = -1;
pid_t pipe_owner = -1;

void on_signal(int signo) { SelfPipe::wake(signo); }

}  // namespace

bool SelfPipe::open() {
    close();
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        error("self_pipe->open error: pipe failed with error '%s'", strerror(errno));
        return false;
    }
    pipe_read = ends[0];
    pipe_write = ends[1];
    pipe_owner = getpid();
    return true;
}

bool SelfPipe::ensure_open() { return (pipe_read >= 0 && pipe_owner == getpid()) || open(); }

void SelfPipe::close() {
    // The handler may still run between the two closes; it then writes into a
    // closed descriptor and gets EBADF, which it ignores.
    const int w = pipe_write;
    pipe_write = -1;
    if (w >= 0) ::close(w);
    if (pipe_read >= 0) ::close(pipe_read);
    pipe_read = -1;
    pipe_owner = -1;
}

int SelfPipe::read_fd() { return pipe_read; }

bool SelfPipe::catch_signal(int signo, int sa_flags) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = sa_flags;
    return sigaction(signo, &action, nullptr) == 0;
}

void SelfPipe::wake(int signo) {
    const int saved = errno;
    if (signo > 0 && signo < _NSIG) pending[signo] = 1;
    if (pipe_write >= 0) {
        // A full pipe already guarantees a wake-up, so a failed write is fine.
        const char byte = static_cast<char>(signo);
        [[maybe_unused]] const ssize_t n = ::write(pipe_write, &byte, 1);
    }
    errno = saved;
}

std::vector<int> SelfPipe::drain() {
    if (pipe_read >= 0) {
        char buffer[256];
        while (::read(pipe_read, buffer, sizeof buffer) > 0) {
        }
    }
    // Flags are cleared after the pipe is emptied: a signal that arrives in
    // between leaves a byte behind and is seen at the next wake-up or now.
    std::vector<int> signals;
    for (int signo = 1; signo < _NSIG; ++signo) {
        if (pending[signo]) {
            pending[signo] = 0;
            signals.push_back(signo);
        }
    }
    return signals;
}
