// What the benchmarks of processes share: round trips measured as throughput
// and median latency into one table of figures, the ratios printed from it,
// children stopped at the end, and a private mount namespace with its own
// /tmp and /var/run so that the suite's built-in paths are free (a user
// namespace as well when the benchmark does not run as root). The source and
// build trees stay in sight when they lie below /tmp.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logging.h"
#include "unique_fd.h"

namespace benchsupport {

using Clock = std::chrono::steady_clock;

struct Figures {
    double per_second = 0;
    double median_us = 0;
    double p99_us = 0;
    // Taken in turns: the median of each turn, in order.
    std::vector<double> turn_medians_us;
};
inline std::map<std::string, Figures> figures;

// The figures of `key` from its round trips' latencies (sorted here) and
// its rate.
inline void keep_figures(const std::string& key, std::vector<double>& latencies, double per_second) {
    std::sort(latencies.begin(), latencies.end());
    Figures& f = figures[key];
    f.median_us = latencies[latencies.size() / 2];
    f.p99_us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    f.per_second = per_second;
}

// Runs `once` per iteration; a false result stops the benchmark with an error.
// `pause_us` before each iteration (a sporadic rate) counts in the throughput
// but not in the latency.
template <class Once>
void round_trips(benchmark::State& state, const std::string& key, Once once, useconds_t pause_us = 0) {
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (pause_us > 0) usleep(pause_us);
        const auto t0 = Clock::now();
        if (!once()) {
            state.SkipWithError("round trip failed");
            return;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
    if (latencies.empty()) return;
    keep_figures(key, latencies, elapsed > 0 ? static_cast<double>(state.iterations()) / elapsed : 0);
    state.counters["median_us"] = figures[key].median_us;
}

// One side of a comparison taken in turns: its key in the table of figures
// and one round trip (false when it failed).
struct Side {
    std::string key;
    std::function<bool()> once;
};

// The sides of a comparison in turns: each iteration runs `per_turn` round
// trips of every side, one side after the other. Each side in a benchmark of
// its own, one after the other, the ratio of two sides moved by 2x between
// two runs of the same program on this idle virtual machine, as the host's
// own load drifted from one second to the next; in turns the drift lies on
// every side alike. A side's throughput counts only its own round trips.
inline double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// `pause_us` before each round trip (a sporadic rate) counts in neither
// side's latency nor its throughput.
inline void taking_turns(benchmark::State& state, const std::vector<Side>& sides, int per_turn,
                         useconds_t pause_us = 0) {
    std::vector<std::vector<double>> samples(sides.size());
    std::vector<std::vector<double>> turn_medians(sides.size());
    std::vector<double> turn;
    for (auto _ : state) {
        for (size_t s = 0; s < sides.size(); ++s) {
            turn.clear();
            for (int i = 0; i < per_turn; ++i) {
                if (pause_us > 0) usleep(pause_us);
                const auto t0 = Clock::now();
                if (!sides[s].once()) {
                    state.SkipWithError(("round trip failed: " + sides[s].key).c_str());
                    return;
                }
                turn.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            samples[s].insert(samples[s].end(), turn.begin(), turn.end());
            turn_medians[s].push_back(median_of(turn));
        }
    }
    state.SetItemsProcessed(state.iterations() * per_turn * static_cast<int64_t>(sides.size()));
    for (size_t s = 0; s < sides.size(); ++s) {
        std::vector<double>& latencies = samples[s];
        if (latencies.empty()) continue;
        double busy_us = 0;
        for (const double us : latencies) busy_us += us;
        keep_figures(sides[s].key, latencies, busy_us > 0 ? static_cast<double>(latencies.size()) * 1e6 / busy_us : 0);
        figures[sides[s].key].turn_medians_us = std::move(turn_medians[s]);
    }
}

// A ratio taken in turns: the median over the turns of each turn's own
// ratio (side a's median in that turn over side b's in the same turn), and
// the spread of those ratios (their 10th and 90th percentiles). Two figures
// taken at different moments move apart with the machine's load; a turn's
// two sides meet the same load.
struct TurnsRatio {
    double median = 0;
    double low = 0;
    double high = 0;
    size_t turns = 0;
};

// The median and spread of one value a turn.
inline TurnsRatio over_turns(std::vector<double> values) {
    TurnsRatio r;
    if (values.empty()) return r;
    std::sort(values.begin(), values.end());
    r.turns = values.size();
    r.median = values[values.size() / 2];
    r.low = values[values.size() / 10];
    r.high = values[std::min(values.size() - 1, values.size() * 9 / 10)];
    return r;
}

// The turns' medians of the `keys` side by side: the number of turns that
// all of them have, and `value` of each turn's medians (in the keys' order).
inline TurnsRatio over_turns(const std::vector<std::string>& keys,
                             const std::function<double(const std::vector<double>&)>& value) {
    size_t turns = static_cast<size_t>(-1);
    for (const std::string& key : keys) turns = std::min(turns, figures.count(key) ? figures[key].turn_medians_us.size() : 0);
    std::vector<double> values;
    std::vector<double> medians(keys.size());
    for (size_t t = 0; t < turns; ++t) {
        bool all = true;
        for (size_t k = 0; k < keys.size(); ++k) {
            medians[k] = figures[keys[k]].turn_medians_us[t];
            all = all && medians[k] > 0;
        }
        if (all) values.push_back(value(medians));
    }
    return over_turns(std::move(values));
}

inline TurnsRatio turns_ratio(const std::string& a, const std::string& b) {
    return over_turns({a, b}, [](const std::vector<double>& m) { return m[0] / m[1]; });
}

inline void print_turns_ratio(const std::string& what, const std::string& a, const std::string& b) {
    const TurnsRatio r = turns_ratio(a, b);
    if (r.turns == 0) return;
    printf("%-36s %8.2f x median latency in %zu turns (10%%..90%% of the turns %.2f..%.2f)\n", what.c_str(), r.median,
           r.turns, r.low, r.high);
}

// Every thread of `pids`.
inline std::vector<pid_t> threads_of(const std::vector<pid_t>& pids) {
    std::vector<pid_t> threads;
    for (const pid_t pid : pids) {
        std::error_code missing;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", missing))
            threads.push_back(std::stoi(entry.path().filename()));
    }
    return threads;
}

// Holds this process and the given ones on the processor this process runs
// on, until it goes out of scope (then each gets its old set back). For a
// comparison of two servers with one client: on an idle virtual machine the
// scheduler keeps a server on whichever processor it first woke on, and a
// wake-up across processors costs an interrupt between them (some 30 to
// 60 us here), so one server can pay it on every query and the other not,
// by chance of placement, and the ratio swings between 1.2 and 2.5 from one
// run to the next. On one processor both pay the same wake-ups. Threads and
// children started afterwards inherit the set: given no others at the start
// of a program, it holds everything the program starts, both sides alike.
// Only for one-to-one exchanges: a fan-out or a pipeline that several
// processors serve in parallel would be measured as if it had one.
class OneProcessor {
public:
    explicit OneProcessor(std::vector<pid_t> others = {}) {
        others.push_back(0);
        const int cpu = sched_getcpu();
        if (cpu < 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        for (const pid_t pid : others) {
            cpu_set_t old;
            CPU_ZERO(&old);
            if (sched_getaffinity(pid, sizeof old, &old) != 0) continue;
            if (sched_setaffinity(pid, sizeof one, &one) == 0) held_.push_back({pid, old});
        }
    }
    ~OneProcessor() {
        for (const auto& [pid, old] : held_) sched_setaffinity(pid, sizeof old, &old);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> held_;
};

inline void print_figures() {
    printf("\n%-28s %14s %14s %14s\n", "round trip", "per second", "median us", "p99 us");
    for (const auto& [key, f] : figures)
        printf("%-28s %14.0f %14.1f %14.1f\n", key.c_str(), f.per_second, f.median_us, f.p99_us);
    printf("\n");
}

inline void print_ratio(const std::string& what, const std::string& a, const std::string& b) {
    if (!figures.count(a) || !figures.count(b) || figures[b].per_second == 0 || figures[b].median_us == 0) return;
    printf("%-36s %8.2f x throughput   %8.2f x median latency\n", what.c_str(),
           figures[a].per_second / figures[b].per_second, figures[a].median_us / figures[b].median_us);
}

// A row of the table scripts/bench ends with: one line "summary: <row> =
// <value>", which the script picks out of the program's output and sets
// beside the row's target.
inline void print_summary(const std::string& row, double value) {
    if (value > 0) printf("summary: %s = %.3f\n", row.c_str(), value);
}

// A summary row taken in turns, with the spread of its turns beside it
// ("spread: <row> = <low>..<high>", which the script's table shows).
inline void print_summary(const std::string& row, const TurnsRatio& ratio) {
    if (ratio.turns == 0) return;
    // A difference from a floor may be below zero: printed whatever its sign.
    printf("summary: %s = %.3f\n", row.c_str(), ratio.median);
    printf("spread: %s = %.2f..%.2f (%zu turns)\n", row.c_str(), ratio.low, ratio.high, ratio.turns);
}

// The median latency of `a` over that of `b`, 0 when either is missing.
inline double median_ratio(const std::string& a, const std::string& b) {
    if (!figures.count(a) || !figures.count(b) || figures[b].median_us == 0) return 0;
    return figures[a].median_us / figures[b].median_us;
}

// The throughput of `a` over that of `b`, 0 when either is missing.
inline double throughput_ratio(const std::string& a, const std::string& b) {
    if (!figures.count(a) || !figures.count(b) || figures[b].per_second == 0) return 0;
    return figures[a].per_second / figures[b].per_second;
}

// A child process for the whole run; ended at exit.
struct Child {
    pid_t pid = 0;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
};

// Google Benchmark's own steps with the command line; false when an argument
// is not one of its own. The daemons' code that a benchmark runs in its own
// process, or forks, colours its console on a terminal only, as the daemons'
// mains set it: the output of `make bench` is mostly a log file.
inline bool run_benchmarks(int& argc, char** argv) {
    use_colours_on_terminal_only();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// A process's proportional set size in kB, -1 when /proc does not say.
inline long pss_kb(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    return -1;
}

inline bool write_text(const std::string& path, const std::string& text) {
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A folder the private mounts below would hide (a checkout, or its build
// tree, under /tmp): opened before they are made, bound back afterwards, as
// the test sandbox keeps them.
struct KeptFolder {
    std::string path;
    UniqueFd fd;
    dev_t dev = 0;
    ino_t ino = 0;
};

inline std::vector<KeptFolder> folders_to_keep() {
    std::vector<std::string> paths;
#ifdef HVRA_SOURCE_DIR
    paths.push_back(HVRA_SOURCE_DIR);
#endif
    // The build tree: two levels above this program (build-bench/bench/x_bench).
    char exe[PATH_MAX] = {};
    if (realpath("/proc/self/exe", exe) != nullptr) {
        std::string tree = exe;
        for (int up = 0; up < 2 && tree.rfind('/') != std::string::npos; ++up) tree.resize(tree.rfind('/'));
        if (!tree.empty()) paths.push_back(tree);
    }
    std::vector<KeptFolder> kept;
    for (const std::string& p : paths) {
        char real[PATH_MAX] = {};
        if (realpath(p.c_str(), real) == nullptr) continue;
        KeptFolder k{real, UniqueFd(open(real, O_PATH | O_DIRECTORY | O_CLOEXEC))};
        struct stat st {};
        if (!k.fd || fstat(k.fd.get(), &st) != 0) continue;
        k.dev = st.st_dev;
        k.ino = st.st_ino;
        kept.push_back(std::move(k));
    }
    return kept;
}

inline bool bind_back(const std::vector<KeptFolder>& kept) {
    for (const KeptFolder& k : kept) {
        struct stat st {};
        if (stat(k.path.c_str(), &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino) continue;
        for (size_t at = k.path.find('/', 1);; at = k.path.find('/', at + 1)) {
            if (mkdir(k.path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return false;
            if (at == std::string::npos) break;
        }
        const std::string from = "/proc/self/fd/" + std::to_string(k.fd.get());
        if (mount(from.c_str(), k.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    }
    return true;
}

inline bool private_tmp_and_var_run() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) return false;
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Opened in the new namespace: a bind mount takes its source from there.
    const std::vector<KeptFolder> kept = folders_to_keep();
    return mount("tmpfs", "/var/run", "tmpfs", MS_NOSUID, "mode=0755") == 0 &&
           mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID, "mode=1777") == 0 && bind_back(kept);
}

// A private /etc/hvrad, where the box keeps its own database (the product
// tag's): the host's folder is neither read nor written. Run as root it is
// made when the host has none; false when it cannot be had.
inline bool private_etc_hvrad() {
    if (mkdir("/etc/hvrad", 0755) != 0 && errno != EEXIST) return false;
    return mount("tmpfs", "/etc/hvrad", "tmpfs", MS_NOSUID, "mode=0755") == 0;
}

// A network namespace of the benchmark's own with its loopback up (run as
// root): the suite's built-in ports, and lighttpd's port 80, are free there.
inline bool private_loopback() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    if (!fd || ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return false;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    return ioctl(fd.get(), SIOCSIFFLAGS, &request) == 0;
}

// A /dev of the benchmark's own (run as root, after private_tmp_and_var_run):
// an overlay on the host's, so that what the benchmark makes there (the
// syslog socket below) never lands in the host's /dev, with the mounts below
// /dev (ptys, shared memory) bound back on top as they were.
inline bool private_dev() {
    std::vector<KeptFolder> below;
    std::ifstream mounts("/proc/self/mounts");
    for (std::string source, point, rest; mounts >> source >> point && std::getline(mounts, rest);) {
        if (point.rfind("/dev/", 0) != 0) continue;
        if (std::any_of(below.begin(), below.end(), [&](const KeptFolder& k) { return k.path == point; })) continue;
        KeptFolder k{point, UniqueFd(open(point.c_str(), O_PATH | O_CLOEXEC))};
        struct stat st {};
        if (!k.fd || fstat(k.fd.get(), &st) != 0) continue;
        k.dev = st.st_dev;
        k.ino = st.st_ino;
        below.push_back(std::move(k));
    }
    for (const char* dir : {"/tmp/.bench-dev", "/tmp/.bench-dev/upper", "/tmp/.bench-dev/work"})
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) return false;
    return mount("overlay", "/dev", "overlay", 0,
                 "lowerdir=/dev,upperdir=/tmp/.bench-dev/upper,workdir=/tmp/.bench-dev/work") == 0 &&
           bind_back(below);
}

// The box's syslog daemon, played by a child that takes every datagram at
// /dev/log and appends it to /tmp/syslog (in a private /dev, private_dev).
// On a machine that runs none, each line a daemon logs with LOG_CONS goes to
// its console instead, one open and write of /dev/console a line: on a
// virtual machine's serial console some 0.35 ms each and at times 80 ms, a
// cost of the machine that would be taken for the daemon's own.
// begin() makes the private /dev and starts it (run as root; false with
// nothing touched otherwise); stop() takes the socket away (a box whose syslog
// daemon is not running), start() brings it back; a process that logs finds
// it again at its next line. Only a /dev of its own is ever touched.
class SyslogStandIn {
public:
    bool begin() {
        if (geteuid() != 0 || !private_dev()) return false;
        own_dev_ = true;
        return start();
    }
    bool start() {
        if (!own_dev_) return false;
        if (catcher_.pid > 0) return true;
        UniqueFd socket_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::snprintf(where.sun_path, sizeof where.sun_path, "%s", kPath);
        unlink(kPath);
        if (!socket_fd || bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
            return false;
        chmod(kPath, 0666);
        const UniqueFd out(open("/tmp/syslog", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (!out) return false;
        fflush(nullptr);
        catcher_.pid = fork();
        if (catcher_.pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            static char line[65536];
            for (;;) {
                ssize_t n = recv(socket_fd.get(), line, sizeof line - 1, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) _exit(0);
                line[n++] = '\n';
                if (write(out.get(), line, static_cast<size_t>(n)) < 0) _exit(1);
            }
        }
        return catcher_.pid > 0;
    }
    void stop() {
        if (!own_dev_) return;
        unlink(kPath);
        catcher_.stop();
    }
    bool own_dev() const { return own_dev_; }

private:
    static constexpr const char* kPath = "/dev/log";
    bool own_dev_ = false;
    Child catcher_;
};

}  // namespace benchsupport
