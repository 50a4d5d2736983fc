// The panel gateways' test kit: what their process tests share beside the
// TP-UART simulator and the recording proxy (in scripted mode, the core that
// answers a chosen code).
//
// - PanelLine: a serial line to a panel played on a pseudo-terminal whose
//   slave is reached through a fixed path (the device a section names), with
//   unplug and re-plug: the path goes away with the terminal and comes back
//   on a fresh one, as a USB adapter does.
// - bytes_read_by(): what a process has read so far, for a test that lets
//   the gateway read what the panel sent before it sends more.
// - TcpPanelPeer: a panel on a loopback TCP port, either listening for the
//   gateway or connecting to a gateway that listens, recording what it gets
//   and sending the bytes a test hands it.
// - exchange(): one raw request on a command socket and what came back
//   before the gateway closed.
// - child_write_end() (gateway_pipes.h): the pipe end a gateway's child
//   holds, opened again for writing, to hand the gateway listener lines.
// - no_secret_in(): a scan of captured lines for user codes and PINs.
// - child_reading(): the child of a gateway that waits in a read of a given
//   descriptor (its device, its pipe): who is who among a gateway's children,
//   and the sign that a child has opened its device and waits for bytes.
// - child_holding(): the child of a gateway that holds its device open for
//   reading or for writing, by the mode it opened it in.
//
// Header only; no part of the suite beyond the platform's socket helpers.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "deadline_io.h"
#include "emulation.h"
#include "gateway_pipes.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

// ---- Raw command-socket requests ------------------------------------------------------------

struct SocketExchange {
    std::string reply;
    bool closed = false;  // the gateway closed the connection (also without an answer)
};

inline SocketExchange exchange(const std::string& socket_path, const std::string& text,
                               std::chrono::seconds limit = std::chrono::seconds(10)) {
    SocketExchange out;
    const UniqueFd fd(make_localtcpclient_socket(socket_path));
    if (!fd || !send_whole(fd.get(), text)) return out;
    const IoDeadline deadline = std::chrono::steady_clock::now() + limit;
    char buffer[1024];
    for (;;) {
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) {
            out.closed = n == 0 || errno == ECONNRESET;
            return out;
        }
        out.reply.append(buffer, static_cast<size_t>(n));
    }
}

// ---- Who is who among a gateway's children ------------------------------------------------

// The number a wait in read(2) shows in /proc/<pid>/syscall. qemu-user
// makes an emulated program's read as the machine's own system call on the
// program's descriptor, so under the emulator the number is the machine's
// (/proc/sys/kernel/arch, which the emulator leaves alone), not the target's.
inline long shown_read_number() {
    if (!under_emulation()) return SYS_read;
    static const long number = [] {
        std::ifstream arch("/proc/sys/kernel/arch");
        std::string machine;
        arch >> machine;
        if (machine == "x86_64") return 0L;
        if (machine == "aarch64") return 63L;
        ADD_FAILURE() << "read(2)'s number on a '" << machine << "' machine is not known to the test kit";
        return -2L;
    }();
    return number;
}

// The child of `gateway` that waits in a read of a descriptor naming
// `target` at its start ("/dev/pts/3" for a device, "pipe:" for a pipe);
// with `device`, only a child that also holds that device open. 0 when none.
inline pid_t child_reading(pid_t gateway, const std::string& target, const std::string& device = "") {
    for (const auto& p : process_table()) {
        if (p.ppid != gateway) continue;
        std::ifstream calls("/proc/" + std::to_string(p.pid) + "/syscall");
        long number = -1;
        std::string fd_hex;
        if (!(calls >> number >> fd_hex) || number != shown_read_number()) continue;
        if (descriptor_of(p.pid, std::stol(fd_hex, nullptr, 16)).rfind(target, 0) != 0) continue;
        if (!device.empty()) {
            bool holds = false;
            for (long fd = 0; fd < 64 && !holds; ++fd) holds = descriptor_of(p.pid, fd) == device;
            if (!holds) continue;
        }
        return p.pid;
    }
    return 0;
}

// The child of `gateway` that holds `device` open with the access mode
// `accmode` (O_RDONLY, O_WRONLY): who is who among children that open one
// device one way each, also under the emulator, whose /proc/<pid>/syscall
// is its own. 0 when none.
inline pid_t child_holding(pid_t gateway, const std::string& device, int accmode) {
    for (const auto& p : process_table()) {
        if (p.ppid != gateway) continue;
        for (long fd = 0; fd < 64; ++fd) {
            if (descriptor_of(p.pid, fd) != device) continue;
            std::ifstream info("/proc/" + std::to_string(p.pid) + "/fdinfo/" + std::to_string(fd));
            std::string key, octal;
            while (info >> key && key != "flags:") {
            }
            if (info >> octal && (std::stol(octal, nullptr, 8) & O_ACCMODE) == accmode) return p.pid;
        }
    }
    return 0;
}

// The bytes `pid` has read so far, by every read of any descriptor
// (/proc/<pid>/io's rchar); -1 when unknown. A test that must have two sends
// read apart waits for it to grow by the first send before the second.
inline long long bytes_read_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// ---- Secrets in captured lines --------------------------------------------------------------------

// True when none of `secrets` appears in `captured`; each one found is a test failure of its own.
inline bool no_secret_in(const std::string& captured, std::initializer_list<std::string> secrets) {
    bool clean = true;
    for (const std::string& s : secrets) {
        if (s.empty() || captured.find(s) == std::string::npos) continue;
        ADD_FAILURE() << "a secret '" << s << "' was written to a log line";
        clean = false;
    }
    return clean;
}

// ---- A serial line to a panel -----------------------------------------------------------------

class PanelLine {
public:
    // `path` is where the gateway finds its device (e.g. "/dev/ttyS0" inside the sandbox).
    explicit PanelLine(std::string path) : path_(std::move(path)) { plug(); }
    PanelLine(const PanelLine&) = delete;
    PanelLine& operator=(const PanelLine&) = delete;
    ~PanelLine() { unplug(); }

    const std::string& path() const { return path_; }
    // The terminal the path leads to now ("/dev/pts/3").
    std::string terminal() const {
        char link[256] = {};
        return readlink(path_.c_str(), link, sizeof link - 1) > 0 ? std::string(link) : std::string();
    }
    bool plugged() const { return static_cast<bool>(master_); }
    // The line settings as the terminal shows them now (read through a
    // descriptor of our own on it); false when it cannot be opened.
    bool slave_settings(termios& settings) const {
        const UniqueFd slave(open(terminal().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        return slave && tcgetattr(slave.get(), &settings) == 0;
    }
    // The panel's end of the line (-1 while unplugged), for a simulator that reads and writes it itself.
    int master() const { return master_.get(); }

    // The device disappears: its path goes, and the terminal with it, so a
    // reader on the slave sees the line hang up.
    void unplug() {
        unlink(path_.c_str());
        master_.reset();
    }
    // A fresh terminal behind the same path.
    void plug() {
        unplug();
        master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master_ || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        termios mode{};
        tcgetattr(master_.get(), &mode);
        cfmakeraw(&mode);
        tcsetattr(master_.get(), TCSANOW, &mode);
        const std::string slave = ptsname(master_.get());
        if (symlink(slave.c_str(), path_.c_str()) != 0) throw std::runtime_error("cannot link " + path_);
    }

    // Bytes from the panel to the gateway.
    bool send(const std::vector<uint8_t>& bytes) const {
        return master_ && write_whole(master_.get(), std::string(bytes.begin(), bytes.end()));
    }
    // What the gateway wrote, waiting up to `limit` for at least `at_least` bytes.
    std::vector<uint8_t> received(size_t at_least, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got_.size() < at_least && master_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{master_.get(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            uint8_t bytes[512];
            const ssize_t n = read(master_.get(), bytes, sizeof bytes);
            if (n <= 0) break;
            got_.insert(got_.end(), bytes, bytes + n);
        }
        return got_;
    }
    void forget() { got_.clear(); }

private:
    std::string path_;
    UniqueFd master_;
    std::vector<uint8_t> got_;
};

// ---- A panel on loopback TCP ----------------------------------------------------------------

class TcpPanelPeer {
public:
    // A panel that listens on 127.0.0.1:`port` for the gateway.
    static TcpPanelPeer listening(int port) {
        TcpPanelPeer peer;
        peer.listening_.reset(make_internet_socket(port, 4, "127.0.0.1"));
        if (!peer.listening_) throw std::runtime_error("cannot listen on " + std::to_string(port));
        return peer;
    }
    // A panel that connects to a gateway listening on 127.0.0.1:`port`.
    static TcpPanelPeer connecting(int port) {
        TcpPanelPeer peer;
        const bool ok = wait_until([&] {
            peer.link_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return connect(peer.link_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        });
        if (!ok) throw std::runtime_error("no gateway on " + std::to_string(port));
        return peer;
    }

    // Waits for the gateway to connect (a listening peer); a later call takes its next connection.
    bool accept_gateway(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd p{listening_.get(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        link_.reset(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        got_.clear();
        return static_cast<bool>(link_);
    }
    bool connected() const { return static_cast<bool>(link_); }
    // The panel drops the link (the gateway's reads see its end).
    void hang_up() { link_.reset(); }

    bool send(const std::vector<uint8_t>& bytes) const {
        return link_ && send_whole(link_.get(), std::string(bytes.begin(), bytes.end()));
    }
    // What the gateway sent, waiting up to `limit` for at least `at_least` bytes.
    std::vector<uint8_t> received(size_t at_least, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const IoDeadline deadline = std::chrono::steady_clock::now() + limit;
        while (got_.size() < at_least && link_) {
            char bytes[512];
            const ssize_t n = recv_before(link_.get(), bytes, sizeof bytes, deadline);
            if (n <= 0) break;
            got_.insert(got_.end(), bytes, bytes + n);
        }
        return got_;
    }

private:
    UniqueFd listening_;
    UniqueFd link_;
    std::vector<uint8_t> got_;
};

}  // namespace hvratest
