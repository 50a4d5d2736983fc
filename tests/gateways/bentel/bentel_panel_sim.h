// A Bentel panel on a serial line, written from the panel frames: it reads
// the frames the gateway's speaker writes (cut by the outgoing table's
// headers and lengths), records each with its time, and answers each kind of
// request with the frame a test chose, written whole or in pieces, or stays
// silent. The line is the kit's PanelLine, so it can be unplugged and plugged
// again; a thread of its own plays the panel, so the gateway never waits on
// the test.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bentel_codec.h"
#include "panel_test_kit.h"
#include "testsupport.h"

namespace hvratest {

class BentelPanelSim {
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<uint8_t>;

    struct Request {
        std::string word;  // the command word of the frame's row
        Bytes frame;
        Clock::time_point at;           // when the panel had read it whole
        Clock::time_point answered_at;  // when its answer's last piece was written (at: none)
    };

    explicit BentelPanelSim(const std::string& path) : line_(path), thread_([this] { run(); }) {}
    ~BentelPanelSim() {
        stop_ = true;
        thread_.join();
    }
    BentelPanelSim(const BentelPanelSim&) = delete;
    BentelPanelSim& operator=(const BentelPanelSim&) = delete;

    // Every later request `word` gets these pieces, each written on its own
    // after a short gap; no pieces: the panel stays silent.
    void answer(const std::string& word, std::vector<Bytes> pieces) {
        std::lock_guard lock(mutex_);
        answers_[word] = std::move(pieces);
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<Request> requests(const std::string& word) const {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.word == word) out.push_back(std::move(r));
        return out;
    }
    // Until `count` requests `word` have come in all.
    bool wait_for(const std::string& word, size_t count = 1,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        return wait_until([&] { return requests(word).size() >= count; }, limit);
    }
    void forget() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
    void unplug() {
        std::lock_guard lock(mutex_);
        line_.unplug();
        pending_.clear();
    }
    void plug() {
        std::lock_guard lock(mutex_);
        line_.plug();
    }
    const PanelLine& line() const { return line_; }

    // The frame of a panel answer: `first` (and `second`), the data bytes, zero-filled to the row's length.
    static Bytes frame(uint8_t first, size_t length, const Bytes& data = {}, int second = -1) {
        Bytes f(length, 0);
        f[0] = first;
        if (second >= 0) f[1] = static_cast<uint8_t>(second);
        for (size_t i = 0; i < data.size() && bentel::kHeader + i < length; ++i) f[bentel::kHeader + i] = data[i];
        return f;
    }

private:
    static size_t length_of(bentel::Body body) {
        switch (body) {
            case bentel::Body::Pin: return 14;
            case bentel::Body::Partition: return 40;
            default: return 6;
        }
    }
    // The row whose header begins `bytes` at their front; null when none does (yet).
    static const bentel::OutgoingRow* row_of(const Bytes& bytes) {
        for (const bentel::OutgoingRow& row : bentel::kOutgoing) {
            if (row.body == bentel::Body::None || row.header[0] != bytes[0]) continue;
            if (row.header[0] == 0xA8 && (bytes.size() < 2 || row.header[1] != bytes[1])) continue;
            return &row;
        }
        return nullptr;
    }

    void take(const uint8_t* bytes, size_t n) {
        pending_.insert(pending_.end(), bytes, bytes + n);
        while (!pending_.empty()) {
            if (pending_[0] == 0xA8 && pending_.size() < 2) return;
            const bentel::OutgoingRow* row = row_of(pending_);
            if (row == nullptr) {
                pending_.erase(pending_.begin());
                continue;
            }
            const size_t length = length_of(row->body);
            if (pending_.size() < length) return;
            Request r{std::string(row->word), Bytes(pending_.begin(), pending_.begin() + static_cast<long>(length)),
                      Clock::now(), {}};
            r.answered_at = r.at;
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
            const auto answer = answers_.find(r.word);
            if (answer != answers_.end()) {
                for (size_t i = 0; i < answer->second.size(); ++i) {
                    // A gap between pieces, so that the gateway's listener reads them apart.
                    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    write_whole(line_.master(), std::string(answer->second[i].begin(), answer->second[i].end()));
                }
                if (!answer->second.empty()) r.answered_at = Clock::now();
            }
            requests_.push_back(std::move(r));
        }
    }

    void run() {
        uint8_t bytes[512];
        while (!stop_) {
            std::unique_lock lock(mutex_);
            const int fd = line_.master();
            pollfd p{fd, POLLIN, 0};
            if (fd < 0 || poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
                lock.unlock();
                // A master whose slave nobody holds reports a hang-up at once: no busy loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const ssize_t n = read(fd, bytes, sizeof bytes);
            if (n > 0) take(bytes, static_cast<size_t>(n));
        }
    }

    mutable std::mutex mutex_;
    PanelLine line_;
    std::map<std::string, std::vector<Bytes>> answers_;
    std::vector<Request> requests_;
    Bytes pending_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hvratest
