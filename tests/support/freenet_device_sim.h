// Vivaldi FreeNET audio zones on one RS485 line, played on a pseudo-terminal:
// the simulator reads the master's requests from the master side, cuts them
// by their length field and answers as the addressed device, in MK2 or MK3.
// A test sets each device's values and texts, makes a device silent, makes it
// answer in pieces or with a wrong check byte, and reads the log of requests
// with the time each arrived. The link under test opens device_path().
//
// Header only, written from the line's frames alone (its own check bytes),
// so that a fault of the link's codec cannot hide in a shared one.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"

namespace hvratest {

class FreeNETDeviceSim {
public:
    struct Device {
        bool power = false;
        uint8_t volume = 0;  // the raw byte: flag bit 7, level 0 to 50
        uint8_t tone_high = 10, tone_mid = 10, tone_low = 10;
        uint8_t channel = 3;
        uint8_t radio = 0;
        std::string rds, cd, track;
        bool silent = false;
        bool in_pieces = false;
        bool wrong_check = false;
        std::vector<uint8_t> raw_reply;  // when set, sent in place of any answer
    };
    struct Request {
        std::chrono::steady_clock::time_point at;
        std::vector<uint8_t> bytes;
        uint8_t device() const { return bytes.at(0); }
        uint8_t command() const { return bytes.at(4); }
        uint8_t selector() const { return bytes.at(7); }  // of a text request
    };

    explicit FreeNETDeviceSim(int generation) : mk3_(generation == 3) {
        thread_ = std::thread([this] { run(); });
    }
    FreeNETDeviceSim(const FreeNETDeviceSim&) = delete;
    FreeNETDeviceSim& operator=(const FreeNETDeviceSim&) = delete;
    ~FreeNETDeviceSim() {
        stop_ = true;
        thread_.join();
    }

    const std::string& device_path() const { return line_.device_path(); }
    const PseudoTerminal& line() const { return line_; }

    void set(uint8_t address, const Device& device) {
        const std::lock_guard lock(lock_);
        devices_[address] = device;
    }
    template <typename Change>
    void change(uint8_t address, Change change) {
        const std::lock_guard lock(lock_);
        change(devices_[address]);
    }
    std::vector<Request> requests() const {
        const std::lock_guard lock(lock_);
        return log_;
    }
    // Waits until `count` requests have come in; false after `limit`.
    bool wait_requests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(lock_);
        return grew_.wait_for(lock, limit, [&] { return log_.size() >= count; });
    }

    // The check byte of the simulator's generation over `bytes`.
    uint8_t check(const std::vector<uint8_t>& bytes) const {
        if (!mk3_) {
            uint8_t c = 0x55;
            for (const uint8_t b : bytes) c ^= b;
            return c;
        }
        uint8_t crc = 0x59;
        for (uint8_t b : bytes) {
            for (int i = 0; i < 8; ++i) {
                const bool mix = ((crc ^ b) & 1) != 0;
                crc = static_cast<uint8_t>(crc >> 1);
                if (mix) crc ^= 0x8C;
                b = static_cast<uint8_t>(b >> 1);
            }
        }
        return crc;
    }

private:
    void run() {
        std::vector<uint8_t> pending;
        while (!stop_) {
            pollfd p{line_.master(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t buf[256];
            const ssize_t n = read(line_.master(), buf, sizeof buf);
            if (n <= 0) continue;
            pending.insert(pending.end(), buf, buf + n);
            while (pending.size() >= 3) {
                const size_t size = ((size_t{pending[1]} & 0x1F) << 8 | pending[2]) + 3;
                if (pending.size() < size) break;
                std::vector<uint8_t> frame(pending.begin(), pending.begin() + static_cast<long>(size));
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(size));
                answer(frame);
            }
        }
    }

    void answer(const std::vector<uint8_t>& frame) {
        std::vector<uint8_t> reply;
        bool pieces = false;
        {
            const std::lock_guard lock(lock_);
            log_.push_back({std::chrono::steady_clock::now(), frame});
            grew_.notify_all();
            const std::vector<uint8_t> body(frame.begin(), frame.end() - 1);
            if (frame.size() < 6 || check(body) != frame.back()) return;
            const auto found = devices_.find(frame[0]);
            if (found == devices_.end() || found->second.silent) return;
            Device& d = found->second;
            pieces = d.in_pieces;
            if (!d.raw_reply.empty()) {
                reply = d.raw_reply;
                pieces = false;
            } else {
                switch (frame[4]) {
                    case 1: reply = status(frame[0], 0x81, d); break;
                    case 2:
                        apply_write(frame, d);
                        reply = status(frame[0], 0x82, d);
                        break;
                    case 3: reply = text(frame[0], frame.size() > 7 ? frame[7] : 0, d); break;
                    case 4: reply = {frame[0], 0, 7, 0, 0x84, 0x55, 0x55, 0x55, 0x55}; break;
                default: return;
                }
                reply.push_back(check(reply));
                if (d.wrong_check) reply.back() ^= 0x01;
            }
        }
        if (!pieces) {
            line_.send(reply);
            return;
        }
        // Three pieces with a pause between them longer than the link takes
        // to read one, so that each reaches it by a read of its own (the
        // pause is the device's pace, not a wait of the test).
        const size_t cut1 = 2, cut2 = reply.size() / 2;
        const std::vector<std::pair<size_t, size_t>> spans{{0, cut1}, {cut1, cut2}, {cut2, reply.size()}};
        for (const auto& [from, to] : spans) {
            if (from != 0) std::this_thread::sleep_for(kPiecePause);
            line_.send(reply.data() + from, to - from);
        }
    }

    static std::vector<uint8_t> status(uint8_t address, uint8_t command, const Device& d) {
        return {address, 0x00, 19, 0x00, command, static_cast<uint8_t>(d.power ? 1 : 0), d.volume, d.tone_high,
                d.tone_low, d.channel, 0, 0, 0, 0, d.radio, d.tone_mid, 0, 0, 0, 0, 0};
    }

    static void apply_write(const std::vector<uint8_t>& frame, Device& d) {
        if (frame.size() != 33) return;
        const unsigned mask = (unsigned{frame[5]} << 8) | frame[6];
        auto given = [&](unsigned i) { return (mask & (1u << i)) != 0; };
        if (given(0)) d.power = frame[7] != 0;
        if (given(1)) d.volume = frame[8];
        if (given(2)) d.tone_high = frame[9];
        if (given(3)) d.tone_low = frame[10];
        if (given(4)) d.channel = frame[11];
        if (given(9)) d.radio = frame[16];
        if (given(10)) d.tone_mid = frame[17];
    }

    static std::vector<uint8_t> text(uint8_t address, uint8_t selector, const Device& d) {
        const std::string& t = selector == 1 ? d.rds : selector == 2 ? d.cd : d.track;
        std::vector<uint8_t> out{address, 0, 0, 0x00, 0x83};
        for (const char ch : t) out.push_back(static_cast<uint8_t>(ch));
        out.push_back(0);
        while (out.size() < 13) out.push_back(0);
        const size_t length = out.size() + 1 - 3;
        out[1] = static_cast<uint8_t>(length >> 8);
        out[2] = static_cast<uint8_t>(length & 0xFF);
        return out;
    }

    static constexpr auto kPiecePause = std::chrono::milliseconds(300);

    const bool mk3_;
    PseudoTerminal line_;
    mutable std::mutex lock_;
    std::condition_variable grew_;
    std::map<uint8_t, Device> devices_;
    std::vector<Request> log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hvratest
