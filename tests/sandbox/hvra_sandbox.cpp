// hvra-sandbox: runs one command in private PID, mount and network namespaces
// so that tests can use the suite's fixed paths (/tmp/hvra_variables, /var/run,
// /etc/hvrad, /usr/local/bin ...) and fixed ports side by side. The runner is
// PID 1 of the new namespace: when the command ends, every process it started
// dies with the namespace, so no test can leak processes.
//
// Usage: hvra-sandbox [--keep DIR]... [--] command [args...]
// --keep: a folder (the build or source tree) that stays visible even when it
// lies below one of the private mounts, e.g. a checkout under /tmp.
// Inside: HVRA_SANDBOX=1, HVRA_SANDBOX_SYSLOG names the file where the syslog
// catcher bound at /dev/log appends every received datagram as one line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kStateDir = "/tmp/.hvra-sandbox";
constexpr const char* kSyslogFile = "/tmp/.hvra-sandbox/syslog";
// The wait status of each orphan that PID 1 reaped, one file per pid; see
// reaped_status in testsupport.cpp.
constexpr const char* kReapedDir = "/tmp/.hvra-sandbox/reaped";

// Written before the orphan is reaped: once its pid has left /proc, its file
// is its own and not that of an earlier process with the same pid.
void record_reaped(const siginfo_t& ended) {
    int status = ended.si_status & 0x7f;
    if (ended.si_code == CLD_EXITED) status = (ended.si_status & 0xff) << 8;
    else if (ended.si_code == CLD_DUMPED) status |= 0x80;
    mkdir(kReapedDir, 0755);
    const std::string path = std::string(kReapedDir) + "/" + std::to_string(ended.si_pid);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = std::to_string(status) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

[[noreturn]] void die(const char* what) {
    fprintf(stderr, "hvra-sandbox: %s: %s\n", what, strerror(errno));
    _exit(125);
}

void must(int rc, const char* what) {
    if (rc != 0) die(what);
}

void make_dir(const char* path, mode_t mode = 0755) {
    if (mkdir(path, mode) != 0 && errno != EEXIST) die(path);
}

void tmpfs(const char* target, const char* opts = "mode=0755") {
    make_dir(target);
    if (mount("tmpfs", target, "tmpfs", MS_NOSUID, opts) != 0) die(target);
}

std::string resolved(const char* path) {
    char buf[PATH_MAX];
    return realpath(path, buf) ? std::string(buf) : std::string(path);
}

// A fresh /dev: the host's /dev is shared content, so a socket at /dev/log or a
// new pts instance must not land there. Device nodes are bind-mounted from the
// original /dev, kept reachable below the state folder.
void populate_dev() {
    const std::string old_dev = std::string(kStateDir) + "/olddev";
    make_dir(old_dev.c_str());
    must(mount("/dev", old_dev.c_str(), nullptr, MS_BIND | MS_REC, nullptr), "bind old /dev");
    must(mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755"), "tmpfs /dev");
    for (const char* node : {"null", "zero", "full", "random", "urandom", "tty"}) {
        const std::string src = old_dev + "/" + node;
        const std::string dst = std::string("/dev/") + node;
        struct stat st {};
        if (stat(src.c_str(), &st) != 0) continue;
        const int fd = open(dst.c_str(), O_CREAT | O_WRONLY, 0666);
        if (fd >= 0) close(fd);
        if (mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr) != 0) die(dst.c_str());
    }
    make_dir("/dev/pts");
    must(mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620"),
         "devpts");
    if (symlink("pts/ptmx", "/dev/ptmx") != 0) die("ptmx");
    tmpfs("/dev/shm", "mode=1777");
    if (symlink("/proc/self/fd", "/dev/fd") != 0) die("/dev/fd");
    if (symlink("/proc/self/fd/0", "/dev/stdin") != 0) die("/dev/stdin");
    if (symlink("/proc/self/fd/1", "/dev/stdout") != 0) die("/dev/stdout");
    if (symlink("/proc/self/fd/2", "/dev/stderr") != 0) die("/dev/stderr");
    umount2(old_dev.c_str(), MNT_DETACH);
}

void bring_up_loopback() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) die("socket");
    ifreq ifr {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    must(ioctl(s, SIOCGIFFLAGS, &ifr), "SIOCGIFFLAGS lo");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING | IFF_MULTICAST);
    must(ioctl(s, SIOCSIFFLAGS, &ifr), "SIOCSIFFLAGS lo");
    // Multicast groups (neighbour discovery) must route somewhere: through lo.
    rtentry rt {};
    auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = inet_addr("224.0.0.0");
    auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = inet_addr("240.0.0.0");
    reinterpret_cast<sockaddr_in*>(&rt.rt_gateway)->sin_family = AF_INET;
    rt.rt_flags = RTF_UP;
    char dev[] = "lo";
    rt.rt_dev = dev;
    if (ioctl(s, SIOCADDRT, &rt) != 0 && errno != EEXIST) die("route 224.0.0.0/4");
    close(s);
}

// Binds /dev/log before the command starts, so the first syslog line of the
// command is never lost; the catcher child then serves the socket.
pid_t start_syslog_catcher() {
    const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) die("syslog socket");
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, "/dev/log", sizeof(addr.sun_path) - 1);
    unlink(addr.sun_path);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) die("bind /dev/log");
    chmod(addr.sun_path, 0666);
    const int out = open(kSyslogFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) die(kSyslogFile);
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        prctl(PR_SET_NAME, "syslog-catcher");
        static char buf[65536];
        for (;;) {
            ssize_t n = recv(s, buf, sizeof(buf) - 1, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                _exit(0);
            }
            while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\0')) --n;
            buf[n++] = '\n';
            if (write(out, buf, static_cast<size_t>(n)) < 0) _exit(1);
        }
    }
    close(s);
    close(out);
    return pid;
}

void setup_namespace() {
    must(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make / private");
    must(mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr), "proc");
    tmpfs("/tmp", "mode=1777");
    make_dir(kStateDir, 0700);
    tmpfs(resolved("/var/run").c_str());
    // /etc/hvrad may not exist on a fresh machine; an empty folder is all the host gets.
    tmpfs("/etc/hvrad");
    tmpfs("/var/spool");
    // The panel daemon writes its debug logs under /var/log.
    tmpfs("/var/log");
    // The web application's root, where the PBX script the core runs lies:
    // its stand-in goes there. Like /etc/hvrad, the host gets at most an
    // empty folder.
    tmpfs("/web");
    // Stand-in scripts go on top of /usr/local/bin without touching the host's.
    const std::string upper = std::string(kStateDir) + "/ulb-upper";
    const std::string work = std::string(kStateDir) + "/ulb-work";
    make_dir(upper.c_str());
    make_dir(work.c_str());
    make_dir("/usr/local/bin");
    const std::string opts = "lowerdir=/usr/local/bin,upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", "/usr/local/bin", "overlay", 0, opts.c_str()) != 0)
        tmpfs("/usr/local/bin");
    populate_dev();
    bring_up_loopback();
}

struct KeptDir {
    std::string path;
    int fd;
    dev_t dev;
    ino_t ino;
};

// Opened before the private mounts hide them, bound back afterwards.
std::vector<KeptDir> open_kept(const std::vector<std::string>& paths) {
    std::vector<KeptDir> kept;
    for (const auto& p : paths) {
        const std::string real = resolved(p.c_str());
        const int fd = open(real.c_str(), O_PATH | O_DIRECTORY);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) die(real.c_str());
        kept.push_back({real, fd, st.st_dev, st.st_ino});
    }
    return kept;
}

void make_dirs(const std::string& path) {
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) die(part.c_str());
        if (at == std::string::npos) break;
    }
}

void restore_kept(const std::vector<KeptDir>& kept) {
    for (const auto& k : kept) {
        struct stat st {};
        if (stat(k.path.c_str(), &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino) continue;
        make_dirs(k.path);
        const std::string src = "/proc/self/fd/" + std::to_string(k.fd);
        if (mount(src.c_str(), k.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) die(k.path.c_str());
    }
    for (const auto& k : kept) close(k.fd);
}

volatile sig_atomic_t forwarded_signal = 0;
void remember_signal(int sig) { forwarded_signal = sig; }

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::vector<std::string> keep;
    while (first + 1 < argc && strcmp(argv[first], "--keep") == 0) {
        keep.emplace_back(argv[first + 1]);
        first += 2;
    }
    if (first < argc && strcmp(argv[first], "--") == 0) ++first;
    if (first >= argc) {
        fprintf(stderr, "usage: hvra-sandbox [--] command [args...]\n");
        return 2;
    }
    if (unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET) != 0) die("unshare (run as root)");
    const pid_t init = fork();
    if (init < 0) die("fork");
    if (init > 0) {
        // Outside: wait for the namespace's PID 1 and pass on its status.
        signal(SIGINT, SIG_IGN);
        int status = 0;
        while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }

    // PID 1 of the sandbox.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) != nullptr) keep.emplace_back(cwd);
    const auto kept = open_kept(keep);
    setup_namespace();
    restore_kept(kept);
    if (chdir(cwd) != 0 && chdir("/") != 0) die("chdir /");
    start_syslog_catcher();
    setenv("HVRA_SANDBOX", "1", 1);
    setenv("HVRA_SANDBOX_SYSLOG", kSyslogFile, 1);

    const pid_t cmd = fork();
    if (cmd < 0) die("fork");
    if (cmd == 0) {
        execvp(argv[first], argv + first);
        fprintf(stderr, "hvra-sandbox: cannot run %s: %s\n", argv[first], strerror(errno));
        _exit(127);
    }
    struct sigaction sa {};
    sa.sa_handler = remember_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // PID 1 reaps every orphan of the namespace until the command itself ends.
    int status = 0;
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) break;
            if (forwarded_signal) {
                kill(cmd, forwarded_signal);
                forwarded_signal = 0;
            }
            continue;
        }
        const pid_t p = ended.si_pid;
        if (p != cmd) record_reaped(ended);
        int st = 0;
        while (waitpid(p, &st, 0) < 0 && errno == EINTR) {
        }
        if (p == cmd) {
            status = st;
            break;
        }
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    _exit(128 + WTERMSIG(status));
}
