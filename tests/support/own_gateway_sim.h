// A BTicino OpenWebNet gateway on the loopback, as owngwd's link meets one:
// it greets each connection, takes the start frame of a command session
// ("*99*0##"), an event session ("*99*1##") or one wrapped by an F459
// ("*990*N*99*0##"), answers it, and when told asks for its password with a
// nonce and checks the answer with a password code of its own. Written from
// the frames alone, apart from the link's codec, so that a fault there
// shows here. Every byte each way is recorded with its time.
//
// On an open command session each frame gets the answer its policy names
// (ACK by default; NACK, any text, silence, after a delay, a reply and its
// repeat in two sends, or every connection dropped); event frames go out
// on the event session in the pieces a test chooses; the script of later
// connections can change while the simulator runs (a gateway that starts
// refusing).
//
// Header only; a thread per connection; everything stops with the object.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

class OwnGatewaySim {
public:
    static constexpr const char* kAck = "*#*1##";
    static constexpr const char* kNack = "*#*0##";

    enum class Session { Unknown, Command, Event };

    struct Script {
        std::string greeting = kAck;  // written on connection
        bool silent = false;          // accepts, then never writes a byte
        std::string nonce;            // not empty: the password is asked for
        std::string password = "12345";
        // Replaces the reply to a start frame (ACK, or the nonce frame) when
        // not empty.
        std::string command_start_reply;
        std::string event_start_reply;
        // Replaces the verdict on a password answer when not empty.
        std::string password_reply;
    };

    // What the gateway does with one frame on a command session.
    struct Answer {
        std::string reply = kAck;  // empty: silence
        std::chrono::milliseconds delay{0};
        bool drop = false;  // closes every connection instead of answering
        bool once = false;  // the next time, the frame gets an ACK again
        // Written right after the reply in a send of its own, as a gateway
        // that repeats its ACK.
        std::string then{};
    };

    // A frame the link sent on an open command session.
    struct Frame {
        int connection = 0;
        std::string text;
        std::chrono::steady_clock::time_point at;
    };

    struct Chunk {
        int connection = 0;
        bool from_gateway = false;
        std::string bytes;
        std::chrono::steady_clock::time_point at;
    };

    struct Connection {
        Session session = Session::Unknown;
        int32_t wrapped_id = -1;       // the number in a wrapped start frame
        std::string password_answer;   // the frame that answered the nonce
        bool password_right = false;
        bool closed_by_peer = false;   // the link closed its end
    };

    explicit OwnGatewaySim(Script script) : script_(std::move(script)) {
        listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        int ends[2];
        if (!listener_ || bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_.get(), 8) != 0 ||
            getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
            pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no gateway socket");
        port_ = ntohs(a.sin_port);
        stop_read_.reset(ends[0]);
        stop_write_.reset(ends[1]);
        threads_.emplace_back([this] { accept_loop(); });
    }
    OwnGatewaySim(const OwnGatewaySim&) = delete;
    OwnGatewaySim& operator=(const OwnGatewaySim&) = delete;
    ~OwnGatewaySim() {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = write(stop_write_.get(), &stop, 1);
        for (auto& t : threads_) t.join();
    }

    int port() const { return port_; }

    // The script of the connections that come from now on.
    void set_script(Script script) {
        const std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    void answer(const std::string& frame, Answer answer) {
        const std::lock_guard lock(mutex_);
        answers_[frame] = std::move(answer);
    }
    std::vector<Frame> frames() const {
        const std::lock_guard lock(mutex_);
        return frames_;
    }
    // Waits until `done` holds on the command frames, or `limit` passed.
    bool wait_frames(const std::function<bool(const std::vector<Frame>&)>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(frames_); });
    }
    bool wait_connections(const std::function<bool(const std::vector<Connection>&)>& done,
                          std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(connections_); });
    }

    // Writes `pieces` one send each on the newest open event session; false
    // when there is none.
    bool send_event(const std::vector<std::string>& pieces) {
        int index = -1;
        // Held while sending: the session's thread closes the descriptor when
        // it ends, and must not do so under a send (nor let it be reused).
        std::shared_ptr<UniqueFd> fd;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [i, live] : live_)
                if (connections_[static_cast<size_t>(i)].session == Session::Event && i > index) {
                    const auto held = held_.find(i);
                    if (held == held_.end()) continue;
                    index = i;
                    fd = held->second;
                }
        }
        if (!fd) return false;
        for (const auto& piece : pieces) write_frame(fd->get(), index, piece);
        return true;
    }
    // Closes every open connection, as a gateway that restarts.
    void drop() {
        const std::lock_guard lock(mutex_);
        for (const auto& [index, fd] : live_) shutdown(fd, SHUT_RDWR);
    }

    std::vector<Chunk> record() const {
        const std::lock_guard lock(mutex_);
        return record_;
    }
    std::vector<Connection> connections() const {
        const std::lock_guard lock(mutex_);
        return connections_;
    }
    // The bytes the link sent on connection `index`, in one text.
    std::string received(int index) const {
        std::string all;
        for (const auto& c : record())
            if (c.connection == index && !c.from_gateway) all += c.bytes;
        return all;
    }
    // Waits until `done` holds on the connections, or 10 s passed.
    bool wait_for(const std::function<bool(const std::vector<Connection>&)>& done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(connections_); });
    }

    // The password code the gateway expects for `nonce`: rotations and byte
    // moves of the password number, one per nonce digit.
    static uint32_t expected_code(const std::string& password, const std::string& nonce) {
        const auto p = static_cast<uint32_t>(std::stol(password.empty() ? "0" : password));
        const auto rotl = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
        uint32_t a = 0;
        bool first = true;
        for (const char ch : nonce) {
            if (ch < '0' || ch > '9') continue;
            const uint32_t v = first ? p : a;
            first = false;
            const uint32_t b0 = v & 0xFF, b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF, b3 = v >> 24;
            if (ch == '1') a = rotl(v, 25);
            if (ch == '2') a = rotl(v, 28);
            if (ch == '3') a = rotl(v, 29);
            if (ch == '4') a = rotl(v, 1);
            if (ch == '5') a = rotl(v, 5);
            if (ch == '6') a = rotl(v, 12);
            if (ch == '7') a = b0 << 24 | b3 << 16 | b1 << 8 | b2;
            if (ch == '8') a = b1 << 24 | b0 << 16 | b2 << 8 | b3;
            if (ch == '9') a = ~v;
        }
        return a;
    }

private:
    Script script_;
    UniqueFd listener_;
    UniqueFd stop_read_;
    UniqueFd stop_write_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<UniqueFd>> held_;  // each open session's descriptor
    mutable std::condition_variable changed_;
    std::vector<Chunk> record_;
    std::vector<Connection> connections_;
    std::vector<std::thread> threads_;  // the accepting thread first; it alone adds more
    std::map<std::string, Answer> answers_;
    std::vector<Frame> frames_;
    std::map<int, int> live_;  // connection index -> its descriptor, while served

    // Readable `fd`, or false once the simulator stops.
    bool wait_readable(int fd) const {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
        while (poll(p, 2, -1) < 0) {
        }
        return (p[1].revents & POLLIN) == 0;
    }

    void accept_loop() {
        std::vector<std::thread> sessions;
        while (wait_readable(listener_.get())) {
            auto fd = std::make_shared<UniqueFd>(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!*fd) continue;
            // Each send leaves at once: Nagle's wait would hold a second
            // small send (a repeated ACK) until the link has read the first.
            const int on = 1;
            setsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            int index;
            {
                const std::lock_guard lock(mutex_);
                index = static_cast<int>(connections_.size());
                connections_.emplace_back();
                held_[index] = fd;
            }
            sessions.emplace_back([this, fd, index] {
                serve(fd->get(), index);
                const std::lock_guard lock(mutex_);
                held_.erase(index);
            });
        }
        for (auto& t : sessions) t.join();
    }

    void write_frame(int fd, int index, const std::string& bytes) {
        if (bytes.empty()) return;
        {
            const std::lock_guard lock(mutex_);
            record_.push_back({index, true, bytes, std::chrono::steady_clock::now()});
        }
        [[maybe_unused]] const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // The next frame through "##"; empty once the link closed or we stop.
    std::string next_frame(int fd, int index, std::string& pending) {
        for (;;) {
            const size_t end = pending.find("##");
            if (end != std::string::npos) {
                std::string frame = pending.substr(0, end + 2);
                pending.erase(0, end + 2);
                return frame;
            }
            if (!wait_readable(fd) || !take_bytes(fd, index, pending)) return {};
        }
    }

    // One receive into `pending`, recorded as it comes; false once the link
    // closed.
    bool take_bytes(int fd, int index, std::string& pending) {
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        const std::lock_guard lock(mutex_);
        if (n <= 0) {
            connections_[index].closed_by_peer = true;
            changed_.notify_all();
            return false;
        }
        record_.push_back({index, false, std::string(buf, static_cast<size_t>(n)), std::chrono::steady_clock::now()});
        pending.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
        return true;
    }

    void update(int index, const std::function<void(Connection&)>& change) {
        const std::lock_guard lock(mutex_);
        change(connections_[index]);
        changed_.notify_all();
    }

    // The wait before an answer, ended early when the simulator stops. What
    // the link sends meanwhile is taken and recorded as it comes, so that
    // the record tells when the link sent a frame, not when the answer to
    // the one before left.
    void pause(int fd, int index, std::string& pending, std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        bool open = true;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return;
            pollfd p[2] = {{stop_read_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
            if (poll(p, open ? 2 : 1, static_cast<int>(left)) < 0) continue;
            if (p[0].revents & POLLIN) return;
            if (open && p[1].revents != 0) open = take_bytes(fd, index, pending);
        }
    }

    void answer_commands(int fd, int index, std::string& pending) {
        for (;;) {
            std::string frame = next_frame(fd, index, pending);
            if (frame.empty()) return;
            Answer answer;
            {
                const std::lock_guard lock(mutex_);
                frames_.push_back({index, frame, std::chrono::steady_clock::now()});
                const auto chosen = answers_.find(frame);
                if (chosen != answers_.end()) {
                    answer = chosen->second;
                    if (answer.once) answers_.erase(chosen);
                }
                changed_.notify_all();
            }
            if (answer.delay.count() > 0) pause(fd, index, pending, answer.delay);
            if (answer.drop) {
                drop();
                continue;
            }
            write_frame(fd, index, answer.reply);
            write_frame(fd, index, answer.then);
        }
    }

    void serve(int fd, int index) {
        Script script;
        {
            const std::lock_guard lock(mutex_);
            script = script_;
            live_[index] = fd;
        }
        serve_session(fd, index, script);
        const std::lock_guard lock(mutex_);
        live_.erase(index);
    }

    void serve_session(int fd, int index, const Script& script) {
        std::string pending;
        const bool speaks = !script.silent;
        if (speaks) write_frame(fd, index, script.greeting);
        std::string start = next_frame(fd, index, pending);
        if (!start.empty()) {
            Session session = Session::Unknown;
            bool wrapped = false;
            if (start.size() >= 7 && start.compare(start.size() - 7, 7, "*99*0##") == 0) session = Session::Command;
            if (start.size() >= 7 && start.compare(start.size() - 7, 7, "*99*1##") == 0) session = Session::Event;
            if (start.rfind("*990*", 0) == 0) {
                wrapped = true;
                update(index, [&](Connection& c) { c.wrapped_id = std::stoi(start.substr(5)); });
            }
            update(index, [&](Connection& c) { c.session = session; });
            const std::string& chosen =
                session == Session::Command ? script.command_start_reply : script.event_start_reply;
            const bool asks = chosen.empty() && !wrapped && !script.nonce.empty();
            if (speaks) write_frame(fd, index, !chosen.empty() ? chosen : asks ? "*#" + script.nonce + "##" : kAck);
            if (asks) {
                const std::string answer = next_frame(fd, index, pending);
                const bool right =
                    answer == "*#" + std::to_string(expected_code(script.password, script.nonce)) + "##";
                update(index, [&](Connection& c) {
                    c.password_answer = answer;
                    c.password_right = right;
                });
                if (speaks && !answer.empty())
                    write_frame(fd, index,
                                !script.password_reply.empty() ? script.password_reply : right ? kAck : kNack);
            }
        }
        // Stays open and records whatever else comes until the link closes.
        if (connections().at(static_cast<size_t>(index)).session == Session::Command && speaks)
            return answer_commands(fd, index, pending);
        while (!next_frame(fd, index, pending).empty()) {
        }
    }
};

}  // namespace hvratest
