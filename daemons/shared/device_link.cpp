// The shared ground of the device-link classes (see the header).
#include "device_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <system_error>

#include "timed_poll.h"

namespace devlink {

namespace {

constexpr ErrorTextRow kSocketRows[] = {
    {0, "No ERROR On last Function Call."},
    {203, "WARN: Fifo is empty."},
    {-202, "ERROR: Can't add: Fifo is FULL."},
    {-201, "ERROR: BufferSize is greater than MAXBuffersize."},
    {-105, "ERROR: Memory problem!"},
    {-104, "ERROR: Can't Make a Buffer Size greater than MAXMAXBuffersize."},
    {-103, "ERROR: Can't Make a Buffer of Zero or Minus Size."},
    {-102, "ERROR: Can't Make a Buffer Elements greater than MAXMAXBufferElements."},
    {-101, "ERROR: Can't Make a Buffer of Zero or Minus Elements."},
};

}  // namespace

const ErrorTexts kSerialSocketTexts{kSocketRows, "Unknowned Error Code <", ">.\n", 1024};
const ErrorTexts kEthernetSocketTexts{kSocketRows, "Unknowned Error Code <", ">.", std::string::npos};

std::string LastError::standard_text(int code) const {
    for (const ErrorTextRow& row : texts_.rows)
        if (row.code == code) return row.text;
    return texts_.unknown_head + std::to_string(code) + texts_.unknown_tail;
}

void LastError::set(int code) {
    const std::lock_guard lock(code_lock_);
    if (code == code_) return;
    code_ = code;
    set_text(standard_text(code));
}

void LastError::set_text(std::string_view text) {
    const std::lock_guard lock(text_lock_);
    text_ = std::string(text.substr(0, texts_.text_max));
}

int LastError::code() const {
    const std::lock_guard lock(code_lock_);
    return code_;
}

std::string LastError::text() const {
    const std::lock_guard lock(text_lock_);
    return text_;
}

GatedThread::GatedThread() : kick_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool GatedThread::create(std::function<void()> body, bool paused) {
    if (exists() && running_) return true;
    if (exists()) thread_.join();
    {
        const std::lock_guard lock(lock_);
        gate_closed_ = paused;
    }
    uint64_t kicks;
    [[maybe_unused]] const ssize_t drained = ::read(kick_.get(), &kicks, sizeof kicks);
    exit_ = false;
    running_ = true;
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            running_ = false;
        });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void GatedThread::close_gate() {
    const std::lock_guard lock(lock_);
    gate_closed_ = true;
}

void GatedThread::open_gate() {
    {
        const std::lock_guard lock(lock_);
        gate_closed_ = false;
    }
    changed_.notify_all();
}

void GatedThread::request_exit() {
    {
        const std::lock_guard lock(lock_);
        exit_ = true;
    }
    changed_.notify_all();
    kick();
}

bool GatedThread::gate_open() {
    const std::lock_guard lock(lock_);
    return !gate_closed_;
}

void GatedThread::kick() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(kick_.get(), &one, sizeof one);
}

GatedThread::Wake GatedThread::wait_readable(int fd, std::chrono::microseconds time) {
    pollfd watched[2] = {{kick_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        timespec limit{};
        if (left.count() > 0) {
            limit.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            limit.tv_nsec = static_cast<long>(left.count() % 1000000000);
        }
        const int n = timed_ppoll(watched, count, &limit, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wake::Failed;
        if (n == 0) return Wake::Timeout;
        if (watched[0].revents & POLLIN) {
            uint64_t kicks;
            [[maybe_unused]] const ssize_t taken = ::read(kick_.get(), &kicks, sizeof kicks);
            return Wake::Kicked;
        }
        if (watched[1].revents & POLLNVAL) return Wake::Failed;
        return Wake::Ready;
    }
}

bool GatedThread::pass_gate() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !gate_closed_ || exit_; });
    return !exit_;
}

bool GatedThread::wait(std::chrono::milliseconds time) {
    std::unique_lock lock(lock_);
    return !changed_.wait_for(lock, time, [this] { return exit_.load(); });
}

void GatedThread::destroy() {
    if (!exists()) return;
    request_exit();
    thread_.join();
    thread_ = std::thread();
    exit_ = false;
}

int NotifyPipe::enable() {
    const std::lock_guard lock(lock_);
    if (ends_) {
        if (name_ != nullptr)
            syslog(LOG_DEBUG, "Notify yet enabled, returns old %sEndPoint: %d", name_, ends_->read_end.get());
        return ends_->read_end.get();
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    auto ends = std::make_shared<Ends>();
    ends->read_end.reset(fds[0]);
    ends->write_end.reset(fds[1]);
    if (full_ == WhenFull::Fail) fcntl(fds[1], F_SETFL, O_NONBLOCK);
    ends_ = std::move(ends);
    if (name_ != nullptr) {
        syslog(LOG_DEBUG, "%s endpoint FileDescriptor (READ ): %d", name_, fds[0]);
        syslog(LOG_DEBUG, "%s endpoint FileDescriptor (WRITE): %d", name_, fds[1]);
    }
    return fds[0];
}

bool NotifyPipe::disable() {
    const std::lock_guard lock(lock_);
    if (!ends_) return false;
    ends_.reset();
    return true;
}

bool NotifyPipe::enabled() const {
    const std::lock_guard lock(lock_);
    return ends_ != nullptr;
}

// The write goes out under the lock: a disable waits for it, and records of
// two threads never interleave.
NotifyPipe::Sent NotifyPipe::send(std::span<const uint8_t> record) {
    const std::lock_guard lock(lock_);
    Sent sent;
    if (!ends_) {
        if (name_ != nullptr) syslog(LOG_DEBUG, "%s is Disabled, then skypping.", name_);
        return sent;
    }
    sent.enabled = true;
    do sent.written = ::write(ends_->write_end.get(), record.data(), record.size());
    while (sent.written < 0 && errno == EINTR);
    if (sent.written < 0) sent.error = errno;
    return sent;
}

NotifyPipe::Sent NotifyPipe::send_halves(uint16_t kind, uint16_t value, size_t count) {
    const uint8_t record[4] = {static_cast<uint8_t>(kind & 0xFF), static_cast<uint8_t>(kind >> 8),
                               static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    // The links' usual single record goes as it is, with no batch to fill.
    if (count <= 1) return send(record);
    std::array<uint8_t, 4 * kMaxRecords> records{};
    count = std::min(count, kMaxRecords);
    for (size_t i = 0; i < count; ++i) std::copy(std::begin(record), std::end(record), records.begin() + 4 * i);
    return send(std::span<const uint8_t>(records.data(), 4 * count));
}

std::string NotifyPipe::write_failure(int error) const {
    return std::string("Error calling LowWrite() in Send") + (name_ != nullptr ? name_ : "") + " : (" +
           std::to_string(error) + ": \"" + strerror(error) + "\"";
}

NotifyPipe::Held NotifyPipe::hold() const {
    const std::lock_guard lock(lock_);
    Held held;
    if (ends_) {
        held.ends_ = ends_;
        held.fd = ends_->read_end.get();
    }
    return held;
}

}  // namespace devlink
