/*
 * Starts child processes for tests, captures what they write, waits for a sign that they are ready
 * and always takes them down again. The start functions meet in Process::launch, which creates a
 * log file, forks and points the child's output at that file; readiness signs then look for text
 * in it or probe a socket or another condition. Programs first pass through target_argv, which
 * puts the emulator in front where one is needed. The exit status recorded by running() or stop()
 * is shared by wait(), ready() and the failure report, because a child can be reaped only once. A
 * second group of functions samples a daemon's threads under /proc and its syslog lines before and
 * after a window to judge whether it idles.
 */
#include "process_under_test.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "emulation.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

ReadySign prints(const std::string& fragment) {
    // The fragment is captured by value: the sign is looked at later, when the caller's string may
    // be gone.
    return {"it printed '" + fragment + "'", [fragment](const Process& p) { return p.printed(fragment); }};
}

ReadySign prints_all(const std::vector<std::string>& fragments) {
    std::string what = "it printed";
    for (const auto& f : fragments) what += " '" + f + "'";
    return {what, [fragments](const Process& p) {
                // One read of the log serves all the fragments, so each look judges a single state
                // of the output. An empty list shows at once.
                const std::string out = p.output();
                for (const auto& f : fragments)
                    if (out.find(f) == std::string::npos) return false;
                return true;
            }};
}

ReadySign accepts(const std::string& path) {
    return {"its socket " + path + " accepted a connection",
            [path](const Process&) { return local_socket_accepts(path); }};
}

bool local_socket_accepts(const std::string& path) {
    const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most one byte less than the field is copied, so the path stays
    // terminated.
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return fd.valid() && connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

ReadySign when(const std::string& what, const std::function<bool()>& condition) {
    return {what, [condition](const Process&) { return condition(); }};
}

std::string describe_status(int status) {
    // -1 is the class's own mark for "not reaped yet" and must be sorted out before the wait
    // macros, which expect a real status. A status of 256 reads as "exit status 1", a status of 9
    // as "signal 9 (Killed)".
    if (status == -1) return "no exit";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

namespace {

std::string new_log_path() {
    // A writable array, because mkstemp replaces the X's in place. It also creates the file, which
    // redirect_output_to relies on: that function opens without O_CREAT.
    char path[] = "/tmp/hvra-proc-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}

void redirect_output_to(const std::string& log_path) {
    // Appending puts each write at the end of the file, whichever process or descriptor it comes
    // from. If the open fails, the child keeps the output it inherited.
    const int log = open(log_path.c_str(), O_WRONLY | O_APPEND);
    if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        close(log);
    }
}

// The ELF machine field of an executable file, or -1 when it is none (a
// script, a missing file).
int elf_machine(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char head[20] = {};
    // A file shorter than these 20 bytes counts as no executable too.
    if (!fd.valid() || read(fd.get(), head, sizeof head) != static_cast<ssize_t>(sizeof head)) return -1;
    if (memcmp(head, "\177ELF", 4) != 0) return -1;
    // e_machine at offset 18, in the file's byte order (EI_DATA: 1 little, 2 big).
    return head[5] == 2 ? (head[18] << 8 | head[19]) : (head[19] << 8 | head[18]);
}

// argv[0] as execvp would find it.
std::string program_path(const std::string& program) {
    // A name with a slash is never searched for, as in execvp.
    if (program.find('/') != std::string::npos) return program;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // "<=" lets an empty last entry have its turn. With "/bin:" (5 characters) the first round
    // ends at 4, the second starts at 5 and tries the current directory, and 6 ends the loop.
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return program;
}

// The emulator command split at spaces, runs of spaces counting as one: "emu  -L /x" gives three
// words. There is no quoting, so a word cannot contain a space. A variable that is set but empty
// still wins over the built-in value and yields no words, which means no emulation.
std::vector<std::string> emulator_words() {
    const char* from_env = getenv("HVRA_TARGET_EMULATOR");
    const std::string text = from_env ? from_env : HVRA_TARGET_EMULATOR;
    std::vector<std::string> words;
    size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        const size_t end = text.find(' ', start);
        // For the last word `end` is npos; substr cuts the overlong count at the end of the text,
        // and the next search from npos finds nothing, which ends the loop.
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// A long run (the watchdog's soak) writes megabytes; its end tells most.
constexpr size_t kDumpBound = 200000;

}  // namespace

::testing::AssertionResult installed(const std::string& program, const std::string& package) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= folders.size();) {
        const size_t end = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, end - at);
        // An empty PATH entry is passed over here, whereas program_path takes it as the current
        // directory.
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return ::testing::AssertionSuccess();
        at = end + 1;
    }
    return ::testing::AssertionFailure() << program << " is not installed: the test needs the Debian package "
                                         << package << " (scripts/install-deps installs it)";
}

std::vector<std::string> target_argv(const std::vector<std::string>& argv) {
    std::vector<std::string> words = emulator_words();
    // Without an emulator nothing is looked up. The test also guards argv[0] below.
    if (words.empty() || argv.empty()) return argv;
    // Read once per test program, since its own machine cannot change while it runs.
    static const int own_machine = elf_machine("/proc/self/exe");
    // A script or missing file gives -1, which cannot equal own_machine once the first half has
    // ruled out negatives. Such programs, and those for another machine, go back unchanged.
    if (own_machine < 0 || elf_machine(program_path(argv[0])) != own_machine) return argv;
    // The daemon's heap setting, given by the emulator: the daemon would
    // otherwise run itself again by its own path, which the kernel runs
    // outside the emulator where it can (i386), and the signals the emulated
    // tests send, renumbered by qemu, would no longer reach it as sent. Only
    // the daemon: qemu 7.2 ignores madvise, so an emulated program gives
    // memory back only from the top of its heap, and how much of it that is
    // depends on the allocator's settings (a manager's release after a burst
    // is weighed in its tests).
    const std::string& program = argv[0];
    const size_t slash = program.rfind('/');
    // Only the last path component is compared: in "/opt/x/hvrad" the slash is at 6, so the name
    // starts at 7; without a slash it starts at 0.
    if (program.substr(slash == std::string::npos ? 0 : slash + 1) == "hvrad")
        words.insert(words.end(), {"-E", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0"});
    // The program comes after all emulator options, because the emulator takes whatever follows
    // the program's name as that program's arguments.
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<std::string> in_shell(const std::string& script, const std::vector<std::string>& program) {
    // The first word after the script becomes $0 and the rest $@, so under emulation $0 is the
    // emulator and the program is among the arguments. The shell itself does not go through
    // target_argv.
    std::vector<std::string> argv = {"sh", "-c", script};
    for (auto& word : target_argv(program)) argv.push_back(std::move(word));
    return argv;
}

std::string exec_path(const std::string& program, const std::string& wrapper) {
    const std::vector<std::string> argv = target_argv({program});
    // A single word means that no emulator was put in front; then no wrapper is written and the
    // program's own path serves.
    if (argv.size() == 1) return program;
    std::string script = "#!/bin/sh\nexec";
    // Quoting each word keeps spaces and dollar signs literal. The result is a line such as exec
    // 'emu' '/x/prog' "$@", and exec lets the emulator take over the shell's pid, so signals sent
    // to it reach the emulator.
    for (const auto& word : argv) script += " '" + word + "'";
    write_file(wrapper, script + " \"$@\"\n", 0755);
    return wrapper;
}

bool under_emulation() { return !emulator_words().empty(); }

// Depends on whether an emulator is configured, not on which program is being waited for: 10 s
// becomes 40 s even for a script.
std::chrono::milliseconds emulation_stretched(std::chrono::milliseconds wait) {
    return under_emulation() ? 4 * wait : wait;
}

namespace {

// In a started child: standard input from /dev/null, `env` added, every
// signal unblocked, then the program; never returns.
[[noreturn]] void exec_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // The last argument makes a value given here replace an inherited one.
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    // A signal mask survives exec, so signals blocked in the test program would otherwise stay
    // blocked in the new one, SIGTERM from stop() included.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> args;
    // execvp wants non-const pointers but does not write through them. They point into argv's
    // strings, which must therefore live until the exec.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec failed. Standard error is already the log, so the reason shows up in
    // the process's output.
    fprintf(stderr, "exec %s: %s\n", args[0], strerror(errno));
    _exit(127);
}

}  // namespace

Process Process::launch(const std::string& name, const std::function<void()>& in_child) {
    Process p;
    p.name_ = name;
    // Made before the fork, so that parent and child know the same path.
    p.log_path_ = new_log_path();
    // Whatever this process buffered would otherwise be written twice.
    fflush(nullptr);
    p.pid_ = fork();
    // The half-built Process is destroyed on the way out; with no pid it signals nobody and just
    // removes its log.
    if (p.pid_ < 0) throw std::runtime_error("fork");
    if (p.pid_ == 0) {
        redirect_output_to(p.log_path_);
        in_child();
        // The child must never return from here, or a second copy of the test program would go on
        // running tests.
        _exit(127);
    }
    return p;
}

Process Process::start_body(const std::string& name, const std::function<int()>& body) {
    // Capturing by reference is enough: the child gets a copy of the memory while this call is
    // still on the stack.
    return launch(name, [&body] {
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            // An exception ends as exit status 126 instead of unwinding into the child's copy of
            // the test runner.
            rc = 126;
        }
        // _exit does not flush stdio, so buffered output would be missing from the log. It also
        // skips exit handlers and static destructors inherited from the test program.
        fflush(nullptr);
        _exit(rc);
    });
}

Process Process::start_program(const std::string& name, const std::vector<std::string>& given,
                               const std::map<std::string, std::string>& env) {
    // Before fork: the child only execs.
    const std::vector<std::string> argv = target_argv(given);
    return launch(name, [&] { exec_program(argv, env); });
}

Process Process::start_runner(const std::string& name, const std::vector<std::string>& given,
                              const std::map<std::string, std::string>& env) {
    const std::vector<std::string> argv = target_argv(given);
    return launch(name, [&] {
        int ends[2];
        if (pipe(ends) != 0) _exit(127);
        // The reader is a grandchild, left to the sandbox's init: the program
        // must have no child of its own to learn about.
        const pid_t middle = fork();
        if (middle < 0) _exit(127);
        if (middle == 0) {
            if (fork() != 0) _exit(0);
            // With its own copy of the write end open, the reader would never see end of file if
            // the program died before finishing a line.
            close(ends[1]);
            std::string line;
            char c = 0;
            // Read byte by byte to stop right after the newline, or after 1024 bytes when none
            // comes.
            while (line.size() < 1024 && read(ends[0], &c, 1) == 1) {
                line += c;
                if (c == '\n') break;
            }
            // Closed before the copy: once the line shows, nobody reads the pipe.
            close(ends[0]);
            // The reader's standard output is still the log, since launch redirected it before
            // this code ran.
            [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, line.data(), line.size());
            _exit(0);
        }
        // The middle process exits right after its fork; reaping it here leaves the program
        // without a child, dead or alive.
        waitpid(middle, nullptr, 0);
        // While the program held a read end itself, the pipe would still have a reader and later
        // writes would not fail.
        close(ends[0]);
        if (dup2(ends[1], STDOUT_FILENO) < 0) _exit(127);
        close(ends[1]);
        exec_program(argv, env);
    });
}

namespace {

// Per thread of `pid`: the nanoseconds it ran and waited for a processor
// (its schedstat) and its voluntary context switches, each a wait that ended.
struct ThreadUse {
    long long ready_ns = 0;
    long long wakeups = 0;
};
std::map<std::string, ThreadUse> thread_use(pid_t pid) {
    std::map<std::string, ThreadUse> threads;
    std::error_code gone;
    // With the error code given, a process that is already gone yields an empty loop, and so an
    // empty map, rather than an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::istringstream schedstat(read_file(task.path().string() + "/schedstat"));
        long long ran = 0, waited = 0;
        if (!(schedstat >> ran >> waited)) continue;  // ended meanwhile
        // Both schedstat figures count: "5000000 2000000 40" gives 7000000 ns ready, so a thread
        // held back by a busy machine still shows that it wanted to run.
        ThreadUse use{ran + waited, 0};
        std::istringstream status(read_file(task.path().string() + "/status"));
        // Matched at the start of the line, because "nonvoluntary_ctxt_switches:" contains the
        // same text.
        static const std::string kVoluntary = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(kVoluntary)) use.wakeups = std::stoll(line.substr(kVoluntary.size()));
        threads[task.path().filename().string()] = use;
    }
    return threads;
}

size_t syslog_lines_of(pid_t pid) {
    // The brackets make the pid match whole: 123 is found neither in [1234] nor in [9123].
    const std::string mark = "[" + std::to_string(pid) + "]: ";
    size_t count = 0;
    for (const auto& line : syslog_lines())
        if (line.find(mark) != std::string::npos) ++count;
    return count;
}

}  // namespace

IdleUse idle_use(pid_t pid, std::chrono::milliseconds window) {
    const auto before = thread_use(pid);
    const size_t lines_before = syslog_lines_of(pid);
    std::this_thread::sleep_for(window);
    syslog_caught_up();
    const auto after = thread_use(pid);
    IdleUse use;
    // An empty sample on either side means the process could not be seen, and the zeros in the
    // result must not pass for a quiet one.
    use.measured = !before.empty() && !after.empty();
    long long longest_ns = 0;
    for (const auto& [tid, now] : after) {
        const auto then = before.find(tid);
        // A thread id absent from the first sample starts from zero.
        const ThreadUse start = then == before.end() ? ThreadUse{} : then->second;
        // Ready time is the largest of any one thread, wake-ups are the sum over all: threads with
        // 30 ms and 10 wake-ups, and 50 ms and 20, give 50 ms and 30.
        longest_ns = std::max(longest_ns, now.ready_ns - start.ready_ns);
        use.wakeups += now.wakeups - start.wakeups;
    }
    use.longest_ready = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(longest_ns));
    use.syslog_lines = syslog_lines_of(pid) - lines_before;
    return use;
}

::testing::AssertionResult idles_quietly(const Process& daemon, size_t most_lines, std::chrono::milliseconds window) {
    const IdleUse use = idle_use(daemon.pid(), window);
    // 200 a second over the window: 1600 for the default 8 s, where the limit on ready time is
    // 2000 ms.
    const long long most_wakeups = 200 * window.count() / 1000;
    const std::string figures = daemon.name() + " idle: a thread ready for " +
                                std::to_string(use.longest_ready.count()) + " ms at most, " +
                                std::to_string(use.wakeups) + " wake-ups, " + std::to_string(use.syslog_lines) +
                                " syslog lines in " + std::to_string(window.count()) + " ms";
    std::cout << figures << "\n";
    if (!use.measured) return ::testing::AssertionFailure() << figures << ": its threads could not be read";
    if (use.longest_ready < window / 4 && use.wakeups <= most_wakeups && use.syslog_lines <= most_lines)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << figures << " (under " << (window / 4).count() << " ms, at most "
                                         << most_wakeups << " wake-ups and " << most_lines << " lines)";
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : Process(start_program("", argv, env)) {}

Process Process::fork_function(const std::function<int()>& fn) { return start_body("", fn); }

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      name_(std::move(other.name_)),
      log_path_(std::move(other.log_path_)) {
    // A moved-from string may still hold text; cleared, the source cannot unlink the log that now
    // belongs to this object.
    other.name_.clear();
    other.log_path_.clear();
}

Process& Process::operator=(Process&& other) noexcept {
    // Without this check a self-assignment would stop the process and delete its log.
    if (this != &other) {
        // The process held so far is stopped, reported and its log removed before its pid and path
        // are overwritten.
        finish();
        pid_ = std::exchange(other.pid_, -1);
        status_ = other.status_;
        name_ = std::exchange(other.name_, {});
        log_path_ = std::exchange(other.log_path_, {});
    }
    return *this;
}

Process::~Process() { finish(); }

void Process::finish() {
    // First, so that the output is complete and the status known when the report below is printed.
    stop();
    if (!name_.empty() && !log_path_.empty() && ::testing::Test::HasFailure()) {
        // Colour codes make a CI log hard to read; the tests check them, not the dump.
        std::string text = std::regex_replace(output(), std::regex("\33\\[[0-9;]*m"), "");
        // Keeps the end: of 250000 characters the last 200000 remain, behind a mark that something
        // was cut.
        if (text.size() > kDumpBound) text = "[...]" + text.substr(text.size() - kDumpBound);
        const std::string head = "---- " + name_ + " (pid " + std::to_string(pid_) + ", " + describe_status(status_) + ")";
        if (text.empty())
            std::cout << head << " wrote nothing" << std::endl;
        else
            std::cout << head << " output ----\n" << text << (text.back() == '\n' ? "" : "\n") << "---- end of " << name_
                      << " output ----" << std::endl;
    }
    // Removed after the dump has read it. Clearing both strings makes a second finish() do nothing
    // more.
    if (!log_path_.empty()) unlink(log_path_.c_str());
    log_path_.clear();
    name_.clear();
}

::testing::AssertionResult Process::ready(const ReadySign& sign, std::chrono::milliseconds timeout) {
    bool ended = false;
    // The process must be running when the sign is seen: one that printed
    // its line and then died serves nobody.
    const bool seen = wait_until(
        [&] {
            // Looked at before the sign on every round. An end also stops the wait at once, so
            // `seen` alone does not mean success; `ended` tells the two apart.
            ended = !running();
            return ended || sign.shown(*this);
        },
        timeout);
    if (seen && !ended) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << (name_.empty() ? "process " + std::to_string(pid_) : name_);
    if (ended)
        failure << " ended (" << describe_status(status_) << ") before " << sign.what;
    else
        failure << " gave no sign within " << emulation_stretched(timeout).count() << " ms that " << sign.what;
    // finish() prints output for named processes only, so an unnamed one has to show its own here.
    if (name_.empty()) failure << "; it wrote:\n" << output();
    return failure;
}

bool Process::running() {
    // No child, or one already reaped: waitpid must not be asked again about a pid that the system
    // may have given to another process.
    if (pid_ <= 0 || status_ != -1) return false;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // The one chance to keep the status, as this waitpid has just reaped the child. A result
        // of 0 means it still runs; an error counts as not running and leaves the status at -1.
        status_ = st;
        return false;
    }
    return r == 0;
}

int Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    if (status_ != -1) return status_;
    // running() does the reaping and records the status; on timeout it is still -1.
    wait_until([&] { return !running(); }, timeout);
    return status_;
}

int Process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return status_;
    // Signals go only to a child not yet reaped, whose pid cannot have been reused. A repeated
    // stop() finds the recorded status and sends nothing.
    if (running()) {
        kill(pid_, SIGTERM);
        if (wait(grace) == -1) {
            kill(pid_, SIGKILL);
            int st = 0;
            // This wait has no time limit, because SIGKILL can be neither caught nor ignored.
            if (waitpid(pid_, &st, 0) == pid_) status_ = st;
        }
    }
    return status_;
}

// Reads the whole file anew at each call, so a waiting sign sees fresh output. After a move or
// finish() there is no path and the result is empty.
std::string Process::output() const { return log_path_.empty() ? std::string() : read_file(log_path_); }

}  // namespace hvratest
