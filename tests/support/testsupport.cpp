#include "testsupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "emulation.h"
#include "unique_fd.h"
#include "logging.h"

namespace hvratest {

std::string source_dir() { return HVRA_SOURCE_DIR; }
std::string binary_dir() { return HVRA_BINARY_DIR; }
std::string built(const std::string& relative) { return binary_dir() + "/" + relative; }

// A file that cannot be opened gives an empty string, not an exception. install_standin and
// reaped_status take empty text to mean that the file is not there.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << text;
    }
    // Runs after the inner block has closed the stream, so the text is written out by then.
    // Setting the mode here makes it independent of the umask and also applies it to a file that
    // already existed.
    chmod(path.c_str(), mode);
}

bool path_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Makes the missing parents too: "/a/b" splits into "", "a" and "b", which makes "/a" and then
// "/a/b". The result of mkdir is ignored, so folders that exist are fine and a real failure shows
// up only when the folder is used.
void make_dirs(const std::string& path) {
    std::string partial;
    std::stringstream ss(path);
    std::string piece;
    while (std::getline(ss, piece, '/')) {
        if (piece.empty()) {
            partial = "/";
            continue;
        }
        partial += (partial.empty() || partial.back() == '/' ? "" : "/") + piece;
        mkdir(partial.c_str(), 0755);
    }
}

// The predicate is tested before the clock, so it runs at least once even with a zero timeout.
// Callers pass the unstretched limit, because it is stretched here.
bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + emulation_stretched(timeout);
    for (;;) {
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<std::string> syslog_lines() {
    const char* path = getenv("HVRA_SANDBOX_SYSLOG");
    std::vector<std::string> lines;
    if (path == nullptr) return lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "<15>prog[42]: hello" gives priority 15 and message "hello". A line without "]: " is kept whole
// as the message, with any "<15>" still in front.
std::vector<SyslogEntry> syslog_entries() {
    std::vector<SyslogEntry> out;
    for (const auto& line : syslog_lines()) {
        SyslogEntry e;
        if (line.size() > 2 && line[0] == '<') e.priority = atoi(line.c_str() + 1);
        const size_t colon = line.find("]: ");
        e.message = colon == std::string::npos ? line : line.substr(colon + 3);
        out.push_back(e);
    }
    return out;
}

bool syslog_contains(const std::string& fragment) {
    for (const auto& line : syslog_lines())
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

bool wait_for_syslog(const std::string& fragment, std::chrono::milliseconds timeout) {
    return wait_until([&] { return syslog_contains(fragment); }, timeout);
}

// Sends a mark of its own to /dev/log and waits until it shows in the log file; datagrams queued
// there earlier are received before it. The pid and the counter make the mark new on each call, so
// one left by an earlier call cannot satisfy the wait.
bool syslog_caught_up(std::chrono::milliseconds timeout) {
    static int marks = 0;
    // The full stop ends the mark: mark 1 must not be found inside mark 10.
    const std::string mark = "hvratest syslog mark " + std::to_string(getpid()) + "-" + std::to_string(++marks) + ".";
    const std::string datagram = "<15>" + mark;
    sockaddr_un log_address{};
    log_address.sun_family = AF_UNIX;
    strncpy(log_address.sun_path, "/dev/log", sizeof(log_address.sun_path) - 1);
    const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const ssize_t sent = sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&log_address),
                                sizeof(log_address));
    close(s);
    return sent == static_cast<ssize_t>(datagram.size()) && wait_for_syslog(mark, timeout);
}

// Returns the rows as text, so "SELECT 1, NULL" gives "1|NULL" and a newline. On an error, the
// message replaces any rows already collected.
std::string sqlite_exec(const std::string& file, const std::string& statements) {
    sqlite3* handle = nullptr;
    sqlite3_open(file.c_str(), &handle);
    sqlite3_busy_timeout(handle, 5000);
    std::string out;
    char* message = nullptr;
    sqlite3_exec(
        handle, statements.c_str(),
        [](void* o, int n, char** values, char**) {
            // The callback has to be a plain C function, so the lambda captures nothing and gets
            // the output string through the void pointer.
            auto* text = static_cast<std::string*>(o);
            for (int i = 0; i < n; ++i) *text += std::string(values[i] ? values[i] : "NULL") + (i + 1 < n ? "|" : "\n");
            return 0;
        },
        &out, &message);
    if (message) {
        out = std::string("error: ") + message;
        sqlite3_free(message);
    }
    sqlite3_close(handle);
    return out;
}

void install_standin(const std::string& name, const std::string& destination) {
    const std::string standins = source_dir() + "/scripts/standins/";
    const std::string text = read_file(standins + name);
    if (text.empty()) throw std::runtime_error("no stand-in " + name);
    const size_t slash = destination.rfind('/');
    // "/tmp/x" gives "/tmp", "/x" gives "/" and a bare "x" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
    make_dirs(folder);
    // Every stand-in sources the preamble from the folder it runs from.
    write_file(folder + "/" + kStandinPreamble, read_file(standins + kStandinPreamble), 0644);
    write_file(destination, text, 0755);
}

Process start_resource_monitor() {
    install_standin("resourcemonitor", "/tmp/resourcemonitor");
    return Process::start_program("resource-monitor stand-in", {"/tmp/resourcemonitor"});
}

ReadySign resource_monitor_ready() {
    return when("it wrote /var/run/resourcemonitor.pid", [] { return path_exists("/var/run/resourcemonitor.pid"); });
}

namespace {
// Swaps the descriptor itself, not a stream object, so direct writes and the output of children
// that inherit it are caught too. The flush before the swap sends earlier buffered text to the old
// target; the one after fn() gets the captured text into the file before the descriptor is put
// back.
std::string capture_fd(int target, const std::function<void()>& fn) {
    char path[] = "/tmp/hvra-capture-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) throw std::runtime_error("mkstemp");
    fflush(nullptr);
    const int saved = dup(target);
    dup2(file, target);
    if (target == STDOUT_FILENO) console_changed();
    fn();
    fflush(nullptr);
    dup2(saved, target);
    if (target == STDOUT_FILENO) console_changed();
    close(saved);
    close(file);
    std::string text = read_file(path);
    unlink(path);
    return text;
}
}  // namespace

std::string capture_stdout(const std::function<void()>& fn) { return capture_fd(STDOUT_FILENO, fn); }
std::string capture_stderr(const std::function<void()>& fn) { return capture_fd(STDERR_FILENO, fn); }

// Orphaned descendants are then reparented to this process instead of PID 1, which lets
// wait_for_exit collect their status with waitpid.
void adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

namespace {

// qemu-user refuses PR_SET_CHILD_SUBREAPER: an emulated test cannot adopt
// the orphans of its programs, which the sandbox's PID 1 reaps instead. It
// writes each one's wait status down before the reap, so the status is read
// once the pid has left /proc.
bool reaped_status(pid_t pid, int& status) {
    if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0) return false;
    const std::string text = read_file("/tmp/.hvra-sandbox/reaped/" + std::to_string(pid));
    if (text.empty()) return false;
    // The number is a raw wait status, as waitpid would give it: 256 means exit code 1, and 9
    // means killed by signal 9.
    status = std::atoi(text.c_str());
    return true;
}

}  // namespace

// Returns the raw wait status, or -1 if the process has not ended in time. Success reaps the
// process, so its status can be collected by waitpid only once.
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
    int status = -1;
    wait_until(
        [&] {
            int st = 0;
            const pid_t ended = waitpid(pid, &st, WNOHANG);
            if (ended < 0 && errno == ECHILD && under_emulation()) return reaped_status(pid, status);
            if (ended != pid) return false;
            status = st;
            return true;
        },
        timeout);
    return status;
}

std::vector<ProcStat> process_table() { return prockit::processes(); }

// A zombie counts as ended: it runs no more code and merely waits to be reaped.
bool process_alive(pid_t pid) {
    for (const auto& p : process_table())
        if (p.pid == pid) return p.state != 'Z';
    return false;
}

// Runs body in a forked child, so this process keeps its own credentials and sees none of the
// changes body makes in memory. Only the returned string comes back, through a pipe; failures come
// back as text starting with "child failed: ".
std::string as_user(uid_t uid, gid_t gid, const std::function<std::string()>& body,
                    std::optional<gid_t> supplementary) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::string("child failed: pipe: ") + strerror(errno);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return std::string("child failed: fork: ") + strerror(errno);
    if (pid == 0) {
        read_end.reset();
        std::string out;
        const gid_t extra = supplementary.value_or(gid);
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        // Without a supplementary group the count is 0, which clears the inherited list.
        if (setgroups(supplementary ? 1 : 0, &extra) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            out = std::string("child failed: credentials: ") + strerror(errno);
        else
            out = body();
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(write_end.get(), out.data() + done, out.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<size_t>(n);
        }
        // _exit skips the exit handlers and static destructors copied from the parent.
        _exit(0);
    }
    // While the parent holds a write end, read would never report the end of the data. The pipe is
    // drained before waitpid because a child with more output than the pipe holds would block and
    // never exit.
    write_end.reset();
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(read_end.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!exited_with(status, 0)) return "child failed: " + describe_status(status);
    return out;
}

std::string runner_folder() {
    // The sandbox's /var/spool is a tmpfs of its own, root's and mode 0755.
    const std::string folder = "/var/spool/hvra-test-runners";
    // EEXIST is accepted, so the folder can be asked for repeatedly.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + folder + ": " + strerror(errno));
    return folder;
}

std::string runner_path(const std::string& name) { return runner_folder() + "/" + name; }

// The -1 that wait_for_exit gives on a timeout matches neither this check nor killed_by.
bool exited_with(int status, int code) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed_by(int status, int sig) { return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig; }

}  // namespace hvratest
