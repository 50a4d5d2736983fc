// What the KNX benchmarks share around a real knxd: children forked or run
// with their console on /dev/null, and a libeibclient bus monitor whose
// frames a thread collects with the time each was seen. Header only.
#pragma once

#include <eibclient.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "knx_link.h"

namespace benchsupport {

// A forked body with its console on /dev/null, in a process group of its own.
template <class Body>
inline void fork_quiet(Child& child, Body body) {
    fflush(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        body();
        _exit(1);
    }
}

inline void exec_quiet(Child& child, std::vector<std::string> argv) {
    fork_quiet(child, [&] {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
    });
}

// A frame as seen, with when.
struct Seen {
    Clock::time_point at;
    std::vector<uint8_t> frame;
};

// Frames collected by a thread of its own.
class Collector {
public:
    void add(std::vector<uint8_t> frame) {
        const std::lock_guard lock(mutex_);
        seen_.push_back({Clock::now(), std::move(frame)});
        changed_.notify_all();
    }
    size_t mark() {
        const std::lock_guard lock(mutex_);
        return seen_.size();
    }
    // The time of the first frame from `from` on that `match` accepts, within the time.
    std::optional<Clock::time_point> wait_for(size_t from, const std::function<bool(const std::vector<uint8_t>&)>& match,
                                              std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const auto until = Clock::now() + timeout;
        for (;;) {
            for (size_t i = from; i < seen_.size(); ++i)
                if (match(seen_[i].frame)) return seen_[i].at;
            from = seen_.size();
            if (changed_.wait_until(lock, until) == std::cv_status::timeout) return std::nullopt;
        }
    }
    std::vector<std::vector<uint8_t>> since(size_t from) {
        const std::lock_guard lock(mutex_);
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = from; i < seen_.size(); ++i) out.push_back(seen_[i].frame);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// Starts a thread that hands every frame of knxd's bus monitor to `seen`.
inline bool watch_bus(Collector& seen) {
    KnxdConnection connection(kKnxdLocalUrl);
    if (!connection.open() || EIBOpenVBusmonitor(connection.get()) == -1) return false;
    std::thread([connection = std::move(connection), &seen] {
        uint8_t packet[300];
        for (;;) {
            const int n = EIBGetBusmonitorPacket(connection.get(), sizeof packet, packet);
            if (n <= 0) return;
            seen.add(std::vector<uint8_t>(packet, packet + n));
        }
    }).detach();
    return true;
}

// A group write of one value of up to six bits to `group`.
inline bool short_write(const std::vector<uint8_t>& frame, uint16_t group, int value) {
    return frame.size() == 9 && (frame[5] & 0x80) != 0 && static_cast<uint16_t>(frame[3] << 8 | frame[4]) == group &&
           frame[7] == (0x80 | value);
}

}  // namespace benchsupport
