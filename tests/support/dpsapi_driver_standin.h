// The TP-UART driver daemon as the DPS-API client meets it, played on
// 127.0.0.1:<port> (4001, the callers' default) by a thread of the test: it
// records every request of every client in order, answers each with the
// code a test scripted for its kind of request (0 once the script is used
// up), and, with a TP-UART simulator's device path, drives that line as the
// real driver drives its chip: a group write answered 0 goes onto the bus as
// a TP1 frame (a value of length 0 in the APCI byte), and a group value the
// chip passes on reaches every client that registered its group, as a
// TELEGRAM under the registration's connection id.
//
// It listens from listen() on and answers from serve() on: a client may
// connect in between and waits for its answer. Under qemu-user a process
// forked from one that runs threads cannot start threads of its own, and the
// client starts two: fork the programs under test between the two calls.
//
// Header only, on the DPS-API codec of src/x86: the x86 test programs use it.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deadline_io.h"
#include "dpsapi_codec.h"
#include "testsupport.h"
#include "tpuart_simulator.h"
#include "unique_fd.h"

namespace hvratest {

class DpsapiDriverStandin {
public:
    // The bus source address of the frames the driver sends.
    static constexpr uint16_t kOwnAddress = 0x11FE;

    explicit DpsapiDriverStandin(uint16_t port = 4001, std::string device = {})
        : port_(port), device_(std::move(device)) {}
    DpsapiDriverStandin(const DpsapiDriverStandin&) = delete;
    DpsapiDriverStandin& operator=(const DpsapiDriverStandin&) = delete;
    ~DpsapiDriverStandin() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Listening, and the chip's line open when one was given.
    bool listen() {
        listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!listener_ || bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_.get(), 8) != 0)
            return false;
        if (!device_.empty()) {
            line_.reset(open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (!line_) return false;
            termios mode{};
            tcgetattr(line_.get(), &mode);
            cfmakeraw(&mode);
            tcsetattr(line_.get(), TCSANOW, &mode);
        }
        return true;
    }
    // Answers and bridges from now on, on a thread of its own.
    void serve() {
        if (!thread_.joinable()) thread_ = std::thread([this] { serve_all(); });
    }
    bool start() {
        if (!listen()) return false;
        serve();
        return true;
    }

    // The codes the next requests of kind `op` get, in order.
    void answer(dpsapi::Op op, std::vector<int> codes) {
        const std::lock_guard lock(mutex_);
        auto& script = scripts_[op];
        script.insert(script.end(), codes.begin(), codes.end());
    }

    std::vector<dpsapi::Request> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<dpsapi::Request> calls(dpsapi::Op op) const {
        std::vector<dpsapi::Request> out;
        for (auto& c : calls())
            if (c.op == op) out.push_back(c);
        return out;
    }
    // Clients connected so far, the ones gone included.
    size_t connections() const { return connections_; }

private:
    struct Client {
        UniqueFd fd;
        dpsapi::LineReader lines;
    };
    struct Registration {
        int client;  // the client's descriptor
        uint32_t cid;
        uint16_t group;
        uint8_t eis_type;
    };

    void serve_all() {
        std::vector<uint8_t> line_bytes;
        while (!stop_) {
            std::vector<pollfd> polled{{listener_.get(), POLLIN, 0}};
            if (line_) polled.push_back({line_.get(), POLLIN, 0});
            for (const auto& c : clients_) polled.push_back({c->fd.get(), POLLIN, 0});
            if (poll(polled.data(), polled.size(), 50) <= 0) continue;
            if (polled[0].revents & POLLIN) {
                auto c = std::make_unique<Client>();
                c->fd.reset(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (c->fd) {
                    clients_.push_back(std::move(c));
                    ++connections_;
                }
            }
            size_t at = 1;
            if (line_) {
                if (polled[at].revents & POLLIN) {
                    uint8_t buffer[256];
                    const ssize_t n = read(line_.get(), buffer, sizeof buffer);
                    if (n > 0) line_bytes.insert(line_bytes.end(), buffer, buffer + n);
                    for (const auto& v : TpuartSimulator::take_group_values(line_bytes)) deliver(v);
                }
                ++at;
            }
            for (size_t i = at; i < polled.size(); ++i) {
                if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                if (!serve_client(polled[i].fd)) drop(polled[i].fd);
            }
        }
    }

    bool serve_client(int fd) {
        const auto c = std::find_if(clients_.begin(), clients_.end(), [&](auto& x) { return x->fd.get() == fd; });
        if (c == clients_.end()) return true;
        char buffer[512];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        (*c)->lines.append(std::string_view(buffer, static_cast<size_t>(n)));
        for (;;) {
            bool too_long = false;
            const auto text = (*c)->lines.next(too_long);
            if (too_long) return false;
            if (!text) return true;
            const auto request = dpsapi::parse_request(*text);
            if (!request) return false;
            const int code = next_code(*request);
            if (code == 0) act(fd, *request);
            if (!send_whole(fd, dpsapi::reply_line(code))) return false;
        }
    }

    int next_code(const dpsapi::Request& request) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(request);
        auto& script = scripts_[request.op];
        if (script.empty()) return 0;
        const int code = script.front();
        script.pop_front();
        return code;
    }

    void act(int fd, const dpsapi::Request& r) {
        if (r.op == dpsapi::Op::Listen) registrations_.push_back({fd, r.cid, r.group, r.eis_type});
        if (r.op == dpsapi::Op::Write && line_) {
            const bool short_value = r.length == 0;
            const std::vector<uint8_t> frame = TpuartSimulator::group_write(kOwnAddress, r.group, r.value, short_value);
            (void)!write(line_.get(), frame.data(), frame.size());
        }
    }

    void deliver(const TpuartSimulator::GroupValue& v) {
        for (const auto& r : registrations_)
            if (r.group == v.group)
                (void)send_whole(r.client, dpsapi::telegram_line({.retval = 0, .cid = r.cid, .eis_type = r.eis_type,
                                                                  .value = v.value}));
    }

    void drop(int fd) {
        std::erase_if(registrations_, [&](const Registration& r) { return r.client == fd; });
        std::erase_if(clients_, [&](const auto& c) { return c->fd.get() == fd; });
    }

    uint16_t port_;
    std::string device_;
    UniqueFd listener_;
    UniqueFd line_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    // The serving thread's own.
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<Registration> registrations_;

    mutable std::mutex mutex_;
    std::map<dpsapi::Op, std::deque<int>> scripts_;
    std::vector<dpsapi::Request> calls_;
};

}  // namespace hvratest
