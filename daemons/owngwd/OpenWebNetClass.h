// owngwd's link to one OpenWebNet gateway: over a serial line (TTY), over
// TCP (IP), or over TCP through an F459 gateway that wraps another gateway
// by its number (WRAPPED). Over TCP the link holds two sessions on two
// sockets, the command session ("write" side, "*99*0##") and the event
// session ("read" side, "*99*1##"); a serial line serves both sides with one
// descriptor. A gateway that answers a start frame with a nonce gets the
// password code of calcPass.
//
// Each side has a status (0 closed, 4 connected but not through the
// handshake, 255 open, 1 broken) and every change of it is announced on the
// ConnectionNotify and Notify channels: pipes of 4-byte messages (kind,
// value) that the gateway class and the reconnecting thread watch.
//
// Five worker threads move the frames (own_link_threads.cpp): the read
// thread cuts frames from the event session into ReadFIFO; the
// write-listener thread takes the command session's frames (the answers to
// commands); the write thread sends queued commands (WriteFIFO) before
// status requests (PollingFIFO), one at a time, each after the answer to the
// one before; the keep-alive thread queues a frame on a silent command
// session; the keep-connect thread closes a broken link and opens it again.
// Each thread exists from construction to its Destroy call and waits behind
// its start gate while stopped. They meet the caller only through the
// queues and the notification channels, and read and write only through
// LowRead/LowWrite.
//
// Nothing throws: operations answer 1/0 (or true/false, or -1) and keep the
// last failure as a code and a text (GetError, GetErrorString). Log lines go
// to syslog() directly: the link's callers run on several threads, and
// syslog() is safe there. The password never reaches a log line.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClassFiFo.h"
#include "device_link.h"
#include "own_frame_codec.h"
#include "unique_fd.h"

class OpenWebNetClass {
public:
    // Arguments of SetCommunicationType.
    static constexpr int kNone = 0;
    static constexpr int kIP = 1;
    static constexpr int kTTY = 2;
    static constexpr int kWrapped = 3;

    // Side statuses.
    static constexpr int kClosed = 0;
    static constexpr int kBroken = 1;
    static constexpr int kConnected = 4;
    static constexpr int kOpen = 255;

    OpenWebNetClass();
    // `stopFlag` is the daemon's stop flag: while it holds 1, nothing opens,
    // sends, reads or announces.
    explicit OpenWebNetClass(volatile sig_atomic_t* stopFlag);
    OpenWebNetClass(const OpenWebNetClass&) = delete;
    OpenWebNetClass& operator=(const OpenWebNetClass&) = delete;
    ~OpenWebNetClass();

    // Configuration: 1, or 0 when refused. Type, serial settings, address,
    // port and number change only while GetStatus() is 0.
    int SetCommunicationType(int type);
    int SetTTYPort(const std::string& port);
    int SetTTYSpeed(int64_t baud);
    int SetIPAddress(const std::string& address);
    int SetIPPort(int32_t port);
    int SetyoUUsID(uint32_t id);
    int SetOWNPassword(const std::string& password);
    int SetKeepAliveMsg(const std::string& message);

    int Open();
    bool OpenWrite();
    bool OpenRead();
    int CloseWrite();
    int CloseRead();
    int Close();
    int EnableWrite(bool on);

    // Both sides in one value: 0 closed, 255 open, 1 broken, 143 one side
    // open, 4 otherwise; with the write side unused, the read side's status.
    int GetStatus();
    // Every value GetStatus() took since the last call, oldest first (each
    // change once; at most the newest kStatusChangesKept). A reader that
    // comes late to a notification still sees a drop that is over by then.
    std::vector<int> TakeStatusChanges();
    static constexpr size_t kStatusChangesKept = 64;
    int GetStatusRead();
    int GetStatusWrite();
    void SetStatusRead(int status);
    void SetStatusWrite(int status);

    // One write of `length` bytes (the whole of them); -1 when the stop flag
    // is set or the write failed.
    ssize_t LowWrite(int fd, size_t length, const void* data);
    // At most `size` bytes, waiting up to `timeoutMs` (0: no wait). -1 with
    // error 303 on a time-out and -303 when the wait failed; 0 after a wait
    // is a gateway that closed the session.
    ssize_t LowRead(int fd, size_t size, void* buffer, uint32_t timeoutMs);

    // Line settings of the serial descriptor (8N1, raw, VTIME 5, VMIN 0).
    void Configure(int fd);
    // Modem lines of the serial descriptor: RTS low, DTR high.
    void start_tx(int fd);

    // Redirection of the command session's frames into the read queue (the
    // only mode over a serial line): 1 when switched, 0 when already so or
    // refused.
    int EnableRedirectWriteBufferToRead(bool on);

    // Notification channels: Activate gives the read end (0 when stopped,
    // -1 when no pipe can be made), Send writes one message (1 when written
    // or the channel is off, 0 when stopped or the message did not fit).
    int ActivateNotify();
    void DisableNotify();
    int SendNotify(int kind, int value);
    int ActivateInternalNotify();
    void DisableInternalNotify();
    int SendInternalNotify(int kind, int value);
    int ActivateWriteNotify();
    void DisableWriteNotify();
    int SendWriteNotify(int kind, int value);
    int ActivateConnectionNotify();
    void DisableConnectionNotify();
    int SendConnectionNotify(int kind, int value);

    // Queues every frame of `text` (commands into WriteFIFO, status requests
    // into PollingFIFO) and wakes the write thread; always 1. A frame the
    // queue cannot take is dropped.
    int OWN_Send(const std::string& text);
    int OWN_Send_Polling(const std::string& text);
    // The next received frame as a text the link owns until the next call,
    // or null when none waits (OWN_GetWrite: the command session's frames
    // while they are not redirected).
    const char* OWN_GetRead();
    const char* OWN_GetWrite();

    // Worker threads. Create: 1 (0 once the daemon stops). Start opens the
    // gate (0 without a thread or when refused), Stop closes it (0 without a
    // thread), Destroy ends the thread and joins it. The write thread's
    // operations carry the write-listener thread's along.
    int CreateKeepAliveThread();
    int StartKeepAliveThread();
    int StopKeepAliveThread();
    int DestroyKeepAliveThread();
    int CreateKeepConnectThread();
    int StartKeepConnectThread();
    int StopKeepConnectThread();
    int DestroyKeepConnectThread();
    int CreateReadThread();
    int StartReadThread();
    int StopReadThread();
    int DestroyReadThread();
    int CreateWriteListenerThread();
    int StartWriteListenerThread();
    int StopWriteListenerThread();
    int DestroyWriteListenerThread();
    int CreateWriteThread();
    int StartWriteThread();
    int StopWriteThread();
    int DestroyWriteThread();

    int GetError();
    std::string GetErrorString();
    void SetError(int code);
    void SetErrorString(const std::string& text);
    static const char* Version() { return "1.4.2"; }

private:
    struct SideTexts;
    static const SideTexts kWriteTexts;
    static const SideTexts kReadTexts;
    struct Side {
        Side(const SideTexts& sideTexts, int notifyKind) : texts(sideTexts), kind(notifyKind) {}
        const SideTexts& texts;
        int kind;       // of its status notification: 3 read, 4 write
        int FD = -1;    // WriteFD / ReadFD
        UniqueFd Socket;  // owns FD over TCP
        int Status = kClosed;
        std::mutex StatusLock;
        // Held shared by a worker thread while it reads or writes FD, and
        // exclusively while the side is closed: a descriptor is never
        // closed (and its number handed to a new session) under a read.
        std::shared_mutex FDLock;
    };
    volatile sig_atomic_t* StopFlag = nullptr;
    int CommunicationType = kNone;
    bool WriteEnabled = false;
    int WrappedID = 0;
    int IPPort = 0;
    std::string IPAddress;
    speed_t TTYSpeed = 0;
    std::string TTYPort;
    std::string OWNPassword;
    std::string KeepAliveMsg;
    std::atomic<time_t> LastActivity{0};
    int Error = 0;
    std::string ErrorString;
    std::mutex ErrorLock;
    std::mutex ErrorStringLock;
    Side Write;
    Side Read;
    // Under both sides' StatusLock, taken read side first.
    int Combined = kClosed;
    std::vector<int> CombinedChanges;
    int combined_status() const;
    UniqueFd TTYDescriptor;  // the one descriptor of both sides over a serial line
    bool RedirectWriteToRead = false;  // with AnswerFIFO, under QueueLock
    std::mutex QueueLock;
    std::unique_ptr<LIB_FIFO::ClassFiFo> ReadFIFO;
    std::unique_ptr<LIB_FIFO::ClassFiFo> WriteFIFO;
    std::unique_ptr<LIB_FIFO::ClassFiFo> PollingFIFO;
    std::unique_ptr<LIB_FIFO::ClassFiFo> AnswerFIFO;
    // A message that does not fit is dropped rather than waited for: the
    // status setters and the worker threads must never hang on a reader
    // that stopped draining.
    devlink::NotifyPipe Notify{"Notify", devlink::NotifyPipe::WhenFull::Fail};
    devlink::NotifyPipe InternalNotify{"InternalNotify", devlink::NotifyPipe::WhenFull::Fail};
    devlink::NotifyPipe WriteNotify{"WriteNotify", devlink::NotifyPipe::WhenFull::Fail};
    devlink::NotifyPipe ConnectionNotify{"ConnectionNotify", devlink::NotifyPipe::WhenFull::Fail};
    std::string ReadBuffer;   // what OWN_GetRead returned last
    std::string WriteBuffer;  // what OWN_GetWrite returned last

    enum class Pass { Next, Exit };
    struct Worker {
        Worker(const char* workerName, Pass (OpenWebNetClass::*workerPass)(Worker&));
        const char* name;  // "KeepAlive", "KeepConnect", "Read", "WriteListener", "Write"
        Pass (OpenWebNetClass::*pass)(Worker&);
        // Its gate open: started; its kick ends the thread's current wait or pause.
        devlink::GatedThread thread;
        // An eventfd: the thread's side opened; ends a rest taken while it
        // was closed, and no other wait.
        UniqueFd opened;
    };
    // Per thread, kept for its lifetime: the unextracted bytes of each
    // session and the earliest time of the next open after a failed one.
    own_frames::FrameCutter ReadCutter;
    own_frames::FrameCutter ListenerCutter;
    std::chrono::steady_clock::time_point NextOpenAt{};
    // Declared last: the threads use every member above.
    Worker KeepAliveWorker;
    Worker KeepConnectWorker;
    Worker ReadWorker;
    Worker WriteListenerWorker;
    Worker WriteWorker;

    bool stopped() const { return StopFlag != nullptr && *StopFlag == 1; }
    int refuse_while_open(const char* text);
    void fail(const std::string& text);
    int status_of(Side& side);
    void set_status(Side& side, int status);
    bool open_side(Side& side, Side& other);
    bool open_tty(Side& side, Side& other);
    bool handshake(Side& side);
    bool handshake_failed(Side& side, const char* text);
    int close_side(Side& side, Side& other, const char* fd_name);
    int activate(devlink::NotifyPipe& channel);
    int send(devlink::NotifyPipe& channel, int kind, int value, size_t count = 1);
    ssize_t low_read(int fd, size_t size, void* buffer, uint32_t timeoutMs, int& code);

    // Threads (own_link_threads.cpp).
    enum class Wait { Ready, Timeout, Failed, Kicked };
    struct Message {
        Wait wait = Wait::Failed;
        bool whole = false;  // both halves read
        int kind = 0;
        int value = 0;
    };
    int queue(LIB_FIFO::ClassFiFo& fifo, const std::string& text);
    int create(Worker& worker);
    int start(Worker& worker);
    int stop(Worker& worker);
    int destroy(Worker& worker);
    bool is_started(Worker& worker);
    void run(Worker& worker);
    bool pause(Worker& worker, std::chrono::microseconds time);
    void rest_while_closed(Worker& worker, std::chrono::microseconds time);
    Wait wait_readable(Worker& worker, int fd, std::chrono::microseconds time);
    Message take_message(Worker& worker, devlink::NotifyPipe& channel, std::chrono::microseconds wait,
                         std::chrono::microseconds between, const char* first_fail, const char* second_fail,
                         bool rest = true);
    bool open_when_due();
    Pass keep_alive_pass(Worker& worker);
    Pass keep_connect_pass(Worker& worker);
    Pass read_pass(Worker& worker);
    Pass write_listener_pass(Worker& worker);
    Pass write_pass(Worker& worker);
    Pass send_loop(Worker& worker, bool polling);
    void take_frames(Side& side, own_frames::FrameCutter& cutter, const char* thread,
                     bool from_commands);
};

// The frame rule of the reading threads and OWN_Send over a byte buffer
// (own_frame_codec.h), with its log line.
bool ExtractOWNString(size_t& count, char* buffer, size_t& length, char* frame);

// The password code answering `nonce`, in decimal.
std::string calcPass(const std::string& password, const std::string& nonce);
// Baud rate to termios speed; every rate it does not know, 9600 included, is B9600.
speed_t ConvertSpeed(uint64_t rate);
// Reverses the text in place.
void reverse(std::string& text);
