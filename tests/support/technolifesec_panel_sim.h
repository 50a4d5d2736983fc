// A Technolife security panel, written from the panel's frames: on a serial
// line (a pseudo-terminal behind a fixed device path) or on a loopback TCP
// port where it listens for the gateway. It takes the gateway's 7-byte
// requests, checks their checksum and end byte, records each with its time,
// and answers from its own state: a zone status read with the kind letter
// echoed and one bit a zone (radio 11 bytes, wired 18), a memory-alarm read
// with one byte a zone after a leading byte, as long as its central type
// makes it, the partitions (9 bytes: raw status of partitions 1 to 8 after a
// leading byte), the warnings (9 bytes: warnings 1 to 64 after a leading
// byte) and a partition command with '!' 'A'. Told to, it stays silent. Its
// own thread serves the line; the test sets its state.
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

class TechnolifesecPanelSim {
public:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;

    struct Request {
        Bytes bytes;
        Clock::time_point at;
    };

    // A panel of central type `central` on a serial line reached at `path`.
    TechnolifesecPanelSim(const std::string& path, int central) : path_(path), central_(central) {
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
    TechnolifesecPanelSim(int port, int central) : tcp_(true), central_(central) {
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
    TechnolifesecPanelSim(const TechnolifesecPanelSim&) = delete;
    TechnolifesecPanelSim& operator=(const TechnolifesecPanelSim&) = delete;
    ~TechnolifesecPanelSim() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (!path_.empty()) unlink(path_.c_str());
    }

    // ---- The panel's state ----------------------------------------------------------------------
    // The zone's bit in the status answers of every kind.
    void radio_zone(int number, bool on) { set(radio_, number, on ? 1 : 0); }
    void wired_zone(int number, bool on) { set(wired_, number, on ? 1 : 0); }
    void radio_memory(int number, uint8_t alarm) { set(radio_memory_, number, alarm); }
    void partition(int number, uint8_t raw) { set(partitions_, number, raw); }
    void warning(int number, bool on) { set(warnings_, number, on ? 1 : 0); }
    void silent(bool on) { silent_ = on; }

    // ---- What it got ---------------------------------------------------------------------------------
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Requests of this type and command ('!' commands arrive as 'A').
    std::vector<Request> requests(char type, char command) const {
        std::vector<Request> out;
        for (const Request& r : requests())
            if (r.bytes[2] == static_cast<uint8_t>(type) && r.bytes[3] == static_cast<uint8_t>(command)) out.push_back(r);
        return out;
    }
    bool connected() const { return connected_; }

    // A frame of the panel with its checksum and end byte.
    static Bytes frame(char type, char command, const Bytes& payload) {
        Bytes d = {0x01, 0x84, static_cast<uint8_t>(type), static_cast<uint8_t>(command)};
        for (const uint8_t b : payload) d.push_back(b);
        uint8_t sum = 0;
        for (size_t i = 1; i < d.size(); ++i) sum ^= d[i];
        d.push_back(sum);
        d.push_back(0x02);
        return d;
    }

private:
    void set(std::array<uint8_t, 256>& table, int number, uint8_t value) {
        std::lock_guard lock(mutex_);
        table.at(static_cast<size_t>(number)) = value;
    }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    // Memory-alarm payload bytes (radio, wired) of the central types 0 to 5.
    size_t memory_bytes(bool radio) const {
        static constexpr int kRadio[] = {33, 17, 49, 73, 9, 65};
        static constexpr int kWired[] = {33, 25, 41, 17, 81, 137};
        return static_cast<size_t>(radio ? kRadio[central_] : kWired[central_]);
    }

    Bytes answer_for(const Bytes& r) {
        std::lock_guard lock(mutex_);
        const char type = static_cast<char>(r[2]);
        const char command = static_cast<char>(r[3]);
        if (type == '!') return frame('!', 'A', {0x00});
        Bytes payload;
        // One bit a number, numbers from 1, after the leading byte.
        const auto bits = [&](const std::array<uint8_t, 256>& table, size_t bytes) {
            payload.resize(bytes, 0);
            for (size_t n = 1; n < 8 * (bytes - 1) + 1 && n < table.size(); ++n)
                if (table[n]) payload[(n - 1) / 8 + 1] |= static_cast<uint8_t>(1u << ((n - 1) % 8));
        };
        const auto bytes_of = [&](const std::array<uint8_t, 256>& table, size_t bytes) {
            payload.assign(bytes, 0);
            for (size_t n = 1; n < bytes; ++n) payload[n] = table[n];
        };
        switch (command) {
            case 'R': bits(radio_, 11); payload[0] = r[4]; break;
            case 'F': bits(wired_, 18); payload[0] = r[4]; break;
            case 'r': bytes_of(radio_memory_, memory_bytes(true)); break;
            case 'f': bytes_of(wired_memory_, memory_bytes(false)); break;
            case 'A': bytes_of(partitions_, 9); break;
            case 'D': bits(warnings_, 9); break;
            default: return {};
        }
        return frame('?', command, payload);
    }

    // Takes every whole request out of `pending`.
    void take_requests(Bytes& pending) {
        for (;;) {
            size_t start = 0;
            while (start < pending.size() && pending[start] != 0x01) ++start;
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(start));
            if (pending.size() < 7) return;
            const Bytes request(pending.begin(), pending.begin() + 7);
            const uint8_t sum = request[1] ^ request[2] ^ request[3] ^ request[4];
            if (request[1] != 0x04 || request[5] != sum || request[6] != 0x02) {
                pending.erase(pending.begin());
                continue;
            }
            pending.erase(pending.begin(), pending.begin() + 7);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({request, Clock::now()});
            }
            if (silent_) continue;
            const Bytes reply = answer_for(request);
            if (!reply.empty() && write(link_.get(), reply.data(), reply.size()) < 0) return;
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
            pending.insert(pending.end(), bytes, bytes + n);
            take_requests(pending);
        }
    }

    std::string path_;
    bool tcp_ = false;
    int central_;
    UniqueFd listening_;
    UniqueFd link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> connected_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::array<uint8_t, 256> radio_{}, radio_memory_{}, wired_{}, wired_memory_{}, partitions_{}, warnings_{};
};

}  // namespace hvratest
