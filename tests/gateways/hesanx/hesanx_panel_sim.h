// A HESA NX panel, written from the panel's frames: start byte 0x7E, length,
// message number, data, two Fletcher sums modulo 255; 0x7D escapes on a
// serial line. It takes the gateway's frames, records each, answers a zone
// status request (0x24) with 0x04, an area status request (0x26) with 0x06
// and a system status request (0x28) with 0x08 from its own state,
// acknowledges the area management and bypass commands with 0x1D, sends any
// frame it is told to, and, told to, asks for acknowledgements or stays
// silent. It plays either a serial line (a pseudo-terminal behind a fixed
// device path, frames escaped) or a panel listening on loopback TCP (frames
// plain), with its own thread on the line.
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
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

class HesanxPanelSim {
public:
    using Bytes = std::vector<uint8_t>;
    struct Frame {
        uint8_t number;  // with bit 7 as it came
        Bytes data;
    };

    // A panel on a serial line at `path`.
    static std::unique_ptr<HesanxPanelSim> serial(const std::string& path) {
        std::unique_ptr<HesanxPanelSim> sim(new HesanxPanelSim(true));
        sim->path_ = path;
        sim->link_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!sim->link_ || grantpt(sim->link_.get()) != 0 || unlockpt(sim->link_.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        termios mode{};
        tcgetattr(sim->link_.get(), &mode);
        cfmakeraw(&mode);
        tcsetattr(sim->link_.get(), TCSANOW, &mode);
        unlink(path.c_str());
        if (symlink(ptsname(sim->link_.get()), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
        sim->peer_ = sim->link_.get();
        sim->thread_ = std::thread([s = sim.get()] { s->serve(); });
        return sim;
    }
    // A panel listening on 127.0.0.1:`port` for the gateway's connection.
    static std::unique_ptr<HesanxPanelSim> tcp(int port) {
        std::unique_ptr<HesanxPanelSim> sim(new HesanxPanelSim(false));
        sim->listening_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(sim->listening_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(sim->listening_.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
            listen(sim->listening_.get(), 4) != 0)
            throw std::runtime_error("cannot listen on " + std::to_string(port));
        sim->thread_ = std::thread([s = sim.get()] { s->serve(); });
        return sim;
    }
    HesanxPanelSim(const HesanxPanelSim&) = delete;
    HesanxPanelSim& operator=(const HesanxPanelSim&) = delete;
    ~HesanxPanelSim() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (!path_.empty()) unlink(path_.c_str());
    }

    // ---- The panel's state ----------------------------------------------------------------------
    // Zone `number` (as the panel counts): its condition byte (data byte 5) and its memory byte (6).
    void zone(int number, uint8_t condition, uint8_t memory = 0) {
        std::lock_guard lock(mutex_);
        zones_[number] = {condition, memory};
    }
    // Area `number`: its data bytes 1 to 6.
    void area(int number, std::array<uint8_t, 6> bytes) {
        std::lock_guard lock(mutex_);
        areas_[number] = bytes;
    }
    // The system status: data bytes 1 on, one bit a warning.
    void warnings(Bytes bits) {
        std::lock_guard lock(mutex_);
        warnings_ = std::move(bits);
    }
    void silent(bool on) { silent_ = on; }
    // Status answers ask for an acknowledgement (bit 7 of their number).
    void ask_ack(bool on) { ask_ack_ = on; }

    // A frame from the panel: number (bit 7 included) and data.
    void send(uint8_t number, const Bytes& data) { put(frame(number, data)); }
    // Raw bytes on the link, as they stand.
    void put(const Bytes& bytes) {
        std::lock_guard lock(write_mutex_);
        if (peer_ >= 0 && write(peer_, bytes.data(), bytes.size()) < 0) return;
    }
    // The panel closes the gateway's connection.
    void hang_up() {
        std::lock_guard lock(write_mutex_);
        hang_up_ = true;
    }

    // ---- What it got -----------------------------------------------------------------------------------
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return got_;
    }
    std::vector<Frame> frames(uint8_t number) const {
        std::vector<Frame> out;
        for (const Frame& f : frames())
            if (f.number == number) out.push_back(f);
        return out;
    }
    // Every byte of the link as it came, escapes and all.
    Bytes wire() const {
        std::lock_guard lock(mutex_);
        return wire_;
    }
    int connections() const { return connections_; }
    bool connected() const { return peer_ >= 0; }

    // ---- The frame, from the panel's own rules --------------------------------------------------------
    Bytes frame(uint8_t number, const Bytes& data) const {
        Bytes plain = {0x7E, static_cast<uint8_t>(data.size() + 1), number};
        plain.insert(plain.end(), data.begin(), data.end());
        unsigned first = 0;
        unsigned second = 0;
        for (size_t i = 1; i < plain.size(); ++i) {
            first = (first + plain[i]) % 255;
            second = (second + first) % 255;
        }
        plain.push_back(static_cast<uint8_t>(first));
        plain.push_back(static_cast<uint8_t>(second));
        if (!escaping_) return plain;
        Bytes out = {plain[0]};
        for (size_t i = 1; i < plain.size(); ++i) {
            if (plain[i] == 0x7D || plain[i] == 0x7E) {
                out.push_back(0x7D);
                out.push_back(static_cast<uint8_t>(plain[i] ^ 0x20));
            } else {
                out.push_back(plain[i]);
            }
        }
        return out;
    }

private:
    explicit HesanxPanelSim(bool escaping) : escaping_(escaping) {}

    void answer(const Frame& f) {
        if (silent_) return;
        const uint8_t ack = ask_ack_ ? 0x80 : 0x00;
        const uint8_t first = f.data.empty() ? 0 : f.data[0];
        Bytes data;
        switch (f.number) {
            case 0x24: {
                std::lock_guard lock(mutex_);
                const auto z = zones_.find(first);
                const auto s = z == zones_.end() ? std::array<uint8_t, 2>{0, 0} : z->second;
                data = {first, 0, 0, 0, 0, s[0], s[1]};
                break;
            }
            case 0x26: {
                std::lock_guard lock(mutex_);
                const auto a = areas_.find(first);
                const auto s = a == areas_.end() ? std::array<uint8_t, 6>{} : a->second;
                data = {first};
                data.insert(data.end(), s.begin(), s.end());
                break;
            }
            case 0x28: {
                std::lock_guard lock(mutex_);
                data = {0};
                data.insert(data.end(), warnings_.begin(), warnings_.end());
                break;
            }
            case 0x3C:
            case 0x3D:
            case 0x3E:
            case 0x3F: send(0x1D, {}); return;
            default: return;
        }
        send(static_cast<uint8_t>((f.number - 0x20) | ack), data);
    }

    // Bytes of the link unescaped (on a serial line) and cut into frames by their length.
    void take(const uint8_t* bytes, size_t n) {
        {
            std::lock_guard lock(mutex_);
            wire_.insert(wire_.end(), bytes, bytes + n);
        }
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = bytes[i];
            bool start = b == 0x7E;
            if (escaping_ && escape_) {
                b = static_cast<uint8_t>(b ^ 0x20);
                escape_ = false;
                start = false;
            } else if (escaping_ && b == 0x7D) {
                escape_ = true;
                continue;
            }
            // On TCP nothing is escaped: a 0x7E inside a frame whose length is known is data.
            if (start && (escaping_ || pending_.empty())) pending_.clear();
            if (pending_.empty() && !start) continue;
            pending_.push_back(b);
            if (pending_.size() >= 2 && pending_.size() == size_t{pending_[1]} + 4) {
                Frame f{pending_[2], Bytes(pending_.begin() + 3, pending_.end() - 2)};
                pending_.clear();
                {
                    std::lock_guard lock(mutex_);
                    got_.push_back(f);
                }
                answer(f);
            }
        }
    }

    void serve() {
        while (!stop_) {
            if (!escaping_) {
                {
                    std::lock_guard lock(write_mutex_);
                    if (hang_up_ && peer_ >= 0) {
                        connection_.reset();
                        peer_ = -1;
                    }
                    hang_up_ = false;
                }
                if (peer_ < 0) {
                    pollfd p{listening_.get(), POLLIN, 0};
                    if (poll(&p, 1, 50) <= 0) continue;
                    UniqueFd taken(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    if (!taken) continue;
                    std::lock_guard lock(write_mutex_);
                    connection_ = std::move(taken);
                    peer_ = connection_.get();
                    ++connections_;
                    pending_.clear();
                    continue;
                }
            }
            const int fd = escaping_ ? link_.get() : peer_.load();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t bytes[256];
            const ssize_t n = read(fd, bytes, sizeof bytes);
            if (n <= 0) {
                if (!escaping_) {
                    std::lock_guard lock(write_mutex_);
                    connection_.reset();
                    peer_ = -1;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no reader on the slave yet
                }
                continue;
            }
            take(bytes, static_cast<size_t>(n));
        }
    }

    const bool escaping_;
    std::string path_;
    UniqueFd link_;  // serial: the pseudo-terminal's master
    UniqueFd listening_;
    UniqueFd connection_;
    std::atomic<int> peer_{-1};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> ask_ack_{false};
    bool hang_up_ = false;
    bool escape_ = false;
    Bytes pending_;
    mutable std::mutex mutex_;
    std::mutex write_mutex_;
    std::map<int, std::array<uint8_t, 2>> zones_;
    std::map<int, std::array<uint8_t, 6>> areas_;
    Bytes warnings_ = Bytes(11, 0);
    std::vector<Frame> got_;
    Bytes wire_;
};

}  // namespace hvratest
