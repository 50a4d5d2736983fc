// A Securforce panel, written from the panel's datagrams: on a serial line (a
// pseudo-terminal behind a fixed device path) or on a loopback TCP port where
// it listens for the gateway and stuffs its bytes. It takes the gateway's
// 8-byte requests, checks their checksum and end byte, records each with its
// time, and answers from its own state: a zone read for the range the
// request names (one byte per zone), the partitions (8 bytes), the warnings
// (11 bytes: warnings 1 to 88, then the not-ready and excluded flags of
// partitions 1 to 8), and a partition command with '!' 'A'. Told to, it
// stays silent. Its own thread serves the line; the test sets its state.
//
// Header only; independent of the suite's code, so a fault shared with the
// gateway's codec cannot hide.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

class SecurforcePanelSim {
public:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;

    struct Request {
        Bytes bytes;  // as the panel understood them (unstuffed)
        Clock::time_point at;
    };

    // A panel on a serial line reached at `path`.
    explicit SecurforcePanelSim(const std::string& path) : path_(path), tcp_(false) {
        link_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!link_ || grantpt(link_.get()) != 0 || unlockpt(link_.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        termios mode{};
        tcgetattr(link_.get(), &mode);
        cfmakeraw(&mode);
        tcsetattr(link_.get(), TCSANOW, &mode);
        unlink(path.c_str());
        if (symlink(ptsname(link_.get()), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
        start();
    }
    // A panel listening on 127.0.0.1:`port`.
    explicit SecurforcePanelSim(int port) : tcp_(true) {
        listening_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(listening_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listening_.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
            listen(listening_.get(), 4) != 0)
            throw std::runtime_error("cannot listen on " + std::to_string(port));
        start();
    }
    SecurforcePanelSim(const SecurforcePanelSim&) = delete;
    SecurforcePanelSim& operator=(const SecurforcePanelSim&) = delete;
    ~SecurforcePanelSim() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (!path_.empty()) unlink(path_.c_str());
    }

    // ---- The panel's state ----------------------------------------------------------------------
    void radio_zone(int number, uint8_t status) { set(radio_, number, status); }
    void radio_memory(int number, uint8_t alarm) { set(radio_memory_, number, alarm); }
    void wired_zone(int number, uint8_t status) { set(wired_, number, status); }
    void partition(int number, uint8_t status) { set(partitions_, number, status); }
    // Byte `index` (0 to 10) of the warnings answer.
    void warning_byte(size_t index, uint8_t value) {
        std::lock_guard lock(mutex_);
        warnings_.at(index) = value;
    }
    void silent(bool on) { silent_ = on; }

    // ---- What it got ---------------------------------------------------------------------------------
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The raw bytes of the link, before unstuffing.
    Bytes raw() const {
        std::lock_guard lock(mutex_);
        return raw_;
    }
    bool connected() const { return connected_; }
    // The terminal the serial panel's path leads to ("/dev/pts/3").
    std::string terminal() const {
        char link[256] = {};
        return readlink(path_.c_str(), link, sizeof link - 1) > 0 ? std::string(link) : std::string();
    }
    // Requests of this type and command ('!' commands arrive as 'A').
    std::vector<Request> requests(char type, char command) const {
        std::vector<Request> out;
        for (const Request& r : requests())
            if (r.bytes[2] == static_cast<uint8_t>(type) && r.bytes[3] == static_cast<uint8_t>(command)) out.push_back(r);
        return out;
    }

    // A datagram of the panel with its checksum and end byte.
    static Bytes datagram(char type, char command, const Bytes& payload) {
        Bytes d = {0x01, 0x84, static_cast<uint8_t>(type), static_cast<uint8_t>(command)};
        for (const uint8_t b : payload) d.push_back(b);
        uint8_t sum = 0;
        for (size_t i = 1; i < d.size(); ++i) sum ^= d[i];
        d.push_back(sum);
        d.push_back(0x02);
        return d;
    }
    static Bytes stuffed(const Bytes& d) {
        Bytes out;
        for (size_t i = 0; i < d.size(); ++i) {
            const bool inner = i > 0 && i + 1 < d.size();
            if (inner && d[i] >= 0x01 && d[i] <= 0x03) {
                out.push_back(0x03);
                out.push_back(static_cast<uint8_t>(0x80 | d[i]));
            } else {
                out.push_back(d[i]);
            }
        }
        return out;
    }

private:
    void set(std::array<uint8_t, 256>& table, int number, uint8_t value) {
        std::lock_guard lock(mutex_);
        table.at(static_cast<size_t>(number)) = value;
    }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    static int bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

    Bytes answer_for(const Bytes& r) {
        std::lock_guard lock(mutex_);
        const char type = static_cast<char>(r[2]);
        const char command = static_cast<char>(r[3]);
        if (type == '!') return datagram('!', 'A', {});
        Bytes payload;
        const auto range = [&](const std::array<uint8_t, 256>& table) {
            for (int n = bcd(r[4]) + 1; n <= bcd(r[5]) + 1 && n < 256; ++n) payload.push_back(table[static_cast<size_t>(n)]);
        };
        switch (command) {
            case 'R': range(radio_); break;
            case 'r': range(radio_memory_); break;
            case 'F': range(wired_); break;
            case 'f': range(wired_memory_); break;
            case 'A': payload.assign(partitions_.begin() + 1, partitions_.begin() + 9); break;
            case 'D': payload.assign(warnings_.begin(), warnings_.end()); break;
            default: return {};
        }
        return datagram('?', command, payload);
    }

    // Takes every whole request out of `pending`.
    void take_requests(Bytes& pending) {
        for (;;) {
            size_t start = 0;
            while (start < pending.size() && pending[start] != 0x01) ++start;
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(start));
            // A request is 8 bytes; on the TCP link its inner 01, 02 and 03 are
            // stuffed, so there the first 02 ends it.
            size_t end = 7;
            if (tcp_) {
                end = 1;
                while (end < pending.size() && pending[end] != 0x02) ++end;
            }
            if (end >= pending.size()) return;
            Bytes frame(pending.begin(), pending.begin() + static_cast<long>(end + 1));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(end + 1));
            if (tcp_) {
                Bytes plain;
                for (size_t i = 0; i < frame.size(); ++i) {
                    if (frame[i] == 0x03 && i + 1 < frame.size() && frame[i + 1] >= 0x81 && frame[i + 1] <= 0x83)
                        plain.push_back(static_cast<uint8_t>(frame[++i] & 0x7F));
                    else
                        plain.push_back(frame[i]);
                }
                frame = plain;
            }
            uint8_t sum = 0;
            for (size_t i = 1; i + 2 < frame.size(); ++i) sum ^= frame[i];
            if (frame.size() != 8 || frame[1] != 0x04 || frame[6] != sum) continue;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({frame, Clock::now()});
            }
            if (silent_) continue;
            const Bytes reply = answer_for(frame);
            if (reply.empty()) continue;
            const Bytes out = tcp_ ? stuffed(reply) : reply;
            if (write(link_.get(), out.data(), out.size()) < 0) return;
        }
    }

    void serve() {
        Bytes pending;
        while (!stop_) {
            if (tcp_ && !link_) {
                pollfd p{listening_.get(), POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                link_.reset(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                connected_ = static_cast<bool>(link_);
                continue;
            }
            pollfd p{link_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t bytes[512];
            const ssize_t n = read(link_.get(), bytes, sizeof bytes);
            if (n <= 0) {
                if (tcp_) {
                    link_.reset();
                    connected_ = false;
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no reader on the slave yet
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                raw_.insert(raw_.end(), bytes, bytes + n);
            }
            pending.insert(pending.end(), bytes, bytes + n);
            take_requests(pending);
        }
    }

    std::string path_;
    bool tcp_;
    UniqueFd listening_;
    UniqueFd link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    Bytes raw_;
    std::array<uint8_t, 256> radio_{}, radio_memory_{}, wired_{}, wired_memory_{}, partitions_{};
    std::array<uint8_t, 11> warnings_{};
};

}  // namespace hvratest
