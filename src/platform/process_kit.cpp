// The lifecycle kit of every process body (see the header).
#include "process_kit.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "blocked_signal.h"
#include "proc_stat.h"
#include "unique_fd.h"
#include "whole_file.h"
#include "logging.h"

namespace prockit {

namespace {

// What a child forked per request rewrites of its parent's state: its
// identity, its fatal step and the texts of its fatal lines. Together at the
// start of one page, the child copies one page from its parent for all of
// them in place of one per variable (and one more per heap string).
//
// The fatal handler reads the lines and the step: plain data. A line is
// rewritten only while its signal is blocked (install_fatal_signals); the
// step is one pointer, set whole. A slot is taken by the first installation
// of its signal and kept.
struct FatalLine {
    int signo = 0;
    PreparedCritic line;
};
constexpr size_t kFatalLines = 8;

Identity own_identity;

struct alignas(4096) ChildState {
    const Identity* identity = &own_identity;
    void (*fatal_step)() = nullptr;
    FatalLine fatal_lines[kFatalLines];
};
ChildState state;

const Identity& current() { return *state.identity; }

// The slot of `signo`'s line, taken when `take` and none is yet; nullptr when
// there is none (or no slot is left). Reads only, unless it takes a slot.
FatalLine* fatal_line(int signo, bool take) {
    for (FatalLine& f : state.fatal_lines)
        if (f.signo == signo) return &f;
    if (!take) return nullptr;
    for (FatalLine& f : state.fatal_lines)
        if (f.signo == 0) {
            f.signo = signo;
            return &f;
        }
    return nullptr;
}

std::function<void()> end_step;

// The names of the set-up failure lines.
struct SignalWords {
    int signo;
    const char* name;    // "cannot initialize <name> handler"
    const char* action;  // "sigemptyset <action> '...'"
};

SignalWords words(int signo) {
    // SIGRTMAX is not a constant: the real-time rows are made at each call.
    const SignalWords table[] = {
        {SIGSEGV, "SIGSEGV", "segv_action"},
        {SIGABRT, "SIGABRT", "abrt_action"},
        {SIGPIPE, "SIGPIPE", "pipe_action"},
        {SIGCHLD, "SIGCHLD", "chld_action"},
        {SIGTERM, "SIGTERM", "term_action"},
        {SIGQUIT, "SIGQUIT", "quit_action"},
        {SIGCONT, "SIGCONT", "cont_action"},
        {HVRA_PROCESS_SIGALIVE_REQUEST, "HVRA_PROCESS_SIGALIVE_REQUEST", "keep_action"},
    };
    for (const SignalWords& w : table)
        if (w.signo == signo) return w;
    return {signo, "unknown signal", "action"};
}

void setup_failed(int signo, std::string_view name = {}) {
    const std::string shown = name.empty() ? std::string(words(signo).name) : std::string(name);
    error("%s error: cannot initialize %s handler%s", current().head.c_str(), shown.c_str(),
          current().setup_note.c_str());
}

}  // namespace

void set_identity(const Identity& identity) {
    own_identity = identity;
    state.identity = &own_identity;
}

void use_identity(const Identity& lasting) { state.identity = &lasting; }

const Identity& identity() { return current(); }

void log_loop_started() {
    const int pid = static_cast<int>(getpid());
    verbose_info("[hvrad] %s service loop started pid=%i", current().name.c_str(), pid);
    logged_info("[hvrad] %s service loop started pid=%i", current().name.c_str(), pid);
    if (!current().console_name.empty())
        info("[hvrad] %s service loop started pid=%i", current().console_name.c_str(), pid);
}

bool on_loop_signal(ServerLoop& loop, int signo, ServerLoop::Handler work, int sa_flags) {
    if (loop.on_signal(signo, std::move(work), sa_flags)) return true;
    setup_failed(signo);
    return false;
}

bool install_handler(int signo, void (*handler)(int), int sa_flags, std::string_view name) {
    struct sigaction action {};
    if (sigemptyset(&action.sa_mask) != 0) {
        error("%s error: sigemptyset %s '%s'", current().head.c_str(), words(signo).action, strerror(errno));
        return false;
    }
    action.sa_handler = handler;
    action.sa_flags = sa_flags;
    if (sigaction(signo, &action, nullptr) == 0) return true;
    setup_failed(signo, name);
    return false;
}

namespace {

bool install_fatal(std::span<const FatalSignal> rows, bool text_only) {
    for (const FatalSignal& row : rows) {
        FatalLine* const slot = row.signo > 0 && row.signo < _NSIG ? fatal_line(row.signo, true) : nullptr;
        if (slot == nullptr) {
            setup_failed(row.signo);
            return false;
        }
        {
            // The handler must never read a line half rewritten. A fault
            // raised meanwhile ends the process by the default action, as it
            // would without a handler.
            const BlockedSignal blocked(row.signo);
            if (text_only)
                slot->line.replace_text(row.line);
            else
                slot->line.prepare(row.line, row.level);
        }
        if (!install_handler(row.signo, row.handler != nullptr ? row.handler : fatal_signal, SA_RESETHAND))
            return false;
    }
    return true;
}

}  // namespace

bool install_fatal_signals(std::span<const FatalSignal> rows) { return install_fatal(rows, false); }

bool install_fatal_signals_in_child(std::span<const FatalSignal> rows) { return install_fatal(rows, true); }

void on_fatal(void (*step)()) { state.fatal_step = step; }

void fatal_signal(int signo) {
    if (state.fatal_step != nullptr) state.fatal_step();
    if (signo > 0)
        if (const FatalLine* f = fatal_line(signo, false)) f->line.write();
    _exit(kFatalStatus);
}

void at_end(std::function<void()> step) { end_step = std::move(step); }

void end_process(int status) {
    // Taken out first: a step that ends the process again must not run twice.
    if (const std::function<void()> step = std::exchange(end_step, nullptr)) step();
    tell_console_drops_at_end();
    fflush(nullptr);
    _exit(status);
}

void copy_code_mappings_on_fork() {
    const UniqueFd mem(open("/proc/self/mem", O_RDWR | O_CLOEXEC));
    if (!mem) return;
    // Under an emulator /proc/self/mem may be the host's address space, not
    // the one /proc/self/maps describes: then nothing is touched.
    static const char kMark[] = "copy_code_mappings_on_fork";
    char seen[sizeof kMark] = {};
    if (pread(mem.get(), seen, sizeof seen, static_cast<off_t>(reinterpret_cast<uintptr_t>(kMark))) !=
            static_cast<ssize_t>(sizeof seen) ||
        memcmp(seen, kMark, sizeof seen) != 0)
        return;
    const std::optional<std::string> maps = whole_file_text("/proc/self/maps");
    if (!maps) return;
    for (size_t from = 0, end = 0; from < maps->size(); from = end + 1) {
        end = maps->find('\n', from);
        if (end == std::string::npos) end = maps->size();
        const std::string line = maps->substr(from, end - from);
        unsigned long start = 0;
        char perms[5] = {};
        unsigned long inode = 0;
        if (sscanf(line.c_str(), "%lx-%*x %4s %*x %*s %lu", &start, perms, &inode) != 3) continue;
        // Writable mappings have pages of their own already; shared ones are never copied.
        if (inode == 0 || perms[1] == 'w' || perms[3] != 'p') continue;
        char byte = 0;
        const off_t at = static_cast<off_t>(start);
        // A mapping the kernel refuses to write stays as it was.
        if (pread(mem.get(), &byte, 1, at) != 1 || pwrite(mem.get(), &byte, 1, at) != 1) continue;
    }
}

std::optional<std::string> tunables_with_heap_cache_off(const char* current) {
    static constexpr std::string_view kName = "glibc.malloc.tcache_count";
    const std::string_view now = current != nullptr ? current : "";
    // Colon-separated name=value pairs: only a whole name counts.
    for (size_t from = 0; from <= now.size();) {
        const size_t end = std::min(now.find(':', from), now.size());
        const std::string_view pair = now.substr(from, end - from);
        if (pair.starts_with(kName) && pair.size() > kName.size() && pair[kName.size()] == '=') return std::nullopt;
        from = end + 1;
    }
    std::string value(now);
    if (!value.empty()) value += ':';
    value += kName;
    value += "=0";
    return value;
}

void pack_heap_for_forks(char** argv) {
    const std::optional<std::string> tunables = tunables_with_heap_cache_off(getenv("GLIBC_TUNABLES"));
    if (!tunables || argv == nullptr || argv[0] == nullptr) return;
    // The program's own path, not /proc/self/exe: the kernel names the
    // process after the file it ran, and "exe" is no name for a daemon.
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    // Replaced since it started (an upgrade): this file is gone.
    if (access(path, X_OK) != 0) return;
    const char* now = getenv("GLIBC_TUNABLES");
    const std::optional<std::string> before = now != nullptr ? std::optional<std::string>(now) : std::nullopt;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    execv(path, argv);
    // Still here: as it was, and so are the programs it starts.
    if (before)
        setenv("GLIBC_TUNABLES", before->c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

void exact_pauses() { prctl(PR_SET_TIMERSLACK, 1UL); }

void short_pause(std::chrono::microseconds length) {
    constexpr std::chrono::microseconds kWatchedUpTo{100};
    if (length <= std::chrono::microseconds::zero()) return;
    if (length > kWatchedUpTo) {
        usleep(static_cast<useconds_t>(length.count()));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
    }
}

pid_t parent_of(pid_t pid) {
    const auto stat = proc_stat(pid);
    return stat ? stat->ppid : -1;
}

}  // namespace prockit
