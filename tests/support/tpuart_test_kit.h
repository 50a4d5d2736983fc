// A TP-UART driver kit for the tests, on the kit interface of the EIB
// gateway's TP-UART access (tpuart_kit.h): connect() opens a serial device
// (the TpuartSimulator's pseudo-terminal), and a thread of its own reads the
// TP1 bytes the chip passes on, takes complete standard frames with a good
// check octet apart and calls the registered callback for each group value
// write or response to a registered group, as the real kit does from its own
// thread. Writes and reads are recorded, not sent. The line is read from the
// first registration on: a host that registers nothing (a speaker) takes no
// bytes from a listener that shares the device.
//
// Header only: the programs that use it link the KNX gateway library.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tpuart_kit.h"
#include "tpuart_simulator.h"
#include "unique_fd.h"

namespace hvratest {

class TpuartTestKit final : public TpuartKit {
public:
    struct Registration {
        uint32_t cid;
        uint16_t group;
        uint8_t eis_type;
        tpuart_put_status callback;
    };
    struct Sent {
        uint16_t group;
        std::vector<uint8_t> value;
        uint8_t eis_type;
    };

    explicit TpuartTestKit(std::string device) : device_(std::move(device)) {}
    TpuartTestKit(const TpuartTestKit&) = delete;
    TpuartTestKit& operator=(const TpuartTestKit&) = delete;
    ~TpuartTestKit() override {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }

    // The port is the driver's; the test kit reads its one device. 3
    // ("Cannot connect") when the device does not open, 2 when connected already.
    int connect(uint16_t) override {
        if (device_fd_) return 2;
        device_fd_.reset(open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!device_fd_) return 3;
        termios mode{};
        tcgetattr(device_fd_.get(), &mode);
        cfmakeraw(&mode);
        tcsetattr(device_fd_.get(), TCSANOW, &mode);
        return 0;
    }
    uint32_t next_cid() override { return ++cid_; }
    int group_write(uint32_t, uint16_t group, std::span<const uint8_t> value, uint8_t eis_type, uint8_t) override {
        const std::lock_guard lock(mutex_);
        writes_.push_back({group, std::vector<uint8_t>(value.begin(), value.end()), eis_type});
        return 0;
    }
    int group_read(uint32_t, uint16_t group, uint8_t eis_type) override {
        const std::lock_guard lock(mutex_);
        reads_.push_back({group, {}, eis_type});
        return 0;
    }
    int listen(uint32_t cid, uint16_t group, tpuart_put_status callback, uint8_t eis_type) override {
        if (callback == nullptr) return 14;  // "No callback-function"
        const std::lock_guard lock(mutex_);
        registrations_.push_back({cid, group, eis_type, callback});
        if (device_fd_ && !reader_.joinable()) reader_ = std::thread([this] { read_line(); });
        return 0;
    }

    std::vector<Sent> writes() const {
        const std::lock_guard lock(mutex_);
        return writes_;
    }
    std::vector<Sent> reads() const {
        const std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    static constexpr size_t kLineBufferMax = 1024;

    void read_line() {
        std::vector<uint8_t> pending;
        uint8_t buffer[256];
        while (!stop_) {
            pollfd p{device_fd_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(device_fd_.get(), buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.insert(pending.end(), buffer, buffer + n);
            take_frames(pending);
            // A line that never forms a frame is dropped, not hoarded.
            if (pending.size() > kLineBufferMax) pending.clear();
        }
    }

    void take_frames(std::vector<uint8_t>& pending) {
        for (const auto& v : TpuartSimulator::take_group_values(pending)) deliver(v);
    }

    void deliver(const TpuartSimulator::GroupValue& v) {
        std::vector<Registration> matching;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& r : registrations_)
                if (r.group == v.group) matching.push_back(r);
        }
        for (const auto& r : matching) {
            tpuart_state state;
            state.dtime = static_cast<uint32_t>(time(nullptr));
            state.dataBuf = v.value.data();
            state.datalen = static_cast<uint8_t>(v.value.size());
            state.eisType = r.eis_type;
            r.callback(0, r.cid, state);
        }
    }

    std::string device_;
    UniqueFd device_fd_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> cid_{0};
    mutable std::mutex mutex_;
    std::vector<Registration> registrations_;
    std::vector<Sent> writes_;
    std::vector<Sent> reads_;
};

}  // namespace hvratest
