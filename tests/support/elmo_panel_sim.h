// An El.Mo. intrusion-alarm panel for alarmbusd's panel link, written from
// the panel's frames: on a pseudo-terminal (the panel's USB port or a serial
// line; the link opens device_path()) or on a loopback TCP port in front of
// which it plays the ETRLAN module (a greeting, then the password line that
// ends in a carriage return, then a reply of its own).
//
// Every frame the link writes is taken off the wire (STX ... ETX, DLE
// escapes undone) and kept (`frames`, `wait_frames`). A request whose code
// (first payload byte) has a script gets its answer: wire bytes written in
// the chunks the script gives (split frames, two frames glued in one write,
// spoilt sums), a gap between chunks, optionally the connection dropped
// after it. A request without a script meets silence. `send` writes any
// bytes unasked.
//
// What the link's work needs of the panel: the "CONNECT" answer to "!",
// the log-in verdict to "A", a status answer per polling code that a test
// may change at any time, the clock answer and the acknowledgement of a
// clock set or a command (`connects`, `logs_in`, `reports`, `clock`,
// `acknowledges`), each a script like any other; `forget` leaves a code to
// silence. Every frame is kept with the time it arrived (`timed_frames`).
//
// Header only; its thread serves one connection at a time and ends with
// the object.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crc16.h"
#include "pseudo_terminal.h"
#include "sockets.h"
#include "unique_fd.h"

namespace hvratest {

class ElmoPanelSim {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kStx = 0x02;
    static constexpr uint8_t kEtx = 0x03;
    static constexpr uint8_t kDle = 0x10;
    // The address the panel answers from.
    static constexpr uint16_t kAddress = 1;

    // What the panel does with a request of one code.
    struct Script {
        std::vector<Bytes> chunks;                      // written one by one
        std::chrono::milliseconds gap{0};               // between chunks
        bool hang_up = false;                           // drop the connection after the answer
    };

    // ---- Frames as the panel builds them ----

    // A frame's head and payload, with room for its two check bytes. Sized
    // whole before it is filled: a vector built from the head's list and then
    // grown by the payload makes GCC's optimizer warn of a copy past its end.
    static Bytes head_and(std::initializer_list<uint8_t> head, const Bytes& payload) {
        Bytes f;
        f.reserve(head.size() + payload.size() + 2);
        f.resize(head.size() + payload.size());
        std::copy(head.begin(), head.end(), f.begin());
        std::copy(payload.begin(), payload.end(), f.begin() + static_cast<std::ptrdiff_t>(head.size()));
        return f;
    }

    // A standard frame: LMsg, byte 1, address high and low, payload, 16-bit sum high byte first.
    static Bytes frame(uint16_t address, const Bytes& payload, uint8_t byte1 = 0x08) {
        Bytes f = head_and(
            {static_cast<uint8_t>(payload.size()), byte1, static_cast<uint8_t>(address >> 8),
             static_cast<uint8_t>(address & 0xFF)},
            payload);
        uint16_t sum = 0;
        for (const uint8_t b : f) sum = static_cast<uint16_t>(sum + b);
        f.push_back(static_cast<uint8_t>(sum >> 8));
        f.push_back(static_cast<uint8_t>(sum & 0xFF));
        return f;
    }
    // An extended frame: 0xFF, byte 1, address, LMsg high first, payload, CRC-16/ARC low byte first.
    static Bytes extended(uint16_t address, const Bytes& payload, uint8_t byte1 = 0x08) {
        Bytes f = head_and({0xFF, byte1, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                            static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size() & 0xFF)},
                           payload);
        const uint16_t crc = crc_16(f, 0);
        f.push_back(static_cast<uint8_t>(crc & 0xFF));
        f.push_back(static_cast<uint8_t>(crc >> 8));
        return f;
    }
    // A frame whose last check byte is off by one.
    static Bytes spoilt(Bytes f) {
        f.back() = static_cast<uint8_t>(f.back() + 1);
        return f;
    }
    // STX, the frame with 0x02, 0x03 and 0x10 escaped (DLE, byte | 0x80), ETX.
    static Bytes wire(const Bytes& f) {
        Bytes w{kStx};
        for (const uint8_t b : f) {
            if (b == kStx || b == kEtx || b == kDle) {
                w.push_back(kDle);
                w.push_back(static_cast<uint8_t>(b | 0x80));
            } else {
                w.push_back(b);
            }
        }
        w.push_back(kEtx);
        return w;
    }
    static Bytes glue(const Bytes& a, const Bytes& b) {
        Bytes g = a;
        g.insert(g.end(), b.begin(), b.end());
        return g;
    }

    // ---- The panel ----

    // On a pseudo-terminal.
    ElmoPanelSim() : line_(std::make_unique<PseudoTerminal>()) {
        // A slave held open here keeps the master from hanging up before
        // the link opens its device and after it closes it.
        slave_.reset(open(line_->device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        start();
    }
    // On 127.0.0.1:`port` (0: a port of the system's choice).
    explicit ElmoPanelSim(int port) {
        listening_.reset(make_internet_socket(port, 4, "127.0.0.1"));
        if (!listening_) throw std::runtime_error("panel simulator cannot listen on " + std::to_string(port));
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        getsockname(listening_.get(), reinterpret_cast<sockaddr*>(&bound), &size);
        port_ = ntohs(bound.sin_port);
        start();
    }
    ElmoPanelSim(const ElmoPanelSim&) = delete;
    ElmoPanelSim& operator=(const ElmoPanelSim&) = delete;
    ~ElmoPanelSim() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    const std::string& device_path() const { return line_->device_path(); }
    int port() const { return port_; }
    // The pseudo-terminal's line settings as the link left them.
    bool line_settings(termios& settings) const { return line_ && line_->slave_settings(settings); }

    // The ETRLAN's greeting on each new connection; after it the panel takes
    // one line up to a carriage return as the password and answers `reply`
    // ("%s" in it stands for what it took, as a module that echoes does).
    void etrlan(const std::string& greeting, const std::string& reply) {
        const std::lock_guard lock(lock_);
        greeting_ = greeting;
        reply_ = reply;
    }
    void answer(uint8_t code, Script script) {
        const std::lock_guard lock(lock_);
        scripts_[code] = std::move(script);
    }
    // Writes bytes to the link now (on TCP: to the connection in use).
    bool send(const Bytes& bytes) {
        const std::lock_guard lock(lock_);
        return write_all(bytes);
    }

    // ---- Answers of the panel's own (scripts like any other) ----

    // "!" answered with "CONNECT" and `tail` after it.
    void connects(const std::string& tail = "") {
        const std::string text = "CONNECT" + tail;
        answer('!', Script{{wire(frame(kAddress, Bytes(text.begin(), text.end())))}});
    }
    // "A" answered with a frame of 7 bytes whose byte 4 is `verdict` (0x06
    // accepts, 0x15 refuses), or with one more byte after it.
    void logs_in(uint8_t verdict, bool one_byte_more = false) {
        Bytes payload{verdict};
        if (one_byte_more) payload.push_back(0);
        answer('A', Script{{wire(frame(kAddress, payload))}});
    }
    // A polling code answered with `payload` from now on.
    void reports(uint8_t code, const Bytes& payload) { answer(code, Script{{wire(frame(kAddress, payload))}}); }
    // "}" answered with six BCD bytes.
    void clock(const Bytes& bcd) { answer('}', Script{{wire(frame(kAddress, bcd))}}); }
    // `code` answered with a 7-byte frame whose byte 4 is `verdict`.
    void acknowledges(uint8_t code, uint8_t verdict = 0x06) { answer(code, Script{{wire(frame(kAddress, {verdict}))}}); }
    void forget(uint8_t code) {
        const std::lock_guard lock(lock_);
        scripts_.erase(code);
    }

    struct TimedFrame {
        std::chrono::steady_clock::time_point at;
        Bytes frame;
        uint8_t code() const { return frame.size() > 4 ? frame[4] : 0; }
    };
    std::vector<TimedFrame> timed_frames() {
        const std::lock_guard lock(lock_);
        std::vector<TimedFrame> out;
        for (size_t i = 0; i < frames_.size(); ++i) out.push_back({times_[i], frames_[i]});
        return out;
    }
    // The request codes in the order they came, e.g. "!A??^".
    std::string codes() {
        std::string out;
        for (const TimedFrame& f : timed_frames()) out += static_cast<char>(f.code());
        return out;
    }

    std::vector<Bytes> frames() {
        const std::lock_guard lock(lock_);
        return frames_;
    }
    bool wait_frames(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
    }
    // Every byte the link wrote, as it came.
    Bytes received() {
        const std::lock_guard lock(lock_);
        return raw_;
    }
    // The password lines taken, without their carriage return.
    std::vector<std::string> passwords() {
        const std::lock_guard lock(lock_);
        return passwords_;
    }
    int connections() {
        const std::lock_guard lock(lock_);
        return connections_;
    }

private:
    std::unique_ptr<PseudoTerminal> line_;
    UniqueFd slave_;
    UniqueFd listening_;
    UniqueFd link_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable changed_;
    std::string greeting_;
    std::string reply_;
    bool want_password_ = false;
    std::string password_line_;
    std::map<uint8_t, Script> scripts_;
    Bytes pending_;  // bytes since the last frame
    std::vector<Bytes> frames_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    Bytes raw_;
    std::vector<std::string> passwords_;
    int connections_ = 0;

    int link_fd() const { return line_ ? line_->master() : link_.get(); }

    bool write_all(const Bytes& bytes) {
        const int fd = link_fd();
        size_t at = 0;
        while (fd >= 0 && at < bytes.size()) {
            const ssize_t n = line_ ? write(fd, bytes.data() + at, bytes.size() - at)
                                    : ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return fd >= 0;
    }

    void start() {
        thread_ = std::thread([this] { serve(); });
    }

    // Short poll slices, so that the end of the object is seen soon.
    void serve() {
        while (!stop_) {
            const int fd = link_fd();
            pollfd p{fd >= 0 ? fd : listening_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            if (fd < 0) {
                accept_link();
                continue;
            }
            uint8_t bytes[1024];
            const ssize_t n = read(fd, bytes, sizeof bytes);
            if (n <= 0) {
                if (line_) continue;  // nobody holds the slave yet
                const std::lock_guard lock(lock_);
                link_.reset();
                continue;
            }
            take(Bytes(bytes, bytes + n));
        }
    }

    void accept_link() {
        UniqueFd fd(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) return;
        const std::lock_guard lock(lock_);
        link_ = std::move(fd);
        ++connections_;
        pending_.clear();
        want_password_ = !greeting_.empty();
        password_line_.clear();
        if (want_password_) write_all(Bytes(greeting_.begin(), greeting_.end()));
    }

    void take(const Bytes& bytes) {
        std::vector<Script> to_play;
        {
            const std::lock_guard lock(lock_);
            raw_.insert(raw_.end(), bytes.begin(), bytes.end());
            for (const uint8_t b : bytes) {
                // Before the first frame, an ETRLAN takes its password line.
                if (want_password_ && b != kStx && pending_.empty()) {
                    if (b == '\r') {
                        want_password_ = false;
                        passwords_.push_back(password_line_);
                        std::string reply = reply_;
                        const size_t at = reply.find("%s");
                        if (at != std::string::npos) reply.replace(at, 2, password_line_);
                        write_all(Bytes(reply.begin(), reply.end()));
                    } else {
                        password_line_ += static_cast<char>(b);
                    }
                    continue;
                }
                if (b == kStx) pending_.clear();
                pending_.push_back(b);
                if (b != kEtx || pending_.front() != kStx) continue;
                const Bytes f = unstuff(pending_);
                pending_.clear();
                frames_.push_back(f);
                times_.push_back(std::chrono::steady_clock::now());
                if (f.size() > 4 && scripts_.count(f[4]) != 0) to_play.push_back(scripts_[f[4]]);
            }
        }
        changed_.notify_all();
        for (const Script& script : to_play) play(script);
    }

    static Bytes unstuff(const Bytes& w) {
        Bytes f;
        for (size_t i = 1; i + 1 < w.size(); ++i) {
            if (w[i] == kDle && i + 2 < w.size() && (w[i + 1] == 0x82 || w[i + 1] == 0x83 || w[i + 1] == 0x90)) {
                f.push_back(static_cast<uint8_t>(w[++i] & 0x7F));
            } else {
                f.push_back(w[i]);
            }
        }
        return f;
    }

    void play(const Script& script) {
        for (size_t i = 0; i < script.chunks.size(); ++i) {
            if (i > 0 && script.gap.count() > 0) std::this_thread::sleep_for(script.gap);
            const std::lock_guard lock(lock_);
            write_all(script.chunks[i]);
        }
        if (script.hang_up && !line_) {
            const std::lock_guard lock(lock_);
            link_.reset();
        }
    }
};

}  // namespace hvratest
