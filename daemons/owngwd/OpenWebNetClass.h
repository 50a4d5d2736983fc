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
// Nothing throws: operations answer 1/0 (or true/false, or -1) and keep the
// last failure as a code and a text (GetError, GetErrorString). Log lines go
// to syslog() directly: the link's callers run on several threads, and
// syslog() is safe there. The password never reaches a log line.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ClassFiFo.h"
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
    };
    struct NotifyChannel {
        NotifyChannel(const char* channelName, const char* sendName) : name(channelName), send_name(sendName) {}
        const char* name;       // "Notify", "InternalNotify", ...
        const char* send_name;  // "SendNotify", ...
        std::mutex lock;        // a send never meets a half-closed pipe
        UniqueFd read_end;
        UniqueFd write_end;
        bool enabled = false;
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
    time_t LastActivity = 0;
    int Error = 0;
    std::string ErrorString;
    std::mutex ErrorLock;
    std::mutex ErrorStringLock;
    Side Write;
    Side Read;
    UniqueFd TTYDescriptor;  // the one descriptor of both sides over a serial line
    bool RedirectWriteToRead = false;
    std::unique_ptr<LIB_FIFO::ClassFiFo> ReadFIFO;
    std::unique_ptr<LIB_FIFO::ClassFiFo> WriteFIFO;
    std::unique_ptr<LIB_FIFO::ClassFiFo> PollingFIFO;
    std::unique_ptr<LIB_FIFO::ClassFiFo> AnswerFIFO;
    NotifyChannel Notify{"Notify", "SendNotify"};
    NotifyChannel InternalNotify{"InternalNotify", "SendInternalNotify"};
    NotifyChannel WriteNotify{"WriteNotify", "SendWriteNotify"};
    NotifyChannel ConnectionNotify{"ConnectionNotify", "SendConnectionNotify"};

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
    int activate(NotifyChannel& channel);
    void disable(NotifyChannel& channel);
    int send(NotifyChannel& channel, int kind, int value);
};

// The password code answering `nonce`, in decimal.
std::string calcPass(const std::string& password, const std::string& nonce);
// Baud rate to termios speed; every rate it does not know, 9600 included, is B9600.
speed_t ConvertSpeed(uint64_t rate);
// Reverses the text in place.
void reverse(std::string& text);
