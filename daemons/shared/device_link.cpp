// The shared ground of the device-link classes (see the header).
#include "device_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>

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
        const int n = ppoll(watched, count, &limit, nullptr);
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

}  // namespace devlink
