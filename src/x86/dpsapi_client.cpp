// The DPS-API client: one connection to the driver per process, requests one
// at a time, each answered by the driver's next RESULT line; TELEGRAM lines
// may come between them at any moment and go to the registered callbacks.
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "deadline_io.h"
#include "dpsapi.h"
#include "dpsapi_codec.h"
#include "logging.h"
#include "sockets.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;

// The driver gives up on the bus after 3 seconds and answers 8 itself; an
// answer later than this means the driver is stuck.
constexpr auto kReplyWait = 5s;
// Telegrams waiting for a callback that is still busy with an earlier one;
// beyond it they are dropped rather than hoarded.
constexpr size_t kMaxWaitingTelegrams = 256;

dpsapi::Request addressed(dpsapi::Op op, uint32_t cid, uint16_t group, uint8_t eis_type) {
    dpsapi::Request r;
    r.op = op;
    r.cid = cid;
    r.group = group;
    r.eis_type = eis_type;
    return r;
}

class DriverConnection {
public:
    ~DriverConnection() {
        const std::lock_guard call(call_mutex_);
        close_connection();
    }

    int connect(uint16_t port) {
        const std::lock_guard call(call_mutex_);
        if (fd_) return DPSAPI_ALREADY_CONNECTED;
        UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
        if (!fd) return DPSAPI_CANNOT_CONNECT;
        {
            const std::lock_guard lock(mutex_);
            replies_.clear();
            telegrams_.clear();
            alive_ = true;
            stop_ = false;
        }
        fd_ = std::move(fd);
        reader_ = std::thread([this] { read_driver(); });
        deliverer_ = std::thread([this] { deliver_telegrams(); });
        return DPSAPI_OK;
    }

    int disconnect() {
        const std::lock_guard call(call_mutex_);
        int code = DPSAPI_NO_CONNECTION;
        if (fd_) code = exchange_locked(addressed(dpsapi::Op::Disconnect, 0, 0, 0), nullptr);
        close_connection();
        return code;
    }

    uint32_t next_cid() {
        const std::lock_guard lock(mutex_);
        return ++last_cid_;
    }

    int exchange(const dpsapi::Request& request, std::vector<uint8_t>* value) {
        const std::lock_guard call(call_mutex_);
        if (!fd_) return DPSAPI_NO_CONNECTION;
        return exchange_locked(request, value);
    }

    int listen(const dpsapi::Request& request, PUT_STATUS callback) {
        {
            const std::lock_guard lock(mutex_);
            callbacks_[request.cid] = callback;
        }
        const int code = exchange(request, nullptr);
        if (code != DPSAPI_OK) {
            const std::lock_guard lock(mutex_);
            callbacks_.erase(request.cid);
        }
        return code;
    }

private:
    // With call_mutex_ held: one request, one answer.
    int exchange_locked(const dpsapi::Request& request, std::vector<uint8_t>* value) {
        std::unique_lock lock(mutex_);
        if (!alive_) return DPSAPI_NO_CONNECTION;
        lock.unlock();
        if (!send_whole(fd_.get(), dpsapi::request_line(request))) {
            lost();
            return DPSAPI_NO_CONNECTION;
        }
        lock.lock();
        if (!replies_cv_.wait_for(lock, kReplyWait, [this] { return !replies_.empty() || !alive_; })) {
            // A late answer would be taken for the next request's: the
            // connection is given up, and the next call reports it lost.
            lock.unlock();
            lost();
            return DPSAPI_TIMEOUT;
        }
        if (replies_.empty()) return DPSAPI_NO_CONNECTION;
        dpsapi::Reply reply = std::move(replies_.front());
        replies_.pop_front();
        if (value != nullptr) *value = std::move(reply.value);
        return reply.code;
    }

    // The connection stops answering: the reader sees its end and wakes
    // every waiter.
    void lost() {
        if (fd_) shutdown(fd_.get(), SHUT_RDWR);
    }

    // With call_mutex_ held. A callback must not call the DPS-API: its
    // thread is joined here.
    void close_connection() {
        lost();
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        telegrams_cv_.notify_all();
        if (reader_.joinable()) reader_.join();
        if (deliverer_.joinable()) deliverer_.join();
        const std::lock_guard lock(mutex_);
        callbacks_.clear();
        fd_.reset();
    }

    void read_driver() {
        dpsapi::LineReader lines;
        char buffer[512];
        for (;;) {
            const ssize_t n = recv(fd_.get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            lines.append(std::string_view(buffer, static_cast<size_t>(n)));
            if (!take_lines(lines)) {
                lost();
                break;
            }
        }
        const std::lock_guard lock(mutex_);
        alive_ = false;
        replies_cv_.notify_all();
    }

    // false when the driver sent something that is no message: nothing it
    // says after that can be matched to a request.
    bool take_lines(dpsapi::LineReader& lines) {
        for (;;) {
            bool too_long = false;
            const auto line = lines.next(too_long);
            if (too_long) {
                error("dpsapi_client->read_driver a line of the driver longer than %zu bytes, closing the connection",
                      dpsapi::kMaxLineBytes);
                return false;
            }
            if (!line) return true;
            dpsapi::DriverMessage message = dpsapi::parse_driver_line(*line);
            const std::lock_guard lock(mutex_);
            if (auto* reply = std::get_if<dpsapi::Reply>(&message)) {
                replies_.push_back(std::move(*reply));
                replies_cv_.notify_all();
            } else if (auto* telegram = std::get_if<dpsapi::Telegram>(&message)) {
                if (telegrams_.size() >= kMaxWaitingTelegrams) {
                    error("dpsapi_client->read_driver %zu telegrams wait for their callback, dropping one",
                          telegrams_.size());
                    continue;
                }
                telegrams_.push_back(std::move(*telegram));
                telegrams_cv_.notify_all();
            } else {
                error("dpsapi_client->read_driver the driver sent '%.*s', which is no message: closing the connection",
                      static_cast<int>(line->size()), line->data());
                return false;
            }
        }
    }

    void deliver_telegrams() {
        std::unique_lock lock(mutex_);
        for (;;) {
            telegrams_cv_.wait(lock, [this] { return stop_ || !telegrams_.empty(); });
            if (stop_) return;
            const dpsapi::Telegram telegram = std::move(telegrams_.front());
            telegrams_.pop_front();
            const auto found = callbacks_.find(telegram.cid);
            if (found == callbacks_.end()) continue;  // a registration refused meanwhile
            const PUT_STATUS callback = found->second;
            lock.unlock();
            STATE state;
            state.dtime = static_cast<uint32_t>(time(nullptr));
            state.dataBuf = telegram.value.data();
            state.datalen = static_cast<uint8_t>(telegram.value.size());
            state.eisType = telegram.eis_type;
            callback(telegram.retval, telegram.cid, state);
            lock.lock();
        }
    }

    std::mutex call_mutex_;  // one request on the wire at a time; guards fd_ and the threads
    UniqueFd fd_;
    std::thread reader_;
    std::thread deliverer_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable replies_cv_;
    std::condition_variable telegrams_cv_;
    bool alive_ = false;
    bool stop_ = false;
    uint32_t last_cid_ = 0;
    std::deque<dpsapi::Reply> replies_;
    std::deque<dpsapi::Telegram> telegrams_;
    std::map<uint32_t, PUT_STATUS> callbacks_;
};

DriverConnection& driver() {
    static DriverConnection connection;
    return connection;
}

class DpsapiKit final : public TpuartKit {
public:
    int connect(uint16_t port) override { return DPSAPI_Connect(port); }
    int disconnect() override { return DPSAPI_Disconnect(); }
    uint32_t next_cid() override { return DPSAPI_GetNextCID(); }
    int group_write(uint32_t cid, uint16_t group, std::span<const uint8_t> value, uint8_t eis_type,
                    uint8_t length) override {
        return DPSAPI_Write(cid, group, value, eis_type, length, 15, 15);
    }
    int group_read(uint32_t cid, uint16_t group, uint8_t eis_type) override {
        uint8_t buffer[dpsapi::kMaxValueBytes] = {};
        STATE state;
        state.dataBuf = buffer;
        return DPSAPI_Read(cid, group, &state, 1, eis_type, 15, 15, buffer);
    }
    int listen(uint32_t cid, uint16_t group, tpuart_put_status callback, uint8_t eis_type) override {
        return DPSAPI_Listen(cid, group, callback, eis_type);
    }
};

}  // namespace

int DPSAPI_Connect(uint16_t port) { return driver().connect(port); }

int DPSAPI_Disconnect() { return driver().disconnect(); }

uint32_t DPSAPI_GetNextCID() { return driver().next_cid(); }

int DPSAPI_Write(uint32_t cid, uint16_t group, std::span<const uint8_t> value, uint8_t eis_type, uint8_t length,
                 uint8_t, uint8_t) {
    if (value.empty() || value.size() > dpsapi::kMaxValueBytes) return DPSAPI_WRONG_PARAMETER;
    dpsapi::Request r = addressed(dpsapi::Op::Write, cid, group, eis_type);
    r.length = length;
    r.value.assign(value.begin(), value.end());
    return driver().exchange(r, nullptr);
}

int DPSAPI_Read(uint32_t cid, uint16_t group, STATE* state, uint8_t, uint8_t eis_type, uint8_t, uint8_t,
                uint8_t* buffer) {
    std::vector<uint8_t> value;
    const int code = driver().exchange(addressed(dpsapi::Op::Read, cid, group, eis_type), &value);
    if (code == DPSAPI_OK && buffer != nullptr) {
        // The codec allows at most the buffer's 14 bytes.
        if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
        if (state != nullptr) {
            state->dataBuf = buffer;
            state->datalen = static_cast<uint8_t>(value.size());
            state->eisType = eis_type;
        }
    }
    return code;
}

int DPSAPI_Listen(uint32_t cid, uint16_t group, PUT_STATUS callback, uint8_t eis_type) {
    if (callback == nullptr) return DPSAPI_NO_CALLBACK;
    return driver().listen(addressed(dpsapi::Op::Listen, cid, group, eis_type), callback);
}

TpuartKit& dpsapi_tpuart_kit() {
    static DpsapiKit kit;
    return kit;
}
