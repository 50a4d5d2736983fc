#include "OpenWebNetClass.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>

#include "deadline_io.h"
#include "own_handshake_codec.h"
#include "serial.h"
#include "sockets.h"

// What the two sides say when their opening fails: the event side's texts
// grew apart from the command side's, and both sets are kept as they are.
struct OpenWebNetClass::SideTexts {
    own_handshake::Session session;
    const char* socket_failure;
    const char* greeting_short;
    const char* greeting_refused;
    const char* wrapped_send_failure;
    const char* wrapped_reply_none;   // nothing, or a failed read
    const char* wrapped_reply_short;  // 1 to 5 bytes
    const char* wrapped_refused;
};

const OpenWebNetClass::SideTexts OpenWebNetClass::kWriteTexts = {
    own_handshake::Session::Command,
    "Something goes wrong on allocating socketdescriptor",
    "Failed Reading on Write Socket",
    "Gateway Refuse Connection on Write, then closing it",
    "Failed Send on Write Socket",
    "Failed Reading on Write Socket",
    "Failed Reading on Socket",
    "Gateway Refuse Connection on Write, then closing it",
};

const OpenWebNetClass::SideTexts OpenWebNetClass::kReadTexts = {
    own_handshake::Session::Event,
    "Something goes wrong on allocating socket descriptor",
    "Failed Reading on Socket",
    "Gateway Refuse Connection, then closing it",
    "Failed Send on Socket",
    "Failed Reading on Read Socket",
    "Failed Reading on Read Socket",
    "Gateway Refuse Connection, then closing it",
};

namespace {

using own_handshake::Reply;
using namespace std::chrono_literals;

constexpr size_t kErrorTextMax = 1024;
// Every read of a gateway's reply takes at most this many bytes and waits
// at most this long.
constexpr size_t kReplyBytes = 256;
constexpr uint32_t kReplyWaitMs = 1000;
// The gateway wants a pause before each frame of the opening and before
// the reply is read.
constexpr auto kFramePause = 50ms;

constexpr uint32_t kFifoSlots = 256;
constexpr uint32_t kFifoSlotSize = 256;

std::unique_ptr<LIB_FIFO::ClassFiFo> new_fifo() {
    return std::make_unique<LIB_FIFO::ClassFiFo>(kFifoSlots, kFifoSlotSize, -1);
}

// The byte U+FFFD takes in the two "closed" texts, where an accented letter
// was lost long ago: the texts are kept byte for byte.
#define OWN_REPLACEMENT "\xEF\xBF\xBD"

}  // namespace

OpenWebNetClass::OpenWebNetClass() : OpenWebNetClass(nullptr) {}

OpenWebNetClass::OpenWebNetClass(volatile sig_atomic_t* stopFlag)
    : StopFlag(stopFlag),
      Write{kWriteTexts, 4},
      Read{kReadTexts, 3},
      ReadCutter(ExtractOWNString),
      ListenerCutter(ExtractOWNString),
      KeepAliveWorker("KeepAlive", &OpenWebNetClass::keep_alive_pass),
      KeepConnectWorker("KeepConnect", &OpenWebNetClass::keep_connect_pass),
      ReadWorker("Read", &OpenWebNetClass::read_pass),
      WriteListenerWorker("WriteListener", &OpenWebNetClass::write_listener_pass),
      WriteWorker("Write", &OpenWebNetClass::write_pass) {
    LastActivity = time(nullptr);
    ReadFIFO = new_fifo();
    WriteFIFO = new_fifo();
    PollingFIFO = new_fifo();
    AnswerFIFO = new_fifo();
    CreateKeepAliveThread();
    CreateKeepConnectThread();
    CreateReadThread();
    CreateWriteThread();
}

OpenWebNetClass::~OpenWebNetClass() {
    // The threads end first, each joined: a thread still waiting on a
    // channel or a queue while they went would use what is freed here.
    // Closing the channels before the threads ended would also let a
    // thread wait on a descriptor number already given to something else.
    StopKeepAliveThread();
    StopKeepConnectThread();
    StopReadThread();
    StopWriteThread();
    DestroyKeepAliveThread();
    DestroyKeepConnectThread();
    DestroyReadThread();
    DestroyWriteThread();
    DisableWriteNotify();
    DisableConnectionNotify();
    DisableInternalNotify();
    DisableNotify();
    Close();
}

// ---- errors

int OpenWebNetClass::GetError() {
    const std::lock_guard lock(ErrorLock);
    return Error;
}

std::string OpenWebNetClass::GetErrorString() {
    const std::lock_guard lock(ErrorStringLock);
    return ErrorString;
}

void OpenWebNetClass::SetError(int code) {
    const std::lock_guard lock(ErrorLock);
    if (code == Error) return;
    Error = code;
    SetErrorString(code == 0 ? "No ERROR On last Function Call.\n"
                             : "Unknowned Error Code <" + std::to_string(code) + ">.\n");
}

void OpenWebNetClass::SetErrorString(const std::string& text) {
    const std::lock_guard lock(ErrorStringLock);
    ErrorString = text.substr(0, kErrorTextMax);
}

void OpenWebNetClass::fail(const std::string& text) {
    SetError(-1);
    SetErrorString(text);
}

// ---- configuration

int OpenWebNetClass::refuse_while_open(const char* text) {
    if (GetStatus() == kClosed) return 0;
    fail(text);
    return 1;
}

int OpenWebNetClass::SetCommunicationType(int type) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::SetCommunicationType(%d)", type);
    if (refuse_while_open("Communication still opened, can't change Communication Type")) return 0;
    switch (type) {
        case kTTY:
            // One descriptor: the write-listener thread reads it, not the
            // read thread.
            if (is_started(ReadWorker)) {
                syslog(LOG_WARNING, "OpenWebNetClass: READ Thread is Running: Going to STOP IT!");
                StopReadThread();
            }
            IPAddress.clear();
            IPPort = 0;
            CommunicationType = kTTY;
            // One descriptor serves both sides: the command side's frames
            // are the only frames there are.
            EnableRedirectWriteBufferToRead(true);
            return 1;
        case kWrapped:
            TTYPort.clear();
            TTYSpeed = 0;
            WrappedID = -1;
            CommunicationType = kWrapped;
            return 1;
        case kIP:
            TTYPort.clear();
            TTYSpeed = 0;
            CommunicationType = kIP;
            return 1;
        default:
            return 0;
    }
}

int OpenWebNetClass::SetTTYPort(const std::string& port) {
    if (refuse_while_open("Communication still opened, can't change TTYPort")) return 0;
    TTYPort = port;
    return 1;
}

int OpenWebNetClass::SetTTYSpeed(int64_t baud) {
    if (refuse_while_open("Communication still opened, can't change TTY Speed")) return 0;
    TTYSpeed = ConvertSpeed(static_cast<uint64_t>(baud));
    // The link's rule keeps the line at 9600 for a rate it does not take;
    // the one who set it is told so, not left to find a silent line.
    if (TTYSpeed == B9600 && baud != 9600)
        syslog(LOG_WARNING, "OpenWebNetClass::SetTTYSpeed: %" PRId64 " is no rate of the link, 9600 used", baud);
    return 1;
}

int OpenWebNetClass::SetIPAddress(const std::string& address) {
    if (refuse_while_open("Communication still opened, can't change IPAddress")) return 0;
    IPAddress = address;
    return 1;
}

int OpenWebNetClass::SetIPPort(int32_t port) {
    if (refuse_while_open("Communication still opened, can't change IP Port")) return 0;
    if (port < 1 || port > 65535) return 0;
    IPPort = port;
    return 1;
}

int OpenWebNetClass::SetyoUUsID(uint32_t id) {
    // The wrapped gateway's number shares the port's refusal text.
    if (refuse_while_open("Communication still opened, can't change IP Port")) return 0;
    if (id > 65535) return 0;
    WrappedID = static_cast<int>(id);
    return 1;
}

int OpenWebNetClass::SetOWNPassword(const std::string& password) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::SetOWNPassword()");
    OWNPassword = password;
    return 1;
}

int OpenWebNetClass::SetKeepAliveMsg(const std::string& message) {
    // The keep-alive thread reads it under the same lock.
    const std::lock_guard lock(QueueLock);
    KeepAliveMsg = message;
    return 1;
}

// ---- statuses

int OpenWebNetClass::status_of(Side& side) {
    const std::lock_guard lock(side.StatusLock);
    return side.Status;
}

int OpenWebNetClass::GetStatusRead() { return status_of(Read); }
int OpenWebNetClass::GetStatusWrite() { return status_of(Write); }

int OpenWebNetClass::combined_status() const {
    const int r = Read.Status;
    const int w = Write.Status;
    if (!WriteEnabled) return r;
    if (r == kBroken || w == kBroken) return kBroken;
    if (r == kClosed && w == kClosed) return kClosed;
    if (r == kOpen && w == kOpen) return kOpen;
    if (r == kOpen || w == kOpen) return 143;
    return kConnected;
}

int OpenWebNetClass::GetStatus() {
    int result;
    {
        const std::lock_guard read_lock(Read.StatusLock);
        const std::lock_guard write_lock(Write.StatusLock);
        result = combined_status();
    }
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::GetStatus()==%d", result);
    return result;
}

std::vector<int> OpenWebNetClass::TakeStatusChanges() {
    const std::lock_guard read_lock(Read.StatusLock);
    const std::lock_guard write_lock(Write.StatusLock);
    return std::exchange(CombinedChanges, {});
}

void OpenWebNetClass::set_status(Side& side, int status) {
    {
        // Both locks, in GetStatus()'s order: the change and the combined
        // value it gives are recorded as one step.
        const std::lock_guard read_lock(Read.StatusLock);
        const std::lock_guard write_lock(Write.StatusLock);
        if (status == side.Status) return;
        side.Status = status;
        if (const int combined = combined_status(); combined != Combined) {
            Combined = combined;
            if (CombinedChanges.size() == kStatusChangesKept) CombinedChanges.erase(CombinedChanges.begin());
            CombinedChanges.push_back(combined);
        }
    }
    // An answer will not come on a command session that is gone: the write
    // thread stops waiting for it, and the frame stays queued for the next
    // session (waiting on would cost 30 s and then break the new session).
    const uint64_t one = 1;
    if (&side == &Write && status != kOpen) {
        WriteWorker.thread.kick();
    }
    // A side that opens ends the rests its threads took while it was closed:
    // the first frame need not wait them out.
    if (status == kOpen) {
        const auto ends_rest = [&](Worker& worker) {
            [[maybe_unused]] const ssize_t n = ::write(worker.opened.get(), &one, sizeof one);
        };
        if (&side == &Write) {
            ends_rest(WriteWorker);
            ends_rest(WriteListenerWorker);
        } else {
            ends_rest(ReadWorker);
        }
    }
    // Announced after the lock is let go: a reader that stopped draining a
    // channel must not hold GetStatus() on the main thread.
    SendConnectionNotify(side.kind, status);
    SendNotify(side.kind, status);
}

void OpenWebNetClass::SetStatusRead(int status) { set_status(Read, status); }
void OpenWebNetClass::SetStatusWrite(int status) { set_status(Write, status); }

// ---- opening and closing

int OpenWebNetClass::Open() {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::Open()");
    if (GetStatus() != kClosed) {
        fail("Communication not FullClosed, can't open");
        return 0;
    }
    if (CommunicationType == kIP || CommunicationType == kWrapped) {
        if (!OpenRead()) {
            fail("Failure in Opening Read Socket");
            return 0;
        }
        if (WriteEnabled && !OpenWrite()) {
            CloseRead();
            fail("Failure in Opening Write Socket");
            return 0;
        }
        return 1;
    }
    return (WriteEnabled ? OpenWrite() : OpenRead()) ? 1 : 0;
}

bool OpenWebNetClass::OpenWrite() {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::OpenWrite()");
    return open_side(Write, Read);
}

bool OpenWebNetClass::OpenRead() {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::OpenRead()");
    return open_side(Read, Write);
}

bool OpenWebNetClass::open_side(Side& side, Side& other) {
    if (stopped()) return false;
    // Reported, but the opening goes on: the side is opened afresh.
    if (status_of(side) != kClosed) fail("Porta di Comunicazione non Chiusa");
    if (CommunicationType == kTTY) return open_tty(side, other);
    if (CommunicationType == kWrapped && WrappedID < 0) {
        fail("Wrong WRAPPED ID");
        return false;
    }
    if (CommunicationType != kIP && CommunicationType != kWrapped) {
        fail("Wrong Communication Type");
        return false;
    }
    if (IPAddress.empty()) {
        fail("Missing IP Address");
        return false;
    }
    if (IPPort <= 0) {
        fail("Wrong IP Port");
        return false;
    }
    in_addr parsed{};
    if (inet_aton(IPAddress.c_str(), &parsed) == 0) {
        fail("Wrong IP Address!");
        return false;
    }
    UniqueFd socket(make_internettcpclient_socket(IPAddress, IPPort));
    if (!socket) {
        const int failure = errno;
        syslog(LOG_DEBUG, "Call to ClassTCPSocket::_Open() - Connect Fail (%d): %s", failure, strerror(failure));
        fail("Connect Fail (" + std::to_string(failure) + "): " + strerror(failure));
        return false;
    }
    side.FD = socket.get();
    side.Socket = std::move(socket);
    set_status(side, kConnected);
    return handshake(side);
}

bool OpenWebNetClass::handshake_failed(Side& side, const char* text) {
    if (&side == &Write)
        CloseWrite();
    else
        CloseRead();
    fail(text);
    return false;
}

bool OpenWebNetClass::handshake(Side& side) {
    const SideTexts& texts = side.texts;
    char reply[kReplyBytes];
    const auto read_reply = [&]() -> std::string_view {
        const ssize_t n = LowRead(side.FD, sizeof reply, reply, kReplyWaitMs);
        return n > 0 ? std::string_view(reply, static_cast<size_t>(n)) : std::string_view();
    };
    const auto send_frame = [&](const std::string& frame) {
        return LowWrite(side.FD, frame.size(), frame.data()) == static_cast<ssize_t>(frame.size());
    };
    // A reply the link cannot place leaves the session connected (status 4)
    // for the reconnecting thread to close.
    const auto code_error = [&] {
        fail("Code Error");
        return false;
    };

    switch (own_handshake::read_reply(read_reply())) {
        case Reply::Accepted: break;
        case Reply::Short: return handshake_failed(side, texts.greeting_short);
        case Reply::Refused: return handshake_failed(side, texts.greeting_refused);
        default: return code_error();
    }
    std::this_thread::sleep_for(kFramePause);

    if (CommunicationType == kWrapped) {
        const std::string frame = own_handshake::wrapped_start_frame(texts.session, WrappedID);
        if (&side == &Read)
            syslog(LOG_DEBUG, "OpenWebNetClass::OpenRead(): STARTSTRING==\"%s\" size=%u", frame.c_str(),
                   static_cast<unsigned>(frame.size()));
        if (!send_frame(frame)) return handshake_failed(side, texts.wrapped_send_failure);
        std::this_thread::sleep_for(kFramePause);
        // No password through an F459: anything but a plain refusal opens.
        const std::string_view answer = read_reply();
        if (answer.empty()) return handshake_failed(side, texts.wrapped_reply_none);
        if (answer.size() < 6) return handshake_failed(side, texts.wrapped_reply_short);
        if (answer == own_handshake::kNack) return handshake_failed(side, texts.wrapped_refused);
        set_status(side, kOpen);
        return true;
    }

    if (!send_frame(own_handshake::start_frame(texts.session))) return handshake_failed(side, "Failed Send on Socket");
    std::this_thread::sleep_for(kFramePause);
    const std::string_view started = read_reply();
    switch (own_handshake::read_start_reply(started)) {
        case Reply::Accepted: set_status(side, kOpen); return true;
        case Reply::Short: return handshake_failed(side, "Failed Reading on Socket");
        case Reply::Refused: return handshake_failed(side, "Gateway Refuse Connection, then closing it");
        case Reply::Nonce: break;
        case Reply::Other: return code_error();
    }

    // The nonce loses its leading zeros before the code is computed.
    const std::string answer = "*#" + calcPass(OWNPassword, own_handshake::nonce_text(started)) + "##";
    std::this_thread::sleep_for(kFramePause);
    // A lost answer shows as a missing reply below.
    send_frame(answer);
    std::this_thread::sleep_for(kFramePause);
    switch (own_handshake::read_reply(read_reply())) {
        case Reply::Accepted: set_status(side, kOpen); return true;
        case Reply::Short: return handshake_failed(side, "Failed Reading on Socket");
        case Reply::Refused: return handshake_failed(side, "Wrong Password");
        default: return code_error();
    }
}

bool OpenWebNetClass::open_tty(Side& side, Side& other) {
    const int shared = status_of(other);
    if (shared != kClosed) {
        side.FD = other.FD;
        set_status(side, shared);
        return status_of(side) == kOpen;
    }
    if (TTYPort.empty()) {
        fail("Missing TTY Port");
        return false;
    }
    if (TTYSpeed == 0) {
        fail("Wrong TTY Speed");
        return false;
    }
    UniqueFd device(open_serial_port(TTYPort.c_str(), O_RDWR));
    if (!device) {
        fail("Can't Open TTY port");
        return false;
    }
    // Blocking reads and writes: the waits are LowRead's.
    fcntl(device.get(), F_SETFL, 0);
    Configure(device.get());
    start_tx(device.get());
    TTYDescriptor = std::move(device);
    side.FD = other.FD = TTYDescriptor.get();
    set_status(side, kOpen);
    set_status(other, kOpen);
    return true;
}

int OpenWebNetClass::close_side(Side& side, Side& other, const char* fd_name) {
    if (status_of(side) == kClosed) {
        fail("Porta di Comunicazione gi" OWN_REPLACEMENT " Chiusa");
        return 1;
    }
    const bool tty = CommunicationType == kTTY;
    if (tty && status_of(other) == kClosed) {
        // The descriptor went with the other side.
        set_status(side, kClosed);
        side.FD = -1;
        return 1;
    }
    if (side.FD < 0) {
        fail(std::string(fd_name) + " " OWN_REPLACEMENT " inferiore a 0!!");
        return 0;
    }
    const int fd = side.FD;
    // A thread reading the session wakes at once instead of at its time-out;
    // the close waits until it let go of the descriptor.
    if (!tty) shutdown(fd, SHUT_RDWR);
    std::unique_lock side_use(side.FDLock, std::defer_lock);
    std::unique_lock other_use(other.FDLock, std::defer_lock);
    if (tty)
        std::lock(side_use, other_use);
    else
        side_use.lock();
    UniqueFd& owner = tty ? TTYDescriptor : side.Socket;
    if (owner.get() == fd) owner.release();
    const int closed = ::close(fd);
    const int failure = errno;
    side.FD = -1;
    set_status(side, kClosed);
    if (tty) {
        set_status(other, kClosed);
        other.FD = -1;
    }
    if (closed == 0) return 1;
    fail("Errore durante l'esecuzione del comando \"close\" sul FD " + std::to_string(fd) + "(" +
         std::to_string(failure) + ":" + strerror(failure) + ")");
    return 0;
}

int OpenWebNetClass::CloseWrite() {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::CloseWrite()");
    return close_side(Write, Read, "FDWrite");
}

int OpenWebNetClass::CloseRead() {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::CloseRead()");
    return close_side(Read, Write, "FDRead");
}

int OpenWebNetClass::Close() {
    CloseRead();
    CloseWrite();
    return 1;
}

int OpenWebNetClass::EnableWrite(bool on) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::EnableWrite(%d)", on ? 1 : 0);
    if (WriteEnabled == on) return 1;
    switch (CommunicationType) {
        case kIP:
        case kWrapped:
            if (on) {
                // With the event session up the command session opens now;
                // otherwise the next Open() opens both.
                if (status_of(Read) == kOpen && !OpenWrite()) return 0;
                WriteEnabled = true;
            } else {
                CloseWrite();
                WriteEnabled = false;
            }
            return 1;
        case kTTY:
            // The one descriptor is read by the write-listener thread while
            // the write side is in use, by the read thread otherwise.
            if (on && is_started(ReadWorker)) {
                StopReadThread();
                StartWriteThread();
            } else if (!on && is_started(WriteWorker)) {
                StopWriteThread();
                StartReadThread();
            }
            WriteEnabled = on;
            return 1;
        default:
            fail("Code Error");
            return 0;
    }
}

// ---- transfer

ssize_t OpenWebNetClass::LowWrite(int fd, size_t length, const void* data) {
    if (stopped()) return -1;
    const std::string_view bytes(static_cast<const char*>(data), length);
    // Whole frames or nothing: a short write is continued, and a vanished
    // gateway answers EPIPE instead of a SIGPIPE.
    const bool written = CommunicationType == kTTY ? write_whole(fd, bytes) : send_whole(fd, bytes);
    return written ? static_cast<ssize_t>(length) : -1;
}

ssize_t OpenWebNetClass::LowRead(int fd, size_t size, void* buffer, uint32_t timeoutMs) {
    int code;
    return low_read(fd, size, buffer, timeoutMs, code);
}

// LowRead that also hands back the code it left: the worker threads read
// at once, and one's time-out must not be taken for another's closed
// session through the shared GetError().
ssize_t OpenWebNetClass::low_read(int fd, size_t size, void* buffer, uint32_t timeoutMs, int& code) {
    code = -1;
    if (stopped()) return -1;
    const bool tty = CommunicationType == kTTY;
    ssize_t n;
    if (timeoutMs == 0) {
        do n = tty ? ::read(fd, buffer, size) : ::recv(fd, buffer, size, 0);
        while (n < 0 && errno == EINTR);
        if (n == 0) {
            code = -302;
            SetError(-302);
            SetErrorString("recv Error");
            return -1;
        }
    } else {
        const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        n = tty ? read_before(fd, buffer, size, deadline) : recv_before(fd, buffer, size, deadline);
        if (n < 0 && errno == ETIMEDOUT) {
            code = 303;
            SetError(303);
            SetErrorString("Select TIMEOUT");
            return -1;
        }
        // The wait refuses only a descriptor it cannot watch.
        if (n < 0 && errno == EBADF) {
            const int failure = errno;
            code = -303;
            SetError(-303);
            SetErrorString("ERROR (303): select() Fail. (errno() return:" + std::to_string(failure));
            return -1;
        }
    }
    // A 0 after a wait is a gateway that closed the session; it is the
    // caller's to tell.
    code = 0;
    SetError(0);
    return n;
}

// ---- serial line

void OpenWebNetClass::Configure(int fd) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::Configure()");
    termios line{};
    if (tcgetattr(fd, &line) != 0) {
        syslog(LOG_ERR, "Error %d in ClassSerialPort::Configure, from tcgetattr: %s", errno, strerror(errno));
        line = termios{};
    }
    // 8N1, no flow control, raw; a read gives up after half a second; HUPCL
    // as the device has it.
    line = serial_line_termios(
        line, {.speed = TTYSpeed, .read_timing = SerialReadTiming{0, 5}, .hang_up_on_close = std::nullopt});
    tcflush(fd, TCIFLUSH);
    // The open goes on as before, but a line the device did not take is told.
    if (tcsetattr(fd, TCSANOW, &line) != 0)
        syslog(LOG_ERR, "Error %d in ClassSerialPort::Configure, from tcsetattr: %s", errno, strerror(errno));
}

void OpenWebNetClass::start_tx(int fd) {
    syslog(LOG_DEBUG, "Call To OpenWebNetClass::start_tx()");
    // A line without modem control (a pseudo-terminal, some adapters)
    // refuses these calls; the open that called us goes on regardless.
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) {
        syslog(LOG_ERR, "Error %d in OpenWebNetClass::start_tx() while calling ioctl(...GET...): %s", errno,
               strerror(errno));
        Close();
        return;
    }
    lines &= ~TIOCM_RTS;
    lines |= TIOCM_DTR;
    if (ioctl(fd, TIOCMSET, &lines) != 0) {
        syslog(LOG_ERR, "Error %d in OpenWebNetClass::start_tx() while calling ioctl(...SET...): %s", errno,
               strerror(errno));
        Close();
        return;
    }
    if (ioctl(fd, TIOCMGET, &lines) != 0) {
        syslog(LOG_ERR, "Error %d in OpenWebNetClass::start_tx() while calling ioctl(...GET...): %s", errno,
               strerror(errno));
        Close();
    }
}

// ---- queues

int OpenWebNetClass::EnableRedirectWriteBufferToRead(bool on) {
    // The write-listener thread pushes into AnswerFIFO under the same lock.
    const std::lock_guard lock(QueueLock);
    if (on) {
        if (RedirectWriteToRead) return 0;
        RedirectWriteToRead = true;
        AnswerFIFO.reset();
        return 1;
    }
    if (CommunicationType != kIP) {
        syslog(LOG_WARNING, "Can't Redirect while communication type isn't IP: Redirection forced ON");
        return 0;
    }
    if (!RedirectWriteToRead) return 0;
    AnswerFIFO = new_fifo();
    RedirectWriteToRead = false;
    return 1;
}

// ---- notification channels

int OpenWebNetClass::activate(devlink::NotifyPipe& channel) {
    if (stopped()) return 0;
    return channel.enable();
}

int OpenWebNetClass::send(devlink::NotifyPipe& channel, int kind, int value, size_t count) {
    if (stopped()) return 0;
    const devlink::NotifyPipe::Sent sent =
        channel.send_halves(static_cast<uint16_t>(kind), static_cast<uint16_t>(value), count);
    if (!sent.enabled || sent.written == static_cast<ssize_t>(4 * count)) return 1;
    fail(channel.write_failure(sent.error));
    return 0;
}

int OpenWebNetClass::ActivateNotify() { return activate(Notify); }
void OpenWebNetClass::DisableNotify() { Notify.disable(); }
int OpenWebNetClass::SendNotify(int kind, int value) { return send(Notify, kind, value); }
int OpenWebNetClass::ActivateInternalNotify() { return activate(InternalNotify); }
void OpenWebNetClass::DisableInternalNotify() { InternalNotify.disable(); }
int OpenWebNetClass::SendInternalNotify(int kind, int value) { return send(InternalNotify, kind, value); }
int OpenWebNetClass::ActivateWriteNotify() { return activate(WriteNotify); }
void OpenWebNetClass::DisableWriteNotify() { WriteNotify.disable(); }
int OpenWebNetClass::SendWriteNotify(int kind, int value) { return send(WriteNotify, kind, value); }
int OpenWebNetClass::ActivateConnectionNotify() { return activate(ConnectionNotify); }
void OpenWebNetClass::DisableConnectionNotify() { ConnectionNotify.disable(); }
int OpenWebNetClass::SendConnectionNotify(int kind, int value) { return send(ConnectionNotify, kind, value); }

// ---- free functions

std::string calcPass(const std::string& password, const std::string& nonce) {
    syslog(LOG_DEBUG, "Call To calcPass()");
    return own_handshake::password_code(password, nonce);
}

speed_t ConvertSpeed(uint64_t rate) {
    syslog(LOG_DEBUG, "Call to ConvertSpeed(%" PRIu64 ")", rate);
    // The rates the link takes; their constants are serial.h's.
    constexpr uint64_t kRates[] = {150, 1200, 2400, 4800, 19200, 38400, 57600, 115200};
    for (const uint64_t known : kRates)
        if (known == rate) return *serial_speed(static_cast<long>(known));
    return B9600;
}

void reverse(std::string& text) {
    syslog(LOG_DEBUG, "Call To reverse()");
    std::reverse(text.begin(), text.end());
}
