// What the device-link classes of the older daemons share (the serial and
// Ethernet sockets here, the El.Mo., ModBus and FreeNET links built on them)
// and ClassFiFo with them: the last error as a code and a text, where a new
// code takes its class's standard text only when it changes; the process's
// stop flag; the status word under its lock; background threads that pass
// a gate at the top of each pass and end on an exit flag; and the notify
// pipes on which the links (and owngwd's OpenWebNet link) announce their news.
//
// Threads end cooperatively: the owner asks, wakes the thread's waits and
// joins it. None is cancelled, so none can die holding a lock.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "unique_fd.h"

namespace devlink {

struct ErrorTextRow {
    int code;
    const char* text;
};

// A class's standard texts: its rows, and how a code without a row is told
// ("Unknowned Error Code <", the code, the tail).
struct ErrorTexts {
    std::span<const ErrorTextRow> rows;
    const char* unknown_head;
    const char* unknown_tail;
    size_t text_max;  // characters kept of a text that is set
};

// The serial and the Ethernet socket share their rows; they tell an unknown
// code differently, and only the serial one cuts a text (to 1024).
extern const ErrorTexts kSerialSocketTexts;
extern const ErrorTexts kEthernetSocketTexts;

class LastError {
public:
    explicit LastError(const ErrorTexts& texts) : texts_(texts) {}
    // A class that starts with a code other than 0 and no text yet.
    LastError(const ErrorTexts& texts, int initial) : texts_(texts), code_(initial) {}
    // A code equal to the stored one changes nothing (the text a caller set
    // after it stays); another takes its standard text.
    void set(int code);
    void set_text(std::string_view text);
    int code() const;
    std::string text() const;
    std::string standard_text(int code) const;

private:
    const ErrorTexts& texts_;
    mutable std::mutex code_lock_;
    mutable std::mutex text_lock_;
    int code_ = 0;
    std::string text_;
};

// The process's stop flag, set by a signal handler and read by every thread;
// none: never raised. A lock-free atomic is both safe to set in a handler and
// seen by the other threads (a volatile sig_atomic_t is only the former).
using StopFlag = const std::atomic<int>*;
static_assert(std::atomic<int>::is_always_lock_free);
inline bool raised(StopFlag flag) { return flag != nullptr && flag->load() == 1; }

class LockedStatus {
public:
    explicit LockedStatus(int initial) : value_(initial) {}
    int get() const {
        const std::lock_guard lock(lock_);
        return value_;
    }
    void set(int value) {
        const std::lock_guard lock(lock_);
        value_ = value;
    }

private:
    mutable std::mutex lock_;
    int value_;
};

// One background thread of a link. Its body loops until exit_requested(),
// calls pass_gate() at the top of each pass and waits through wait() or
// wait_readable(), so that an end is never held up for longer than one step
// of a pass.
class GatedThread {
public:
    GatedThread();
    GatedThread(const GatedThread&) = delete;
    GatedThread& operator=(const GatedThread&) = delete;
    ~GatedThread() { destroy(); }

    bool exists() const { return thread_.joinable(); }
    // Starts the thread, held at its gate when `paused`; false when it cannot.
    // A thread that ended on its own is joined and replaced.
    bool create(std::function<void()> body, bool paused);
    // Closing the gate holds the thread at its next pass; opening lets it go.
    void close_gate();
    void open_gate();
    void request_exit();
    void clear_exit() { exit_ = false; }
    bool exit_requested() const { return exit_; }
    // In the thread: waits while the gate is closed; false once an exit is asked.
    bool pass_gate();
    // In the thread: waits `time`, or less when an exit is asked (then false).
    bool wait(std::chrono::milliseconds time);
    // Whether the gate is open (the thread is let through).
    bool gate_open();

    // Ends the thread's current wait_readable at once, or its next one when
    // it is not waiting (a stop, an exit, the link it waits on gone). A new
    // thread starts with no kick pending.
    void kick();
    enum class Wake { Ready, Timeout, Kicked, Failed };
    // In the thread: waits at most `time` for `fd` to be readable (-1: a
    // pause), ended early by a kick, which it takes; Failed when the wait
    // itself fails or `fd` is no descriptor.
    Wake wait_readable(int fd, std::chrono::microseconds time);
    // Asks the thread to end, wakes it and joins it.
    void destroy();

private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool gate_closed_ = false;
    std::atomic<bool> exit_{false};
    std::atomic<bool> running_{false};
    UniqueFd kick_;  // an eventfd
};

// A notify pipe: the records a link announces to its readers (the daemon's
// loop, the link's own threads), each in one write, which the pipe keeps
// whole against the other threads' records (every record is below
// PIPE_BUF). It is made on enable and closed on disable, both ends at once.
// A reader that waits on it holds the ends (hold()): disabling the pipe
// under that wait closes nothing the reader still polls, and its number is
// not handed to another descriptor while the reader may still read it.
//
// A named pipe logs as the links always did ("Notify yet enabled, returns
// old NotifyEndPoint: %d", the two "endpoint FileDescriptor" lines, "Notify
// is Disabled, then skypping."), with its name in place of "Notify"; a pipe
// without a name logs nothing. Safe from every thread.
class NotifyPipe {
    struct Ends;

public:
    // What a send does on a full pipe: waits until the reader makes room
    // (no record is lost), or fails at once (the sender must never hang on
    // a reader that stopped draining).
    enum class WhenFull { Wait, Fail };

    explicit NotifyPipe(const char* name, WhenFull full = WhenFull::Wait) : name_(name), full_(full) {}
    NotifyPipe(const NotifyPipe&) = delete;
    NotifyPipe& operator=(const NotifyPipe&) = delete;

    // The read end, the pipe made when it is off; -1 when it cannot be made.
    int enable();
    // Closes both ends (a reader's hold keeps them until it ends); false
    // when the pipe was off.
    bool disable();
    bool enabled() const;

    struct Sent {
        bool enabled = false;  // false: the pipe is off and nothing was written
        ssize_t written = 0;   // what the one write took; -1 with `error`
        int error = 0;
    };
    Sent send(std::span<const uint8_t> record);
    // A record of two halves of 16 bits, each low byte first: a kind and a
    // value, as the links' status records go. `count` of them go in one
    // write, whole or not at all (kMaxRecords keeps it within PIPE_BUF): a
    // reader that has the first finds the others there.
    static constexpr size_t kMaxRecords = 256;
    Sent send_halves(uint16_t kind, uint16_t value, size_t count = 1);
    static int half(const uint8_t bytes[2]) { return bytes[0] | bytes[1] << 8; }
    // The links' text for a send that failed: "Error calling LowWrite() in
    // Send<name> : (<errno>: "<its text>"".
    std::string write_failure(int error) const;

    // The read end kept open for a reader; `fd` is -1 while the pipe is off.
    class Held {
    public:
        int fd = -1;

    private:
        friend class NotifyPipe;
        std::shared_ptr<const Ends> ends_;
    };
    Held hold() const;

private:
    struct Ends {
        UniqueFd read_end;
        UniqueFd write_end;
    };
    const char* name_;
    const WhenFull full_;
    mutable std::mutex lock_;
    std::shared_ptr<const Ends> ends_;  // none while off
};

}  // namespace devlink
