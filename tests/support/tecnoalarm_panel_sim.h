// A Tecnoalarm panel, written from the panel's datagrams: on a serial line
// (PROG32, the kit's PanelLine, which can be unplugged and plugged again) or
// on a loopback TCP port that the gateway connects to (PROGNET plain,
// PROGNET2 enciphered). On PROGNET2 it reads the 16 IV bytes a connection
// begins with and deciphers with OpenSSL's own AES-128 CFB-128, apart from
// the gateway's transform; an IV sent again on the open connection (a
// restarted child) is told from a datagram by its failing the datagram
// checks, and the panel's replies follow the newest IV, while its reading
// tries both streams.
//
// It records every request (command code, user-code bytes, payload, time),
// answers zone and program status requests from states a test sets, log
// downloads from rows a test sets, and everything else with a bare ACK; a
// command may be answered with NAK or BUSY instead, and its next reply may
// come behind a spoilt copy of itself or twice, in one write; it may fall
// silent. A thread of
// its own plays the panel, so the gateway never waits on the test.
#pragma once

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crc16.h"
#include "panel_test_kit.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

class TecnoalarmPanelSim {
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<uint8_t>;
    struct Request {
        uint8_t command = 0;
        Bytes code;  // the three user-code bytes
        Bytes payload;
        Clock::time_point at;
    };
    enum class Extra { None, SpoiltFirst, Twice };

    // A panel on the serial line at `path`.
    explicit TecnoalarmPanelSim(const std::string& path) : line_(std::make_unique<PanelLine>(path)) { start(); }
    // A panel listening on 127.0.0.1:`port`; with a key, enciphered (PROGNET2).
    TecnoalarmPanelSim(int port, std::string key) : key_(std::move(key)) {
        listening_.reset(make_internet_socket(port, 4, "127.0.0.1"));
        if (!listening_) throw std::runtime_error("cannot listen on " + std::to_string(port));
        start();
    }
    ~TecnoalarmPanelSim() {
        stop_ = true;
        thread_.join();
    }
    TecnoalarmPanelSim(const TecnoalarmPanelSim&) = delete;
    TecnoalarmPanelSim& operator=(const TecnoalarmPanelSim&) = delete;

    // ---- What the panel holds ----------------------------------------------------------------
    // A zone's status byte (bits 0-2 in the word's low byte, 3-5 in its high byte).
    void zone(int number, int status) {
        std::lock_guard lock(mutex_);
        zones_[number] = status;
    }
    // A program: armed (3) or released (0).
    void program(int number, int status) {
        std::lock_guard lock(mutex_);
        programs_[number] = status;
    }
    void log_row(int record, const std::string& row) {
        std::lock_guard lock(mutex_);
        logs_[record] = row;
    }
    // Every later request `command` is answered with `reply_code` (0x06 ACK, 0x15 NAK, 0x0F BUSY).
    void reply_code(uint8_t command, uint8_t code) {
        std::lock_guard lock(mutex_);
        codes_[command] = code;
    }
    // A silent panel reads and records, and answers nothing.
    void silent(bool on) {
        std::lock_guard lock(mutex_);
        silent_ = on;
    }
    // The next reply to `command` comes with an extra datagram in the same write.
    void extra(uint8_t command, Extra how) {
        std::lock_guard lock(mutex_);
        extras_[command] = how;
    }

    // ---- What the panel saw --------------------------------------------------------------------
    std::vector<Request> requests(int command = -1) const {
        std::lock_guard lock(mutex_);
        std::vector<Request> out;
        for (const Request& r : requests_)
            if (command < 0 || r.command == command) out.push_back(r);
        return out;
    }
    bool wait_for(uint8_t command, size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return wait_until([&] { return requests(command).size() >= count; }, limit);
    }
    // Every IV received, and the bytes of each connection that came before anything else.
    std::vector<Bytes> ivs() const {
        std::lock_guard lock(mutex_);
        return ivs_;
    }
    size_t connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    // ---- Links ------------------------------------------------------------------------------------
    // The panel closes its connection; it goes on listening for the next one.
    void hang_up() {
        std::lock_guard lock(mutex_);
        link_.reset();
        pending_.clear();
    }
    PanelLine& line() { return *line_; }
    void unplug() {
        std::lock_guard lock(mutex_);
        line_->unplug();
        pending_.clear();
    }
    void plug() {
        std::lock_guard lock(mutex_);
        line_->plug();
    }

    // A reply datagram: the code bytes, the reply code, the payload and the CRC over L - 3 bytes.
    static Bytes datagram(const Bytes& code, uint8_t reply, const Bytes& payload) {
        Bytes d(payload.size() + 8);
        const uint8_t head[] = {0x02, code.at(0), code.at(1), code.at(2), reply, static_cast<uint8_t>(payload.size())};
        std::copy(std::begin(head), std::end(head), d.begin());
        std::copy(payload.begin(), payload.end(), d.begin() + 6);
        const uint16_t crc = crc_16(std::span<const uint8_t>(d.data(), d.size() - 3));
        d[d.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
        d[d.size() - 1] = static_cast<uint8_t>(crc >> 8);
        return d;
    }

private:
    struct CtxFree {
        void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
    };
    using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

    Ctx cfb(const Bytes& iv, bool encrypt) const {
        Ctx c(EVP_CIPHER_CTX_new());
        const auto* key = reinterpret_cast<const unsigned char*>(key_.data());
        if (encrypt)
            EVP_EncryptInit_ex(c.get(), EVP_aes_128_cfb128(), nullptr, key, iv.data());
        else
            EVP_DecryptInit_ex(c.get(), EVP_aes_128_cfb128(), nullptr, key, iv.data());
        return c;
    }
    static Bytes run_ctx(EVP_CIPHER_CTX* c, const Bytes& in, bool encrypt) {
        Bytes out(in.size());
        int n = 0;
        if (encrypt)
            EVP_EncryptUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
        else
            EVP_DecryptUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
        return out;
    }
    // The plain datagram at the front of `raw` read with a copy of `ctx`
    // (`raw` itself when plain): its length, 0 while more bytes are needed, -1 when none is there.
    long datagram_at(EVP_CIPHER_CTX* ctx, Bytes& plain) const {
        Bytes head(pending_.begin(), pending_.begin() + static_cast<long>(std::min<size_t>(6, pending_.size())));
        if (ctx != nullptr) {
            Ctx copy(EVP_CIPHER_CTX_new());
            EVP_CIPHER_CTX_copy(copy.get(), ctx);
            head = run_ctx(copy.get(), head, false);
        }
        if (head.empty() || head[0] != 0x02) return -1;
        if (head.size() < 6) return 0;
        const size_t length = static_cast<size_t>(head[5]) + 8;
        if (pending_.size() < length) return 0;
        plain.assign(pending_.begin(), pending_.begin() + static_cast<long>(length));
        if (ctx != nullptr) {
            Ctx copy(EVP_CIPHER_CTX_new());
            EVP_CIPHER_CTX_copy(copy.get(), ctx);
            plain = run_ctx(copy.get(), plain, false);
        }
        const uint16_t crc = crc_16(std::span<const uint8_t>(plain.data(), length - 3));
        if (plain[length - 2] != (crc & 0xFF) || plain[length - 1] != (crc >> 8)) return -1;
        return static_cast<long>(length);
    }

    void start() { thread_ = std::thread([this] { run(); }); }

    void send(const Bytes& bytes) {
        const int fd = line_ ? line_->master() : link_.get();
        if (fd < 0) return;
        Bytes out = bytes;
        if (!key_.empty() && send_ctx_) out = run_ctx(send_ctx_.get(), bytes, true);
        write_whole(fd, std::string(out.begin(), out.end()));
    }

    Bytes answer_of(const Request& r) {
        const auto code_it = codes_.find(r.command);
        const uint8_t code = code_it == codes_.end() ? 0x06 : code_it->second;
        Bytes payload;
        const auto word = [&](size_t at) { return static_cast<int>(r.payload.at(at) | (r.payload.at(at + 1) << 8)); };
        if (code == 0x06 && r.command == 0x0F && r.payload.size() == 4) {
            for (int z = word(0); z <= word(2); ++z) {
                const int status = zones_.count(z) ? zones_[z] : 0;
                payload.push_back(static_cast<uint8_t>(status & 7));
                payload.push_back(static_cast<uint8_t>((status >> 3) & 7));
            }
        } else if (code == 0x06 && r.command == 0x03 && r.payload.size() == 4) {
            for (int p = word(0); p <= word(2); ++p) payload.push_back(programs_.count(p) && programs_[p] == 3 ? 0x01 : 0x00);
        } else if (code == 0x06 && r.command == 0x07 && r.payload.size() == 2) {
            const auto row = logs_.find(word(0));
            if (row != logs_.end()) payload.assign(row->second.begin(), row->second.end());
        }
        return datagram(r.code, code, payload);
    }

    void take_datagram(const Bytes& d) {
        Request r{d[4], Bytes(d.begin() + 1, d.begin() + 4), Bytes(d.begin() + 6, d.end() - 2), Clock::now()};
        Bytes reply = answer_of(r);
        const auto extra = extras_.find(r.command);
        if (extra != extras_.end() && extra->second != Extra::None) {
            Bytes first = reply;
            if (extra->second == Extra::SpoiltFirst) first.back() ^= 0xFF;
            first.insert(first.end(), reply.begin(), reply.end());
            reply = first;
            extras_.erase(extra);
        }
        requests_.push_back(std::move(r));
        if (!silent_) send(reply);
    }

    void take(const uint8_t* bytes, size_t n) {
        pending_.insert(pending_.end(), bytes, bytes + n);
        for (;;) {
            if (!key_.empty() && !recv_ctx_) {
                // A connection begins with its IV.
                if (pending_.size() < 16) return;
                new_iv(Bytes(pending_.begin(), pending_.begin() + 16));
                recv_ctx_ = cfb(ivs_.back(), false);
                continue;
            }
            if (pending_.empty()) return;
            Bytes plain;
            long length = datagram_at(recv_ctx_.get(), plain);
            if (length < 0 && alt_ctx_) {
                length = datagram_at(alt_ctx_.get(), plain);
                if (length > 0) recv_ctx_ = std::move(alt_ctx_);
            }
            if (length == 0) return;
            if (length > 0) {
                if (recv_ctx_) run_ctx(recv_ctx_.get(), Bytes(pending_.begin(), pending_.begin() + length), false);
                pending_.erase(pending_.begin(), pending_.begin() + length);
                take_datagram(plain);
                continue;
            }
            if (!key_.empty()) {
                // Not a datagram in either stream: a new IV in clear.
                if (pending_.size() < 16) return;
                new_iv(Bytes(pending_.begin(), pending_.begin() + 16));
                alt_ctx_ = cfb(ivs_.back(), false);
                continue;
            }
            pending_.erase(pending_.begin());
        }
    }
    void new_iv(const Bytes& iv) {
        ivs_.push_back(iv);
        pending_.erase(pending_.begin(), pending_.begin() + 16);
        send_ctx_ = cfb(iv, true);
    }

    void run() {
        uint8_t bytes[512];
        while (!stop_) {
            std::unique_lock lock(mutex_);
            if (listening_) {
                pollfd a{listening_.get(), POLLIN, 0};
                if (poll(&a, 1, 0) > 0) {
                    link_.reset(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    pending_.clear();
                    recv_ctx_.reset();
                    alt_ctx_.reset();
                    send_ctx_.reset();
                    ++connections_;
                }
            }
            const int fd = line_ ? line_->master() : link_.get();
            pollfd p{fd, POLLIN, 0};
            if (fd < 0 || poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
                if (fd >= 0 && !line_ && (p.revents & (POLLHUP | POLLERR))) link_.reset();
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const ssize_t n = read(fd, bytes, sizeof bytes);
            if (n > 0) take(bytes, static_cast<size_t>(n));
            if (n == 0 && !line_) link_.reset();
        }
    }

    mutable std::mutex mutex_;
    std::unique_ptr<PanelLine> line_;
    UniqueFd listening_;
    UniqueFd link_;
    std::string key_;
    Ctx recv_ctx_, alt_ctx_, send_ctx_;
    std::map<int, int> zones_, programs_;
    std::map<int, std::string> logs_;
    std::map<uint8_t, uint8_t> codes_;
    std::map<uint8_t, Extra> extras_;
    std::vector<Request> requests_;
    std::vector<Bytes> ivs_;
    size_t connections_ = 0;
    bool silent_ = false;
    Bytes pending_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hvratest
