// Address lookups, credentials, pid files, the resource monitor's signal and
// the database encoding probe. The daemon entry uses the first four at start;
// the supervisor, the core and the gateways read the resource monitor's pid.
#include "host_identity.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "envutil.h"
#include "unique_fd.h"
#include "logging.h"

std::optional<std::string> ghvra_macaddress;
const std::string ghvra_resource_monitor_pid_file = "/var/run/resourcemonitor.pid";

namespace {

// The interface request both lookups send: the name cut to what the kernel
// reads (it forces the last byte of the 16 to a terminator anyway).
ifreq interface_request(const std::string& interface_name) {
    ifreq req {};
    req.ifr_addr.sa_family = AF_INET;
    strncpy(req.ifr_name, interface_name.c_str(), IFNAMSIZ - 1);
    return req;
}

UniqueFd datagram_socket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

// Whole text of decimal digits: a numeric uid or gid rather than a name.
bool all_digits(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Digits beyond the id type's range are no id at all.
std::optional<unsigned long> decimal_id(const char* text) {
    if (!all_digits(text)) return std::nullopt;
    errno = 0;
    const unsigned long value = strtoul(text, nullptr, 10);
    if (errno == ERANGE || value > UINT_MAX) return std::nullopt;
    return value;
}

}  // namespace

namespace {

// The configured interface's answer to `request` (SIOCGIFADDR, SIOCGIFHWADDR);
// none, with `out` saying which step failed, as "No <what>: ...".
std::optional<ifreq> interface_answer(unsigned long request, const char* what, std::string& out,
                                     const std::string& interface_name = ghvra_machine_ethernet_interface) {
    const UniqueFd sock = datagram_socket();
    if (!sock) {
        out = std::string("No ") + what + ": socket function fail";
        return std::nullopt;
    }
    ifreq req = interface_request(interface_name);
    if (ioctl(sock.get(), request, &req) < 0) {
        out = std::string("No ") + what + ": ioctl function fail for interface " + interface_name;
        return std::nullopt;
    }
    return req;
}

}  // namespace

int getlocalip(std::string& out) {
    const std::optional<ifreq> req = interface_answer(SIOCGIFADDR, "IP", out);
    if (!req) return -1;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(&req->ifr_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    out = text;
    return 0;
}

int getinterfacemac(const std::string& interface_name, std::array<unsigned char, 6>& bytes, std::string& fault) {
    const std::optional<ifreq> req = interface_answer(SIOCGIFHWADDR, "MAC", fault, interface_name);
    if (!req) return -1;
    memcpy(bytes.data(), req->ifr_hwaddr.sa_data, bytes.size());
    return 0;
}

int getlocalmac(std::string& out) {
    std::array<unsigned char, 6> b{};
    if (getinterfacemac(ghvra_machine_ethernet_interface, b, out) != 0) return -1;
    char text[18];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    out = text;
    return 0;
}

void change_credentials(const char* owner, const char* group) {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    const bool group_given = group != nullptr;

    if (group_given) {
        if (const auto id = decimal_id(group)) {
            gid = static_cast<gid_t>(*id);
        } else {
            const struct group* entry = getgrnam(group);
            if (entry == nullptr) {
                error("utility->change_credentials group '%s' not found\n", group);
                exit(1);
            }
            gid = entry->gr_gid;
        }
    }
    if (owner != nullptr) {
        if (const auto id = decimal_id(owner)) {
            uid = static_cast<uid_t>(*id);
        } else {
            const passwd* entry = getpwnam(owner);
            if (entry == nullptr) {
                error("utility->change_credentials user '%s' not found\n", owner);
                exit(1);
            }
            uid = entry->pw_uid;
            if (!group_given || *group == '\0') gid = entry->pw_gid;
        }
    }
    if (owner == nullptr) return;

    verbose_info("[hvrad] Changing credentials to gid %d '%s'", static_cast<int>(gid),
                 group_given && *group ? group : "default for user");
    // A root start carries root's supplementary groups; left in place they
    // would outlive the change of user, so the new group becomes the only one.
    // The group goes first: after the change of user it could not be changed.
    const bool was_root = geteuid() == 0;
    if (gid == static_cast<gid_t>(-1) || (was_root && setgroups(1, &gid) != 0) || setgid(gid) != 0) {
        error("utility->change_credentials Unable to set gid to %d", static_cast<int>(gid));
        exit(1);
    }
    verbose_info("[hvrad] Changing credentials to uid %d '%s'\n", static_cast<int>(uid), owner);
    if (setuid(uid) != 0) {
        error("utility->change_credentials Unable to set uid to '%s'", owner);
        exit(1);
    }
}

int write_pid_file(const std::string& path, pid_t pid) {
    const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) {
        critic("utility->write_pid_file open pidfile '%s' fails with error '%s'", path.c_str(), strerror(errno));
        return -1;
    }
    const std::string text = std::to_string(pid) + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            critic("utility->write_pid_file error: write hvra group pid information into pid file fails, probably "
                   "not enough space in the path selected");
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int read_pid_file(const std::string& path, pid_t& pid) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        critic("utility->read_pid_file open pidfile '%s' fails with error '%s'", path.c_str(), strerror(errno));
        return -1;
    }
    // A pid is a few digits; what lies beyond the first 64 bytes is not one.
    char text[65] = {};
    ssize_t n;
    do {
        n = read(fd.get(), text, sizeof(text) - 1);
    } while (n < 0 && errno == EINTR);
    // The digits that begin the file, after any blank lines; a line end or
    // whatever else follows them is not read.
    const NumberRead value = whole_number(std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0),
                                          NumberRule::Leading32);
    // Zero or a negative number would make killpg() signal the caller's own
    // group (or every group it may reach) instead of the named service.
    if (!value || value.value <= 0) {
        critic("utility->read_pid_file error: read resource monitor pid information into pid file fails, probably "
               "this service is inactive");
        return -1;
    }
    pid = static_cast<pid_t>(value.value);
    return 0;
}

int send_signal_resourcemonitor(int signal_number) {
    pid_t rmpid = 0;
    if (read_pid_file(ghvra_resource_monitor_pid_file, rmpid) != 0) {
        error("utility->send_signal_resourcemonitor error: unable to contact resource monitor (read_pid_file fails)");
        return 0;
    }
    if (killpg(rmpid, signal_number) != 0) {
        critic("utility->send_signal_resourcemonitor unable to contact resource monitor (killpg fails): %s",
               strerror(errno));
        return 0;
    }
    return 1;
}

std::string get_database_encoding() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error("database encoding error 1");
        return "UTF-8";
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    const pid_t child = fork();
    if (child < 0) {
        error("database encoding error 1");
        return "UTF-8";
    }
    if (child == 0) {
        // The path is one argument of its own: no shell ever sees it.
        dup2(write_end.get(), STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        execlp("sqlite3", "sqlite3", ghvra_database_file.c_str(), "PRAGMA encoding;", static_cast<char*>(nullptr));
        _exit(127);
    }
    write_end.reset();
    std::string answer;
    char chunk[1024];
    while (answer.size() < 1024) {
        const ssize_t n = read(read_end.get(), chunk, 1024 - answer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(chunk, static_cast<size_t>(n));
    }
    read_end.reset();  // a shell that still writes gets EPIPE instead of blocking us
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const size_t newline = answer.find('\n');
    if (newline != std::string::npos) answer.resize(newline);
    if (answer.empty()) {
        error("database encoding error 2");
        return "UTF-8";
    }
    return answer;
}
