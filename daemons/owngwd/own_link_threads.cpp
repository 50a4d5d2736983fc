// The OpenWebNet link's worker threads, its frame queues and the frame rule
// (OpenWebNetClass.h tells who does what).
//
// Each thread passes its start gate once per pass, so that it blocks while
// stopped; it ends on its exit flag (set by its Destroy operation, which
// then joins it) or when the daemon stops. Every wait and pause of a thread
// also watches the thread's kick descriptor: Stop and Destroy end a wait at
// once instead of after its full time, and a command session that goes
// down ends the write thread's wait for an answer. Nothing cancels a
// thread: one cancelled inside a queue's lock would leave the lock taken.
#include <poll.h>
#include <sys/eventfd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "OpenWebNetClass.h"
#include "keep_connect.h"

using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

// Every read of a session takes at most this many bytes and waits at most
// this long.
constexpr size_t kReadBytes = own_frames::kReadSize;
constexpr uint32_t kReadWaitMs = 1000;
// The write thread's wait for the gateway's answer to one frame.
constexpr auto kAnswerWait = 30s;
// The keep-connect thread's wait per pass, and the least time between an
// open that failed and the next one.
constexpr auto kReconnectPace = 5s;
// The keep-alive frame leaves after this much silence on the command side.
constexpr time_t kSilenceSeconds = 6;

// The keep-connect thread's texts; a message's halves show as their low
// byte, signed. A status message is a side's (3 read, 4 write).
constexpr devlink::KeepConnectRule kKeepConnectRule{
    .pace = kReconnectPace,
    .between = 5ms,
    .announces_status = [](int kind) { return kind == 3 || kind == 4; },
    .shown = [](int part) { return static_cast<int>(static_cast<int8_t>(part & 0xFF)); },
    .without_pipe = "OpenWebNetClass::LocalKeepConnectThread() - loopwithout ConnectNotifyEnabled",
    .timed_out = "OpenWebNetClass::LocalKeepConnectThread() - select() TIMEOUT",
    .wait_failed = "OpenWebNetClass::LocalKeepConnectThread() - select() FAILS",
    .wait_failed_priority = LOG_ERR,
    .not_the_pipe = nullptr,  // its wait wakes only for the pipe or the kick
    .readable = "OpenWebNetClass::ConnectionNotifyReadEndPoint() - select() Succed",
    .first_half_failed = "READ 1 [%d]: ERROR %d: %s",
    .second_half_failed = "READ 2 [%d]: ERROR %d: %s",
    .half_failed_priority = LOG_ERR,
    .message = "OpenWebNetClass::ConnectionNotifyReadEndPoint() [%d]=%d",
};

}  // namespace

OpenWebNetClass::Worker::Worker(const char* workerName, Pass (OpenWebNetClass::*workerPass)(Worker&))
    : name(workerName),
      pass(workerPass),
      opened(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// ---- the frame rule

bool ExtractOWNString(size_t& count, char* buffer, size_t& length, char* frame) {
    syslog(LOG_DEBUG, "Call To ExtractOWNString()");
    return own_frames::extract(count, buffer, length, frame);
}

// ---- queues

int OpenWebNetClass::queue(LIB_FIFO::ClassFiFo& fifo, const std::string& text) {
    const std::lock_guard lock(QueueLock);
    // Every frame of the text, however long the text: the frame buffer is
    // as long as the text.
    std::string bytes = text;
    std::string frame(bytes.size() + 1, '\0');
    size_t count = bytes.size();
    int found = 0;
    for (;;) {
        size_t length = bytes.size();
        if (!ExtractOWNString(count, bytes.data(), length, frame.data())) break;
        syslog(LOG_DEBUG, "ExtraOWNString Found: n\xEF\xBF\xBD%d", ++found);
        if (length == 0) continue;
        // A queue that cannot take the frame drops it: the caller's frames
        // are requests that a later pass of the caller asks again.
        if (fifo.Push(static_cast<uint32_t>(length), frame.data(), false)) SendInternalNotify(0, 0);
    }
    return 1;
}

int OpenWebNetClass::OWN_Send(const std::string& text) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::OWN_Send()");
    return queue(*WriteFIFO, text);
}

int OpenWebNetClass::OWN_Send_Polling(const std::string& text) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::OWN_Send_Polling()");
    return queue(*PollingFIFO, text);
}

const char* OpenWebNetClass::OWN_GetRead() {
    if (ReadFIFO->GetCount() == 0) return nullptr;
    const std::lock_guard lock(QueueLock);
    char frame[LIB_FIFO::ClassFiFo::kMaxSlotSize];
    uint32_t length = 0;
    if (ReadFIFO->Pop(length, frame, false) != 1) return nullptr;
    ReadBuffer.assign(frame, length);
    return ReadBuffer.c_str();
}

const char* OpenWebNetClass::OWN_GetWrite() {
    const std::lock_guard lock(QueueLock);
    if (!AnswerFIFO || AnswerFIFO->GetCount() == 0) return nullptr;
    char frame[LIB_FIFO::ClassFiFo::kMaxSlotSize];
    uint32_t length = 0;
    if (AnswerFIFO->Pop(length, frame, false) != 1) return nullptr;
    WriteBuffer.assign(frame, length);
    return WriteBuffer.c_str();
}

// ---- thread control

bool OpenWebNetClass::is_started(Worker& worker) { return worker.thread.exists() && worker.thread.gate_open(); }

// A thread that ended on its own (its wait failed, the daemon stops) is
// joined and made again.
int OpenWebNetClass::create(Worker& worker) {
    if (stopped()) return 0;
    worker.thread.create([this, &worker] { run(worker); }, true);
    return 1;
}

int OpenWebNetClass::start(Worker& worker) {
    if (stopped()) return 0;
    if (!worker.thread.exists()) {
        SetError(-1);
        return 0;
    }
    worker.thread.open_gate();
    SetError(0);
    return 1;
}

int OpenWebNetClass::stop(Worker& worker) {
    if (!worker.thread.exists()) {
        SetError(1);
        SetErrorString(std::string("Warning: ") + worker.name + "ThreadHandle not exist.");
        return 0;
    }
    worker.thread.close_gate();
    worker.thread.kick();
    SetError(0);
    syslog(LOG_DEBUG, "Exit From OpenWebNetClass::Stop%sThread()", worker.name);
    return 1;
}

int OpenWebNetClass::destroy(Worker& worker) {
    if (!worker.thread.exists()) return 1;
    worker.thread.close_gate();
    worker.thread.destroy();
    return 1;
}

int OpenWebNetClass::CreateKeepAliveThread() { return create(KeepAliveWorker); }
int OpenWebNetClass::CreateKeepConnectThread() { return create(KeepConnectWorker); }
int OpenWebNetClass::CreateReadThread() { return create(ReadWorker); }
int OpenWebNetClass::CreateWriteListenerThread() { return create(WriteListenerWorker); }
int OpenWebNetClass::CreateWriteThread() {
    if (create(WriteWorker) == 0) return 0;
    CreateWriteListenerThread();
    return 1;
}

int OpenWebNetClass::StartKeepAliveThread() { return start(KeepAliveWorker); }

int OpenWebNetClass::StartKeepConnectThread() {
    if (stopped()) return 0;
    if (!KeepConnectWorker.thread.exists()) return start(KeepConnectWorker);
    if (!is_started(KeepConnectWorker)) ActivateConnectionNotify();
    return start(KeepConnectWorker);
}

int OpenWebNetClass::StartReadThread() {
    if (stopped()) return 0;
    if (!ReadWorker.thread.exists()) return start(ReadWorker);
    // One reader per descriptor: over a serial line the write-listener
    // thread already reads it.
    if (CommunicationType != kIP && is_started(WriteListenerWorker)) {
        syslog(LOG_ERR, "Can't Use READ Thread if Communication is IP while WRITEListener Thread is Running");
        return 0;
    }
    return start(ReadWorker);
}

int OpenWebNetClass::StartWriteListenerThread() {
    if (stopped()) return 0;
    if (!WriteListenerWorker.thread.exists()) return start(WriteListenerWorker);
    if (is_started(WriteListenerWorker)) {
        syslog(LOG_ERR, "Can't Use WRITEListener Thread if Communication is IP while READ Thread is Running");
        return 0;
    }
    return start(WriteListenerWorker);
}

int OpenWebNetClass::StartWriteThread() {
    if (stopped()) return 0;
    if (!WriteWorker.thread.exists()) return start(WriteWorker);
    if (!is_started(WriteWorker)) ActivateInternalNotify();
    start(WriteWorker);
    StartWriteListenerThread();
    return 1;
}

int OpenWebNetClass::StopKeepAliveThread() { return stop(KeepAliveWorker); }

int OpenWebNetClass::StopKeepConnectThread() {
    const bool was_started = is_started(KeepConnectWorker);
    const int result = stop(KeepConnectWorker);
    if (result == 1 && was_started) DisableConnectionNotify();
    return result;
}

int OpenWebNetClass::StopReadThread() { return stop(ReadWorker); }
int OpenWebNetClass::StopWriteListenerThread() { return stop(WriteListenerWorker); }

int OpenWebNetClass::StopWriteThread() {
    const bool was_started = is_started(WriteWorker);
    const int result = stop(WriteWorker);
    if (result == 1 && was_started) DisableInternalNotify();
    StopWriteListenerThread();
    return result;
}

int OpenWebNetClass::DestroyKeepAliveThread() { return destroy(KeepAliveWorker); }
int OpenWebNetClass::DestroyKeepConnectThread() { return destroy(KeepConnectWorker); }
int OpenWebNetClass::DestroyReadThread() { return destroy(ReadWorker); }
int OpenWebNetClass::DestroyWriteListenerThread() { return destroy(WriteListenerWorker); }
int OpenWebNetClass::DestroyWriteThread() {
    destroy(WriteWorker);
    return DestroyWriteListenerThread();
}

// ---- waits

// A wait of at most `time` on `fd` (none: a pause), ended early by a kick,
// which it takes.
OpenWebNetClass::Wait OpenWebNetClass::wait_readable(Worker& worker, int fd, microseconds time) {
    switch (worker.thread.wait_readable(fd, time)) {
        case devlink::GatedThread::Wake::Ready: return Wait::Ready;
        case devlink::GatedThread::Wake::Timeout: return Wait::Timeout;
        case devlink::GatedThread::Wake::Kicked: return Wait::Kicked;
        case devlink::GatedThread::Wake::Failed: break;
    }
    return Wait::Failed;
}

bool OpenWebNetClass::pause(Worker& worker, microseconds time) {
    return wait_readable(worker, -1, time) == Wait::Timeout;
}

// A pause while the thread's side is closed, ended as well when the side
// opens. (An opening that came while the thread did not rest only cuts its
// next rest short.)
void OpenWebNetClass::rest_while_closed(Worker& worker, microseconds time) {
    if (wait_readable(worker, worker.opened.get(), time) != Wait::Ready) return;
    uint64_t openings;
    [[maybe_unused]] const ssize_t taken = ::read(worker.opened.get(), &openings, sizeof openings);
}

// Waits up to `wait` for a message on the channel and reads it in its two
// halves, as the gateway class's readers do, `between` apart: on the answer
// paths a rest that gives the rest of a gateway's answer (status frames
// before an ACK, a repeated ACK) time to be announced before the next
// frame's look for stale answers. A wake-up (`rest` false) needs no such
// rest: a message is written in one piece, so its second half is there
// with the first, and the reader waits on the descriptor for it, for at
// most `between` (sleeping 50 ms on each wake-up of the write thread was
// the most of a command's time on an idle link). A half that does not come
// whole logs `first_fail` or `second_fail`.
OpenWebNetClass::Message OpenWebNetClass::take_message(Worker& worker, devlink::NotifyPipe& channel,
                                                       microseconds wait, microseconds between,
                                                       const char* first_fail, const char* second_fail, bool rest) {
    Message message;
    const devlink::NotifyPipe::Held held = channel.hold();
    const int fd = held.fd;
    if (fd < 0) {
        // Switched off after the caller looked (the write thread checks its
        // wake-ups before it waits on them): not a failure of the wait, which
        // would end the thread for good, but a cause to look again.
        message.wait = Wait::Kicked;
        return message;
    }
    message.wait = wait_readable(worker, fd, wait);
    if (message.wait != Wait::Ready) return message;
    unsigned char bytes[2];
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n != 2) {
        syslog(LOG_ERR, first_fail, static_cast<int>(n), errno, strerror(errno));
        return message;
    }
    message.kind = devlink::NotifyPipe::half(bytes);
    if (rest) {
        std::this_thread::sleep_for(between);
    } else {
        pollfd second{fd, POLLIN, 0};
        const int bound_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(between).count());
        while (poll(&second, 1, bound_ms) < 0 && errno == EINTR) {
        }
    }
    n = ::read(fd, bytes, sizeof bytes);
    if (n != 2) {
        syslog(LOG_ERR, second_fail, static_cast<int>(n), errno, strerror(errno));
        return message;
    }
    message.value = devlink::NotifyPipe::half(bytes);
    message.whole = true;
    return message;
}

// ---- the thread skeleton

void OpenWebNetClass::run(Worker& worker) {
    syslog(LOG_DEBUG, "Call To *OpenWebNetClass::%sThread()", worker.name);
    if (stopped()) return;
    const bool passed = worker.thread.pass_gate();
    if (&worker == &KeepConnectWorker)
        syslog(LOG_DEBUG, "Call To OpenWebNet Class::LocalKeepConnectThread()");
    else
        syslog(LOG_DEBUG, "Call To OpenWebNetClass::Local%sThread()", worker.name);
    const auto exit_path = [&] {
        std::this_thread::sleep_for(1ms);
        syslog(LOG_DEBUG, "Exiting from Local%sThread()", worker.name);
    };
    if (!passed) return exit_path();
    for (;;) {
        if (worker.thread.exit_requested()) return exit_path();
        if (stopped()) return;
        syslog(LOG_DEBUG, "Looping OpenWebNetClass::Local%sThread()", worker.name);
        if (!worker.thread.pass_gate()) return exit_path();
        if ((this->*worker.pass)(worker) == Pass::Exit) return exit_path();
    }
}

// ---- keep-alive

OpenWebNetClass::Pass OpenWebNetClass::keep_alive_pass(Worker& worker) {
    if (status_of(Write) != kOpen) {
        pause(worker, 5s);
        LastActivity = time(nullptr);
        return Pass::Next;
    }
    const time_t now = time(nullptr);
    const time_t last = LastActivity;
    if (last + 5 >= now) {
        pause(worker, std::chrono::seconds(std::max<time_t>(last + kSilenceSeconds - now, 0)));
        return Pass::Next;
    }
    std::string message;
    {
        const std::lock_guard lock(QueueLock);
        message = KeepAliveMsg;
    }
    if (message.empty()) {
        syslog(LOG_DEBUG, "Keep Alive Thread is running with a Empty \"%s\"", message.c_str());
        LastActivity = time(nullptr);
        return Pass::Next;
    }
    const uint32_t commands = WriteFIFO->GetCount();
    const uint32_t requests = PollingFIFO->GetCount();
    syslog(LOG_DEBUG, "OpenWebNetClass::LocalKeepAliveThread() - Elements in Write FIFO: %d", static_cast<int>(commands));
    syslog(LOG_DEBUG, "OpenWebNetClass::LocalKeepAliveThread() - Elements in Polling FIFO: %d",
           static_cast<int>(requests));
    if (commands > 0 || requests > 0) {
        syslog(LOG_DEBUG, "Keep Alive Message not needed");
        LastActivity = time(nullptr);
        pause(worker, 5s);
        return Pass::Next;
    }
    OWN_Send(message);
    return Pass::Next;
}

// ---- keep-connect

// An open right after one that failed would hammer a gateway that refuses
// or cannot complete a session (its status changes call for one at once):
// the next comes no sooner than the reconnect pace.
bool OpenWebNetClass::open_when_due() {
    if (std::chrono::steady_clock::now() < NextOpenAt) return false;
    if (Open() == 1) return true;
    NextOpenAt = std::chrono::steady_clock::now() + kReconnectPace;
    return false;
}

OpenWebNetClass::Pass OpenWebNetClass::keep_connect_pass(Worker& worker) {
    // The link as the shared pass sees it: both sides' status together, and
    // opens no sooner than the reconnect pace after one that failed.
    struct Steps {
        OpenWebNetClass& link;
        Worker& worker;
        devlink::NotifyPipe::Held pipe() { return link.ConnectionNotify.hold(); }
        devlink::PipeWait wait(int fd, std::chrono::milliseconds time) {
            switch (link.wait_readable(worker, fd, time)) {
                case Wait::Ready: return devlink::PipeWait::Readable;
                case Wait::Timeout: return devlink::PipeWait::TimedOut;
                case Wait::Kicked: return devlink::PipeWait::Ending;
                case Wait::Failed: break;
            }
            return devlink::PipeWait::Failed;
        }
        void rest(std::chrono::milliseconds time) { link.pause(worker, time); }
        devlink::LinkState state() {
            switch (link.GetStatus()) {
                case kOpen: return devlink::LinkState::Up;
                case kClosed: return devlink::LinkState::Closed;
                case kBroken: return devlink::LinkState::Failed;
                default: return devlink::LinkState::Between;
            }
        }
        void connect() { link.open_when_due(); }
        void close() { link.Close(); }
    } steps{*this, worker};
    return devlink::keep_connect_pass(steps, kKeepConnectRule) == devlink::PassEnd::Exit ? Pass::Exit : Pass::Next;
}

// ---- reading threads

// Appends what one read brought and hands on every frame cut from it.
void OpenWebNetClass::take_frames(Side& side, own_frames::FrameCutter& cutter, const char* thread,
                                  bool from_commands) {
    char received[kReadBytes];
    int code = 0;
    ssize_t n = -1;
    {
        const std::shared_lock use(side.FDLock);
        if (status_of(side) != kOpen) return;
        n = low_read(side.FD, sizeof received, received, kReadWaitMs, code);
        if (n <= 0) {
            const int failure = errno;
            if (code == 303) {
                syslog(LOG_DEBUG, from_commands ? "%s: LowRead Select Timeout" : "%s: Select Timeout", thread);
                return;
            }
            if (code == -303)
                syslog(LOG_ERR, from_commands ? "%s: LowRead Select Error" : "%s: Select Error", thread);
            else
                syslog(LOG_ERR, "%s: recv Error:%d", thread, failure);
            // Marked under the descriptor's lock: a close that is already
            // waiting for it announces 0 after this 1, not before.
            set_status(side, kBroken);
            return;
        }
    }
    syslog(LOG_DEBUG, "%s: Reading[%d]:\"%.*s\"", thread, static_cast<int>(n), static_cast<int>(n), received);
    const own_frames::FrameCutter::Cut cut = cutter.feed(std::string_view(received, static_cast<size_t>(n)));
    if (cut.dropped > 0)
        syslog(LOG_WARNING, "%s: %u bytes without a frame of at most %u bytes dropped", thread,
               static_cast<unsigned>(cut.dropped), static_cast<unsigned>(own_frames::kFrameCapacity));
    // Whatever the command session says next is the answer the write thread
    // waits for. Every answer of one read is announced in one write, before
    // any is handed on: the write thread, woken by the first, finds the rest
    // waiting when it looks for stale answers before its next frame, however
    // the threads take turns. One at a time, a repeat in the same read could
    // be announced after that look and pass for the next frame's answer.
    if (from_commands && WriteNotify.enabled() && !cut.frames.empty())
        send(WriteNotify, 0, 0, std::min(cut.frames.size(), devlink::NotifyPipe::kMaxRecords));
    for (const std::string& frame : cut.frames) {
        const auto length = static_cast<uint32_t>(frame.size());
        if (!from_commands) {
            syslog(LOG_INFO, "%s: OWNExtracted[%d]:\"%s\"", thread, static_cast<int>(length), frame.c_str());
            SendNotify(ReadFIFO->Push(length, frame.data(), false) ? 1 : 5, 1);
            continue;
        }
        syslog(LOG_INFO, "%s: OWNExtracted[%d]:\"%s\"", thread, static_cast<int>(length), frame.c_str());
        std::unique_lock queues(QueueLock);
        if (!RedirectWriteToRead) {
            const bool pushed = AnswerFIFO->Push(length, frame.data(), false);
            const int count = static_cast<int>(AnswerFIFO->GetCount());
            queues.unlock();
            if (pushed)
                SendNotify(8, count);
            else
                SendNotify(7, 1);
            continue;
        }
        queues.unlock();
        // Acknowledgements are the write thread's alone.
        if (frame.compare(0, 6, "*#*1##") == 0 || frame.compare(0, 6, "*#*0##") == 0) continue;
        if (ReadFIFO->Push(length, frame.data(), false))
            SendNotify(1, static_cast<int>(ReadFIFO->GetCount()));
        else
            SendNotify(5, 1);
    }
}

OpenWebNetClass::Pass OpenWebNetClass::read_pass(Worker& worker) {
    if (status_of(Read) != kOpen) {
        syslog(LOG_DEBUG, "Socket READ Still Closed!!");
        rest_while_closed(worker, 1s);
        return Pass::Next;
    }
    take_frames(Read, ReadCutter, "LocalReadThread", false);
    return Pass::Next;
}

// The command session's reader waits on its descriptor while the session
// is open: an answer is handed on as it comes, and the write thread's next
// frame follows at once. Resting between reads instead (500 ms a pass) made
// every frame wait out the rest of the one before. While the session is
// closed it looks again after the same rest, cut short when the session
// opens.
OpenWebNetClass::Pass OpenWebNetClass::write_listener_pass(Worker& worker) {
    if (status_of(Write) != kOpen) {
        rest_while_closed(worker, 500ms);
        return Pass::Next;
    }
    take_frames(Write, ListenerCutter, "LocalWriteListenerThread", true);
    return Pass::Next;
}

// ---- write

OpenWebNetClass::Pass OpenWebNetClass::write_pass(Worker& worker) {
    if (!InternalNotify.enabled()) {
        // Without wake-ups the thread looks at the queues four times a second.
        if ((WriteFIFO->GetCount() == 0 && PollingFIFO->GetCount() == 0) || status_of(Write) != kOpen) {
            pause(worker, 250ms);
            return Pass::Next;
        }
        return send_loop(worker, true);
    }
    if (status_of(Write) != kOpen) {
        syslog(LOG_DEBUG, "Socket Write, Still Closed!");
        rest_while_closed(worker, 1s);
        return Pass::Next;
    }
    const Message message = take_message(worker, InternalNotify, 1s, 50ms, "READ 1 [%d]: ERROR %d: %s",
                                         "READ 2 [%d]: ERROR %d: %s", false);
    switch (message.wait) {
        case Wait::Timeout:
            syslog(LOG_DEBUG, "OpenWebNetClass::LocalWriteThread() - select() TIMEOUT");
            // Frames left behind (a session that went down under them) get a
            // wake-up of their own.
            if (WriteFIFO->GetCount() > 0) SendInternalNotify(2, 0);
            if (PollingFIFO->GetCount() > 0) SendInternalNotify(9, 0);
            return Pass::Next;
        case Wait::Failed:
            syslog(LOG_ERR, "OpenWebNetClass::LocalWriteThread() - select() FAILS");
            return Pass::Exit;
        case Wait::Kicked: return Pass::Next;
        case Wait::Ready: break;
    }
    syslog(LOG_DEBUG, "OpenWebNetClass::LocalWriteThread() - select() Succed");
    if (!message.whole) return Pass::Exit;
    syslog(LOG_DEBUG, "OpenWebNetClass::LocalWriteThread() [%d]=%d", message.kind, message.value);
    return send_loop(worker, false);
}

// Sends the queued frames one at a time, commands first, each after the
// answer to the one before. `polling`: the thread runs without wake-ups.
OpenWebNetClass::Pass OpenWebNetClass::send_loop(Worker& worker, bool polling) {
    const auto end_pass = [&] {
        if (polling) pause(worker, 250ms);
        return Pass::Next;
    };
    const char* third_fail = polling ? "READ 3 [%d]: ERROR %d: %s" : "READ 5 [%d]: ERROR %d: %s";
    const char* fourth_fail = polling ? "READ 4 [%d]: ERROR %d: %s" : "READ 6 [%d]: ERROR %d: %s";
    while ((PollingFIFO->GetCount() > 0 || WriteFIFO->GetCount() > 0) && status_of(Write) == kOpen) {
        const bool answers = WriteNotify.enabled();
        if (answers) {
            // An answer that came after its wait ended (or a frame the
            // gateway sent on its own) must not pass for the next frame's.
            // A look at what is there, with no wait: even a 1 us timed wait
            // puts the thread to sleep on a timer, which cost a command on
            // an idle link some 100 us on a virtual machine.
            const Message stale =
                take_message(worker, WriteNotify, 0us, 501us, "READ 5 [%d]: ERROR %d: %s", "READ 6 [%d]: ERROR %d: %s");
            if (stale.wait == Wait::Failed) {
                syslog(LOG_ERR, "WriteNotifyReadEndPoint Socket FAIL");
                return end_pass();
            }
            if (stale.wait == Wait::Kicked) return end_pass();
            if (stale.wait == Wait::Ready) {
                syslog(LOG_DEBUG, "Founded ACK/NACK message: Emptying it");
                if (!stale.whole) return end_pass();
                syslog(LOG_DEBUG, " Retrying...");
                continue;
            }
            syslog(LOG_DEBUG, "Not Founded ACK/NACK message: Good!");
        } else {
            syslog(LOG_DEBUG, "No WriteNotifyEndpont Set, going without checking response");
        }

        LIB_FIFO::ClassFiFo& from = WriteFIFO->GetCount() > 0 ? *WriteFIFO : *PollingFIFO;
        char frame[1024] = {};
        uint32_t length = 0;
        if (from.Peek(length, frame, false) != 1) continue;
        ssize_t written = -1;
        {
            const std::shared_lock use(Write.FDLock);
            if (status_of(Write) != kOpen) break;
            written = LowWrite(Write.FD, length, frame);
            LastActivity = time(nullptr);
            // The frame stays queued for the next session, in either mode.
            if (written <= 0) {
                set_status(Write, kBroken);
                continue;
            }
        }
        syslog(LOG_INFO, "OpenWebNetClass::LocalWriteThread() - message \"%.*s\" sent!", static_cast<int>(length),
               frame);
        if (answers) {
            const Message answer = take_message(worker, WriteNotify, kAnswerWait, 5ms, third_fail, fourth_fail);
            if (answer.wait == Wait::Timeout) {
                syslog(LOG_INFO, "OpenWebNetClass::LocalWriteThread() - No Answer from Gateway!");
                SetStatusWrite(kBroken);
                return end_pass();
            }
            // Failed, or kicked: stopped, destroyed, or the session went
            // down; the frame stays queued.
            if (answer.wait != Wait::Ready || !answer.whole) return end_pass();
        }
        // Answered (a refusal too: the gateway will not take the frame
        // again), so it leaves its queue.
        uint32_t popped = 0;
        from.Pop(popped, frame, false);
    }
    return end_pass();
}
