// Logging family and result codes. The syslog buffer is one per thread; a
// console copy of up to PIPE_BUF bytes is written with one write() so that
// lines of forked siblings do not interleave mid-line, and never waits for a
// console that takes nothing now (write_console).
#include "logging.h"

#include "console_calls.h"
#include "console_hold.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <paths.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <new>
#include <string_view>

int ghvra_log_level = 1;
int gverbose = 0;
int ghvra_log_facility = LOG_LOCAL0;
std::optional<std::string> ghvra_ipaddress;
int ghvra_current_logger_mask = 0;
int ghvra_old_logger_mask = 0;

namespace {

enum Colour { Black = 30, Red = 31, Green = 32, Yellow = 33, Blue = 34, Magenta = 35, Default = 39 };

// Set while a ConsoleHold holds: the console copies go here instead.
std::string* held_console = nullptr;

// Set once a console write found standard output gone (EPIPE). A daemon the
// core started as a script runner has its first line read and its standard
// output closed: the reader never comes back, and every further copy would
// raise SIGPIPE, whose own log line would raise the next one.
std::atomic<bool> console_gone{false};
std::atomic<bool> console_gone_told{false};

// A console that is open but takes nothing now (a stalled "| tee", a log
// reader that hangs, a terminal stopped by XOFF) must not hold up the
// process, nor through it the suite: every process and thread of it logs to
// the same pipe. Lines that do not fit are dropped and counted here, and
// syslog, which has every line, says when the drops began and how many were
// dropped once a copy goes through again. Only lock-free atomics: a fatal-
// signal handler writes its prepared line through the same path.
std::atomic<unsigned long> console_dropped{0};    // since a copy last went through
std::atomic<unsigned long> console_resumed{0};    // dropped before a copy that went through, not told yet
std::atomic<bool> console_drops_told{false};
static_assert(std::atomic<unsigned long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The counts of the children that ended, kept for their parent (see
// keep_childrens_console_drops): in memory that the parent and every child
// forked after the call share. One word, so that a count and its processes
// are taken together: the processes above kProcessShift, the copies below.
struct EndedDrops {
    std::atomic<uint64_t> tally{0};
    std::atomic<int64_t> told_at{0};  // CLOCK_MONOTONIC seconds of the last count line
    std::atomic<bool> closed{false};  // the parent has ended: a child that adds tells
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);
constexpr int kProcessShift = 40;
constexpr uint64_t kCopiesMask = (uint64_t{1} << kProcessShift) - 1;
// At most one count line of the ended children every so often.
constexpr int64_t kEndedCountSeconds = 20;

EndedDrops* childrens_drops = nullptr;  // this process's children's, once it keeps them
EndedDrops* parents_drops = nullptr;    // where this process's own go when it ends

// The drops counted belong to the process that dropped: a child forked from
// it starts with none, or they would be told twice, by the parent and by each
// child as it ends (a servant per request). Whether syslog heard that drops
// began is kept: the child writes to the same console. A child of a process
// that keeps its children's counts leaves its own to it, and so do the
// children it forks in turn.
void forget_the_parents_drops() {
    console_dropped.store(0);
    console_resumed.store(0);
    if (childrens_drops != nullptr) {
        parents_drops = childrens_drops;
        childrens_drops = nullptr;
    }
}
[[maybe_unused]] const int fork_step_registered = pthread_atfork(nullptr, nullptr, forget_the_parents_drops);

int64_t monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

// Whether this caller tells `drops` now: its last count line is old enough
// (or `anyway`), and no other process took the turn first.
bool take_the_turn(EndedDrops& drops, bool anyway) {
    const int64_t now = monotonic_seconds();
    int64_t last = drops.told_at.load();
    do {
        if (!anyway && now - last < kEndedCountSeconds) return false;
    } while (!drops.told_at.compare_exchange_weak(last, now));
    return true;
}

void tell_ended_drops(uint64_t tally) {
    if ((tally & kCopiesMask) == 0) return;
    syslog(ghvra_log_facility | LOG_ERR,
           "logging->console %lu processes ended since the last count: %lu console copies of log lines were dropped",
           static_cast<unsigned long>(tally >> kProcessShift), static_cast<unsigned long>(tally & kCopiesMask));
}

// The children's counts, when their turn has come.
void tell_childrens_drops_when_due() {
    if (childrens_drops == nullptr || childrens_drops->tally.load(std::memory_order_relaxed) == 0) return;
    if (take_the_turn(*childrens_drops, false)) tell_ended_drops(childrens_drops->tally.exchange(0));
}

// Lines of `text` (a last one without its line end counts too).
unsigned long lines_in(const char* text, size_t size) {
    const auto ends = static_cast<unsigned long>(std::count(text, text + size, '\n'));
    return ends > 0 && text[size - 1] == '\n' ? ends : ends + 1;
}

// The next piece of `left` bytes to write in one call: all of them when they
// fit PIPE_BUF, which a pipe takes whole or not at all; otherwise up to the
// last line end within PIPE_BUF, so that lines of other processes do not
// land inside one of ours, or PIPE_BUF bytes of a line longer than that.
size_t next_piece(const char* p, size_t left) {
    if (left <= PIPE_BUF) return left;
    for (size_t end = PIPE_BUF; end > 0; --end)
        if (p[end - 1] == '\n') return end;
    return PIPE_BUF;
}

// One piece written without waiting: the bytes taken, 0 when the console
// takes nothing now, -1 with errno. The descriptor's file status flags are
// never touched: O_NONBLOCK would hold for every process that shares the
// open file (the suite's siblings, the shell that started it). A pipe is
// written with RWF_NOWAIT, which takes a piece of at most PIPE_BUF whole or
// refuses it: a zero poll alone leaves a race, since a sibling may take the
// pipe's last room between our poll and our write, and that write would then
// wait for a reader that may never read. Where the kernel refuses the flag,
// and for every other console, a zero poll decides; a regular file always
// polls writable, so it keeps every line.
ssize_t write_without_waiting(int fd, const char* p, size_t size) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        iovec piece{const_cast<char*>(p), size};
        for (;;) {
            const ssize_t w = console_calls.pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
            if (w >= 0) return w;
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return 0;
            if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return -1;
            break;
        }
    }
    pollfd ready{fd, POLLOUT, 0};
    int polled;
    while ((polled = console_calls.poll(&ready, 1, 0)) < 0 && errno == EINTR) {
    }
    // Not writable now. POLLERR and POLLHUP are left to the write, which
    // tells a pipe without a reader (EPIPE) from the rest.
    if (polled == 0) return 0;
    for (;;) {
        const ssize_t w = console_calls.write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) return 0;
        return w;
    }
}

// Writes `size` bytes; a failed console write is ignored. Only system calls
// and lock-free atomics: the prepared critic lines call it from a signal
// handler too. SIGPIPE is blocked in this thread for the write and a SIGPIPE
// that the write itself raised is taken back, so a dead console never
// reaches the process's signal handling as an event (one that was pending
// before is left to it).
void write_console(int fd, const char* p, size_t left) {
    if (console_gone.load(std::memory_order_relaxed)) return;
    const int saved = errno;
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    bool pending_before = false;
    if (sigismember(&previous, SIGPIPE) == 1) {
        sigset_t pending;
        pending_before = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    bool went_through = false;
    while (left > 0) {
        const ssize_t w = write_without_waiting(fd, p, next_piece(p, left));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EPIPE) {
            if (fd == STDOUT_FILENO) console_gone.store(true);
            if (!pending_before) {
                const timespec no_wait{};
                while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
                }
            }
        }
        if (w == 0) {
            // What is left of this write does not fit now: the rest of a
            // line longer than PIPE_BUF is lost with it.
            console_dropped.fetch_add(lines_in(p, left));
            break;
        }
        if (w <= 0) break;
        went_through = true;
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (went_through && console_dropped.load(std::memory_order_relaxed) > 0)
        console_resumed.fetch_add(console_dropped.exchange(0));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
}

// The lines that say what became of the console copies; never from a signal
// handler (syslog() takes a lock). Called after every console write, from
// whichever thread wrote it. The drops and their counts are error lines, the
// level the shipped syslog mask (level 1) keeps: syslog is the record of the
// lines the console lost. A console that is gone is no loss to tell at that
// level: the core closes the standard output of every script runner it starts
// once it has read its first line.
void tell_console_state() {
    if (console_gone.load(std::memory_order_relaxed) && !console_gone_told.exchange(true))
        syslog(ghvra_log_facility | LOG_WARNING, "%s",
               "logging->console standard output is gone (Broken pipe): no more console copies of log lines, "
               "syslog goes on");
    const unsigned long resumed = console_resumed.exchange(0);
    if ((resumed > 0 || console_dropped.load(std::memory_order_relaxed) > 0) && !console_drops_told.exchange(true))
        syslog(ghvra_log_facility | LOG_ERR, "%s",
               "logging->console standard output is full: console copies of log lines that do not fit are dropped, "
               "syslog goes on");
    if (resumed == 0) return;
    syslog(ghvra_log_facility | LOG_ERR,
           "logging->console standard output takes lines again: %lu console copies of log lines were dropped",
           resumed);
    console_drops_told.store(false);
}

// tell_console_state and the children's counts that are due, after every
// console write.
void tell_console_and_children() {
    tell_console_state();
    tell_childrens_drops_when_due();
}

bool console_colours();

}  // namespace

ConsoleCalls console_calls{::pwritev2, ::poll, ::write};

void keep_childrens_console_drops() {
    if (childrens_drops != nullptr) return;
    void* shared = mmap(nullptr, sizeof(EndedDrops), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Without it every child tells its own count, as before.
    if (shared != MAP_FAILED) childrens_drops = new (shared) EndedDrops;
}

void tell_console_drops_at_end() {
    // The process may have closed its log before its last lines (the
    // watchdog's stop does): its count goes out under its own name all the
    // same. (openlog() opens no descriptor; the first line sent does.)
    openlogfile();
    tell_console_state();
    // The children's that are left: a child that ends from now on tells its
    // own (closed is set before the tally is taken, and a child adds before it
    // looks at closed, so no count falls between).
    uint64_t children = 0;
    if (childrens_drops != nullptr) {
        childrens_drops->closed.store(true);
        children = childrens_drops->tally.exchange(0);
    }
    const unsigned long dropped = console_dropped.exchange(0);
    const uint64_t own = dropped == 0 ? 0 : (uint64_t{1} << kProcessShift) + dropped;
    if (parents_drops != nullptr) {
        if (own + children == 0) return;
        parents_drops->tally.fetch_add(own + children);
        const bool parent_ended = parents_drops->closed.load();
        if (take_the_turn(*parents_drops, parent_ended)) tell_ended_drops(parents_drops->tally.exchange(0));
        return;
    }
    tell_ended_drops(children);
    if (dropped == 0) return;
    syslog(ghvra_log_facility | LOG_ERR,
           "logging->console the process ends: %lu console copies of log lines were dropped", dropped);
}

namespace {

// Takes every colour sequence ("\33[" digits and semicolons "m") out of
// `text` in place; the length that is left.
size_t without_colours(char* text, size_t length) {
    size_t out = 0;
    for (size_t at = 0; at < length;) {
        if (text[at] == '\33' && at + 1 < length && text[at + 1] == '[') {
            size_t end = at + 2;
            while (end < length && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
            if (end < length && text[end] == 'm') {
                at = end + 1;
                continue;
            }
        }
        text[out++] = text[at++];
    }
    return out;
}

// Console lines are built in a stack buffer; only a line longer than it (a
// rare 4 KiB dump) falls back to the heap, since the console copy is never cut.
class LineBuilder {
public:
    void add(const char* format, ...) HVRA_PRINTF(2, 3) {
        va_list ap;
        va_start(ap, format);
        addv(format, ap);
        va_end(ap);
    }
    void addv(const char* format, va_list ap) {
        va_list copy;
        va_copy(copy, ap);
        const size_t room = overflow_.empty() ? sizeof(buf_) - len_ : 0;
        const int n = overflow_.empty() ? vsnprintf(buf_ + len_, room, format, copy) : -1;
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < room) {
            len_ += static_cast<size_t>(n);
            return;
        }
        if (overflow_.empty()) overflow_.assign(buf_, len_);
        va_list again;
        va_copy(again, ap);
        const int need = vsnprintf(nullptr, 0, format, again);
        va_end(again);
        if (need <= 0) return;
        const size_t old = overflow_.size();
        overflow_.resize(old + static_cast<size_t>(need) + 1);
        vsnprintf(overflow_.data() + old, static_cast<size_t>(need) + 1, format, ap);
        overflow_.resize(old + static_cast<size_t>(need));
    }
    void write_to(int fd) {
        char* p = overflow_.empty() ? buf_ : overflow_.data();
        size_t size = overflow_.empty() ? len_ : overflow_.size();
        if (!console_colours()) size = without_colours(p, size);
        if (fd == STDOUT_FILENO && held_console != nullptr) {
            held_console->append(p, size);
            return;
        }
        write_console(fd, p, size);
        tell_console_and_children();
    }

private:
    char buf_[4096];
    size_t len_ = 0;
    std::string overflow_;
};

// The syslog copy: at most 1023 characters, handed over as data, never as a format.
thread_local char syslog_buffer[1024];
// Every process logs under this name, with its pid (openlogfile).
constexpr const char* kDaemonIdent = "[hvrad]";
const char* syslog_ident = kDaemonIdent;
// Set by use_framework_console(): a gateway daemon of the framework.
bool framework_console = false;
bool framework_logged_info = true;

// A daemon writes its console wherever it was started with, mostly a log file
// or a pipe, where colour sequences are only noise in the text (and in every
// grep of it): it colours its lines on a terminal only. (The suite's own
// processes keep their colours everywhere: the readers of their console
// expect them.)
bool colours_on_terminal_only = false;

// What standard output is, looked at once (at a process's first line, and
// again after console_changed() or a fork) rather than at every line: a
// relay that logs each chunk of its bus would pay the look-up per chunk. A
// console nobody reads (/dev/null, or no descriptor at all) takes no copies,
// so their lines are not even formatted where the syslog mask drops them too.
struct ConsoleKnown {
    bool known = false;
    bool read = true;
    bool terminal = false;
};
ConsoleKnown console_known;

const ConsoleKnown& console_now() {
    if (console_known.known) return console_known;
    struct stat st {};
    struct stat null_device {};
    const bool open = fstat(STDOUT_FILENO, &st) == 0;
    const bool is_null = open && S_ISCHR(st.st_mode) && stat("/dev/null", &null_device) == 0 &&
                         S_ISCHR(null_device.st_mode) && st.st_rdev == null_device.st_rdev;
    console_known.read = open && !is_null;
    console_known.terminal = open && S_ISCHR(st.st_mode) && isatty(STDOUT_FILENO) == 1;
    console_known.known = true;
    return console_known;
}

void forget_the_console() { console_known.known = false; }
[[maybe_unused]] const int console_fork_step_registered = pthread_atfork(nullptr, nullptr, forget_the_console);

// Whether a console copy is wanted now: held lines are, and a console that
// is read.
bool console_wanted() { return held_console != nullptr || console_now().read; }

bool console_colours() { return !(framework_console || colours_on_terminal_only) || console_now().terminal; }

// Whether the syslog mask keeps `priority` (setlogmask(0) only reads it).
bool syslog_keeps(int priority) { return (setlogmask(0) & LOG_MASK(priority)) != 0; }

// Set by use_syslog_only(): no console copy, and the syslog copy formatted
// into 1023 bytes (its text cut at 1022 characters).
bool syslog_only = false;

void syslog_copy(int priority, const char* format, va_list ap) {
    vsnprintf(syslog_buffer, syslog_only ? sizeof(syslog_buffer) - 1 : sizeof(syslog_buffer), format, ap);
    syslog(ghvra_log_facility | priority, "%s", syslog_buffer);
}

enum class Prefix { PidAndName, PidOnly };

// The bytes of a coloured console line around its pid and its text. A
// prepared critic line (for a fatal-signal handler) is made from the same
// frame, so both write the same bytes.
struct ConsoleFrame {
    char before_pid[16];
    char after_pid[48];
    char end[16];
};

ConsoleFrame console_frame(Colour k, Prefix prefix) {
    ConsoleFrame f{};
    snprintf(f.before_pid, sizeof f.before_pid, "\33[%d;%dm<", 1, k);
    const char* name = framework_console ? "pellixlib " : "[hvrad] ";
    snprintf(f.after_pid, sizeof f.after_pid, ">\33[%d;%dm \33[%d;%dm%s", 0, Default, 0, k,
             prefix == Prefix::PidAndName ? name : "");
    snprintf(f.end, sizeof f.end, "\33[%d;%dm\n", 0, Default);
    if (!console_colours()) {
        for (char* part : {f.before_pid, f.after_pid, f.end}) part[without_colours(part, strlen(part))] = '\0';
    }
    return f;
}

void coloured_line(Colour k, Prefix prefix, const char* format, va_list ap) {
    const ConsoleFrame frame = console_frame(k, prefix);
    LineBuilder line;
    line.add("%s%d%s", frame.before_pid, static_cast<int>(getpid()), frame.after_pid);
    line.addv(format, ap);
    line.add("%s", frame.end);
    line.write_to(STDOUT_FILENO);
}

// Set by use_shell_console(); null in the daemon's processes.
const char* shell_tag = nullptr;

// "<pid>" in bold `k` (verbose only), then the tag and the text in `k`.
void shell_line(Colour k, const char* format, va_list ap) {
    LineBuilder line;
    if (gverbose) line.add("\33[%d;%dm<%d>\33[%d;%dm ", 1, k, static_cast<int>(getpid()), 0, Default);
    line.add("\33[%d;%dm%s", 0, k, shell_tag);
    line.addv(format, ap);
    line.add("\33[%d;%dm\n", 0, Default);
    line.write_to(STDOUT_FILENO);
}

void leveled(Colour k, Prefix prefix, int priority, const char* format, va_list ap) {
    if (syslog_only) {
        syslog_copy(priority, format, ap);
        return;
    }
    if (shell_tag != nullptr && prefix == Prefix::PidAndName) {
        shell_line(k, format, ap);
        return;
    }
    if (console_wanted()) {
        va_list copy;
        va_copy(copy, ap);
        coloured_line(k, prefix, format, copy);
        va_end(copy);
    }
    if (syslog_keeps(priority)) syslog_copy(priority, format, ap);
}

void address_prefix(LineBuilder& line) {
    if (ghvra_ipaddress && !framework_console)
        line.add("\33[%d;%dm'%s'\33[%d;%dm ", 1, Black, ghvra_ipaddress->c_str(), 0, Default);
    else
        line.add("\33[%d;%dm\33[%d;%dm ", 1, Black, 0, Default);
}

}  // namespace

#define HVRA_FORWARD(body)          \
    do {                            \
        va_list ap;                 \
        va_start(ap, format);       \
        body;                       \
        va_end(ap);                 \
    } while (0)

void critic(const char* format, ...) { HVRA_FORWARD(leveled(Magenta, Prefix::PidAndName, LOG_CRIT, format, ap)); }

void error(const char* format, ...) {
    if (ghvra_log_level < 1 && !framework_console) return;
    HVRA_FORWARD(leveled(Red, Prefix::PidAndName, LOG_ERR, format, ap));
}

void warning(const char* format, ...) {
    if (ghvra_log_level < 2 && !framework_console) return;
    HVRA_FORWARD(leveled(Yellow, Prefix::PidAndName, LOG_WARNING, format, ap));
}

bool debug_enabled() { return ghvra_log_level >= 3 || framework_console; }

void debug(const char* format, ...) {
    if (!debug_enabled()) return;
    HVRA_FORWARD(leveled(Blue, Prefix::PidAndName, LOG_DEBUG, format, ap));
}

bool verbose_debug_enabled() { return framework_console || (gverbose && ghvra_log_level >= 3); }

void verbose_debug(const char* format, ...) {
    if (!verbose_debug_enabled()) return;
    HVRA_FORWARD(leveled(Blue, Prefix::PidOnly, LOG_DEBUG, format, ap));
}

bool info_enabled() {
    if (syslog_only) return false;
    return shell_tag != nullptr ? gverbose != 0 : console_wanted();
}

bool verbose_info_enabled() { return gverbose && !syslog_only && !framework_console && console_wanted(); }

void info(const char* format, ...) {
    if (!info_enabled()) return;
    if (shell_tag != nullptr) {
        LineBuilder line;
        line.add("\33[%d;%dm<%d>\33[%d;%dm ", 1, Black, static_cast<int>(getpid()), 0, Default);
        HVRA_FORWARD(line.addv(format, ap));
        line.add("\n");
        line.write_to(STDOUT_FILENO);
        return;
    }
    LineBuilder line;
    address_prefix(line);
    HVRA_FORWARD(line.addv(format, ap));
    line.add("\n");
    line.write_to(STDOUT_FILENO);
}

void verbose_info(const char* format, ...) {
    if (!verbose_info_enabled()) return;
    LineBuilder line;
    const int pid = static_cast<int>(getpid());
    if (ghvra_ipaddress)
        line.add("\33[%d;%dm<%d>'%s'\33[%d;%dm ", 1, Green, pid, ghvra_ipaddress->c_str(), 0, Default);
    else
        line.add("\33[%d;%dm<%d>\33[%d;%dm ", 1, Green, pid, 0, Default);
    line.add("\33[%d;%dm", 0, Green);
    HVRA_FORWARD(line.addv(format, ap));
    line.add("\33[%d;%dm\n", 0, Default);
    line.write_to(STDOUT_FILENO);
}

void logged_info(const char* format, ...) {
    if (framework_console && !framework_logged_info) return;
    HVRA_FORWARD(syslog_copy(LOG_ERR, format, ap));
}

void info_isa(const char*, ...) {}

void console_print(const char* format, ...) {
    LineBuilder line;
    HVRA_FORWARD(line.addv(format, ap));
    line.write_to(STDOUT_FILENO);
}

void byteinfo(const unsigned char* bytes, int count) {
    if (syslog_only || framework_console || !console_wanted()) return;
    LineBuilder line;
    address_prefix(line);
    for (int i = 0; i < count; ++i) line.add("%02x ", static_cast<unsigned>(bytes[i]));
    line.add("\n");
    line.write_to(STDOUT_FILENO);
}

void use_shell_console(const char* tag) { shell_tag = tag; }

void use_framework_console(bool logged_info_written) {
    framework_console = true;
    framework_logged_info = logged_info_written;
    syslog_ident = program_invocation_short_name;
}

void use_colours_on_terminal_only() { colours_on_terminal_only = true; }

void console_changed() { forget_the_console(); }

void leave_framework_console() {
    framework_console = false;
    framework_logged_info = true;
    syslog_ident = kDaemonIdent;
}

void use_syslog_only(const char* ident) {
    syslog_only = true;
    syslog_ident = ident;
}

void openlogfile() {
    // exit() ends the daemon's first processes (the start and the watchdog);
    // every process forked from them ends through the process kit, which
    // tells its drops itself.
    [[maybe_unused]] static const int at_exit_registered = atexit(tell_console_drops_at_end);
    openlog(syslog_ident, syslog_only ? LOG_PID : LOG_CONS | LOG_PID, ghvra_log_facility);
}

void closelogfile() { closelog(); }

int setloggermask(int level, int& current_mask) {
    int mask;
    switch (level) {
        case 0: mask = LOG_MASK(LOG_CRIT); break;
        case 2: mask = LOG_MASK(LOG_CRIT) | LOG_MASK(LOG_ERR) | LOG_MASK(LOG_WARNING); break;
        case 3: mask = LOG_MASK(LOG_CRIT) | LOG_MASK(LOG_ERR) | LOG_MASK(LOG_WARNING) | LOG_MASK(LOG_DEBUG); break;
        default: mask = LOG_MASK(LOG_CRIT) | LOG_MASK(LOG_ERR); break;
    }
    const int previous = setlogmask(mask);
    current_mask = mask;
    verbose_info("[hvrad] Syslog mask set: previous <%d>, current <%d>", previous, mask);
    return previous;
}

// Console output like a log line's copy: the suite's start must not wait on
// a console nobody reads (the banner is dropped there and counted).
void banner(FILE* stream) {
    fflush(stream);
    constexpr std::string_view title = "\n[hvrad]. Halvora FSM Daemon Server.\n";
    write_console(fileno(stream), title.data(), title.size());
    fflush(stderr);
    constexpr std::string_view about =
        "Version 3.0.18_pellix [rev.821]. (0)(0) Built by the Halvora developers; all rights reserved.\n"
        "See the Halvora documentation shipped with this box for more information.\n\n";
    write_console(STDERR_FILENO, about.data(), about.size());
    tell_console_and_children();
}

void usage(const char* program_name) {
    banner(stderr);
    fprintf(stderr, "Usage: '%s' [-v] -f file \n", program_name);
    fprintf(stderr, "Options:\n");
    fprintf(stderr, "   -v: verbose\n");
    fprintf(stderr, "   -f: configuration file name with full path\n\n");
    fflush(stderr);
}

// ---------------------------------------------------------------------------
// Prepared critic lines

namespace {

// The syslog copy of a prepared line goes straight to the local syslog
// socket: syslog() may hold its lock (or be half way through its buffer) in
// the code a signal interrupted. Opened once, at the first preparation.
int prepared_log_socket = -1;
sockaddr_un prepared_log_address{};

// Async-signal-safe appending into a fixed buffer; what does not fit is cut.
struct SafeBuffer {
    char* data;
    size_t size;
    size_t used = 0;
    void add(const char* bytes, size_t count) {
        const size_t room = size - used;
        const size_t n = count < room ? count : room;
        memcpy(data + used, bytes, n);
        used += n;
    }
    void add(const char* text) { add(text, strlen(text)); }
    // `width` digits at least, padded with `pad`.
    void add_number(long long value, int width = 0, char pad = '0') {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                        : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) digits[n++] = '-';
        while (n < width && n < static_cast<int>(sizeof digits)) digits[n++] = pad;
        while (n > 0) add(&digits[--n], 1);
    }
};


// syslog()'s time stamp, "Mmm dd HH:MM:SS ", from the clock and the offset to
// UTC taken when the line was prepared: localtime() is not async-signal-safe.
// (A change to or from summer time in between shifts the stamp by that hour.)
void add_stamp(SafeBuffer& out, long utc_offset) {
    static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utc_offset;
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;  // 0 is March
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long long month = month_index < 10 ? month_index + 2 : month_index - 10;  // 0 is January
    out.add(kMonths + 3 * month, 3);
    out.add(" ");
    out.add_number(day, 2, ' ');
    out.add(" ");
    out.add_number(seconds / 3600, 2);
    out.add(":");
    out.add_number(seconds / 60 % 60, 2);
    out.add(":");
    out.add_number(seconds % 60, 2);
    out.add(" ");
}

}  // namespace

void PreparedCritic::copy_text(std::string_view text) {
    const size_t limit = syslog_only ? kTextMax - 1 : kTextMax;
    length_ = text.size() < limit ? text.size() : limit;
    memcpy(text_, text.data(), length_);
}

void PreparedCritic::replace_text(std::string_view text) {
    if (!ready_) return prepare(text);
    ready_ = false;
    copy_text(text);
    ready_ = true;
}

void PreparedCritic::prepare(std::string_view text, FatalLineLevel level) {
    ready_ = false;
    copy_text(text);
    const bool as_error = level == FatalLineLevel::Error;
    const ConsoleFrame frame = console_frame(as_error ? Red : Magenta, Prefix::PidAndName);
    static_assert(sizeof before_pid_ >= sizeof frame.before_pid && sizeof after_pid_ >= sizeof frame.after_pid &&
                  sizeof end_ >= sizeof frame.end);
    memcpy(before_pid_, frame.before_pid, sizeof frame.before_pid);
    memcpy(after_pid_, frame.after_pid, sizeof frame.after_pid);
    memcpy(end_, frame.end, sizeof frame.end);
    const int level_priority = as_error ? LOG_ERR : LOG_CRIT;
    priority_ = ghvra_log_facility | level_priority;
    // setlogmask(0) reads the mask without changing it.
    to_syslog_ = (setlogmask(0) & LOG_MASK(level_priority)) != 0;
    const time_t now = time(nullptr);
    tm local{};
    utc_offset_ = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    if (prepared_log_socket < 0) {
        prepared_log_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        prepared_log_address.sun_family = AF_UNIX;
        strncpy(prepared_log_address.sun_path, _PATH_LOG, sizeof prepared_log_address.sun_path - 1);
    }
    ready_ = true;
}

void PreparedCritic::write() const {
    // An empty line: a process whose fatal signals end it without one.
    if (!ready_ || length_ == 0) return;
    const int saved = errno;
    const int pid = static_cast<int>(getpid());
    char console[sizeof text_ + 128];
    SafeBuffer line{console, sizeof console};
    line.add(before_pid_);
    line.add_number(pid);
    line.add(after_pid_);
    line.add(text_, length_);
    line.add(end_);
    // A CGI's standard output is its answer to the web server.
    if (!syslog_only) write_console(STDOUT_FILENO, console, line.used);

    if (to_syslog_ && prepared_log_socket >= 0) {
        // The datagram syslog() would send: "<priority>stamp ident[pid]: text".
        char datagram[sizeof text_ + 128];
        SafeBuffer d{datagram, sizeof datagram};
        d.add("<");
        d.add_number(priority_);
        d.add(">");
        add_stamp(d, utc_offset_);
        d.add(syslog_ident);
        d.add("[");
        d.add_number(pid);
        d.add("]: ");
        d.add(text_, length_);
        sendto(prepared_log_socket, datagram, d.used, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&prepared_log_address),
               sizeof prepared_log_address);
    }
    errno = saved;
}

// ---------------------------------------------------------------------------
// Result codes

namespace {

struct CodeBlock {
    int32_t low;
    int32_t high;
    const char* prefix;
    int digits;
};

// Ranges are tested in order; the first that holds the code wins.
constexpr CodeBlock kDaemonBlocks[] = {
    {1, 90, "FSMC-", 3},        {91, 100, "QRPT-", 3},      {101, 200, "EIBG-", 3},
    {201, 300, "ECHG-", 3},     {301, 400, "DBMG-", 3},     {401, 500, "HVWS-", 3},
    {501, 600, "HVCM-", 3},     {601, 700, "MARG-", 3},     {701, 800, "SQLS-", 3},
    {801, 900, "SMST-", 3},     {901, 1000, "VIVG-", 4},    {1001, 1100, "LINT-", 4},
    {1101, 1200, "ECHP-", 4},   {1201, 1300, "TECN-", 4},   {1301, 1400, "BENT-", 4},
    {1401, 1500, "IBSG-", 4},   {1501, 1600, "TUTG-", 4},   {1601, 1700, "VANG-", 4},
    {1701, 1800, "TLSG-", 4},   {1801, 1900, "HNXG-", 4},   {1901, 2000, "EIBDG-", 4},
    {2001, 2100, "SOLVOG-", 4}, {2101, 2200, "TLDG-", 4},   {2201, 2300, "SAIG-", 4},
    {2301, 2500, "SAUG-", 4},   {2501, 2600, "HEVOG-", 4},  {2601, 2700, "BRGG-", 4},
    {2701, 2800, "HSMG-", 4},   {2801, 2900, "EDPG-", 4},   {2901, 3000, "SFG-", 4},
    {3001, 3100, "EBMG-", 4},   {3101, INT32_MAX, "PESG-", 4},
};

// The web service's and the command-line client's copies split the Solvo audio
// block, know no bridge block, and (web service only) hand the codes above the
// PESS block to the outside login manager's prefix.
constexpr CodeBlock kClientOverrides[] = {
    {2301, 2400, "SAUG-", 4},
    {2401, 2500, "PNL10-", 4},
    {2501, 2700, "HEVOG-", 4},
};

constexpr CodeBlock kNotPositive{INT32_MIN, 0, "HVCM-", 4};
constexpr CodeBlock kLoginManager{3201, INT32_MAX, "LGMG-", 4};
constexpr CodeBlock kBeyondTable{INT32_MIN, INT32_MAX, "PESG-", 4};

const CodeBlock& block_for(int32_t code, ResultTable table) {
    if (code <= 0) return kNotPositive;
    if (table != ResultTable::Daemon) {
        for (const auto& b : kClientOverrides)
            if (code >= b.low && code <= b.high) return b;
        if (table == ResultTable::WebService && code >= kLoginManager.low) return kLoginManager;
    }
    for (const auto& b : kDaemonBlocks)
        if (code >= b.low && code <= b.high) return b;
    return kBeyondTable;
}

// The hyphen that ends a prefix stands after 1 to 6 characters ("EIBDG-",
// "SOLVOG-"); a text without one there is no result code.
constexpr size_t kLongestPrefix = 6;

}  // namespace

DecimalText decimal_text(long value, int width, char pad) {
    char digits[24];
    // The magnitude in unsigned arithmetic: the most negative long has no positive twin.
    const unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    const size_t count = static_cast<size_t>(end - digits);
    const size_t sign = value < 0 ? 1 : 0;
    const size_t wanted = static_cast<size_t>(std::clamp(width, 0, 20));
    const size_t padding = wanted > count + sign ? wanted - count - sign : 0;
    DecimalText out{};
    char* at = out.text;
    if (pad == '0' && sign) *at++ = '-';
    at = std::fill_n(at, padding, pad);
    if (pad != '0' && sign) *at++ = '-';
    at = std::copy(digits, end, at);
    out.size = static_cast<size_t>(at - out.text);
    return out;
}

void append_zero_padded(std::string& out, long value, int width) { out.append(decimal_text(value, width).view()); }

std::string result_code_text(std::string_view prefix, int digits, int32_t code) {
    std::string text;
    text.reserve(prefix.size() + 12);
    text.append(prefix);
    append_zero_padded(text, code, digits);
    return text;
}

std::string encode_return_value(int32_t ret_val, ResultTable table) {
    const CodeBlock& b = block_for(ret_val, table);
    return result_code_text(b.prefix, b.digits, ret_val);
}

ResultCodeParts split_result_code(std::string_view text, NumberRule rule) {
    ResultCodeParts parts;
    const size_t hyphen = text.find('-');
    if (hyphen == std::string_view::npos || hyphen < 1 || hyphen > kLongestPrefix) return parts;
    parts.has_prefix = true;
    parts.prefix = text.substr(0, hyphen + 1);
    parts.number = whole_number(text.substr(hyphen + 1), rule);
    return parts;
}

int decode_result_string(const char* res_str) {
    if (res_str == nullptr || *res_str == '\0') return 502;
    const std::string copy(res_str);
    if (copy.size() < 8) {
        error("1 - Invalid argument for utility->extract_error_code '%s' ", copy.c_str());
        return 502;
    }
    // The number is the whole of what follows the prefix's hyphen: reading a
    // fixed three characters would turn "VIVG-0901" into 90. Only one line end
    // may follow it; "DBMG-001 " is not a result code.
    const ResultCodeParts parts = split_result_code(copy, NumberRule::ResultCode);
    if (!parts.ok()) {
        error("2 - Invalid argument for utility->extract_error_code '%s' ", copy.c_str());
        return 502;
    }
    return static_cast<int>(parts.number.value);
}

ConsoleHold::ConsoleHold() {
    if (held_console != nullptr) return;
    held_console = &held_;
    holding_ = true;
}

ConsoleHold::~ConsoleHold() { release(); }

void ConsoleHold::release() {
    if (!holding_) return;
    held_console = nullptr;
    holding_ = false;
    write_console(STDOUT_FILENO, held_.data(), held_.size());
    tell_console_and_children();
    held_.clear();
}
