// The Ethernet client socket (see the header).
#include "ClassEthSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "logging.h"

namespace LIB_EthSOCKET {

namespace {

using std::chrono::milliseconds;

// Open connects with the socket non-blocking, so this limit and not the system's own connect
// timeout decides how long the caller is held.
constexpr int kConnectWaitMs = 3000;
// How long the read thread waits for input before it looks at its exit flag again.
constexpr int kReadSliceMs = 100;

// -1 when nothing arrived within `ms`; otherwise poll's result.
int wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms);
}

}  // namespace

ClassEthSocket::ClassEthSocket(devlink::StopFlag stop) : Stop(stop) {}

// The threads end before the socket closes: they use it.
ClassEthSocket::~ClassEthSocket() {
    // Each of these also copes with a thread that was never created. The last Close is for a
    // socket opened without a connect thread, and does nothing when the status is kClosed already.
    DestroyReadThread();
    DestroyWriteThread();
    DestroyConnectThread();
    Close();
}

// Records the error and hands back `result`, so that a caller can fail in one return statement.
// Callers that pass GetErrorString() change the code only and keep the text of the previous error.
int ClassEthSocket::fail(int code, const std::string& text, int result) {
    SetError(code);
    SetErrorString(text);
    return result;
}

int ClassEthSocket::SetIPAddress(const char* address) {
    debug("Call To ClassEthSocket::SetIPAddress()");
    if (devlink::raised(Stop)) return 0;
    // The address, like the port and the type, changes only while the socket is closed, because
    // Open reads them to build the connection.
    if (Status.get() != kClosed) return fail(-1, GetErrorString(), 0);
    if (address == nullptr) return fail(-105, GetErrorString(), 0);
    Address = address;
    return 1;
}

int ClassEthSocket::SetIPPort(int port) {
    debug("Call To ClassEthSocket::SetIPPort(%d)", port);
    if (devlink::raised(Stop)) return 0;
    if (Status.get() != kClosed) return fail(-1, GetErrorString(), 0);
    Port = port;
    return 1;
}

int ClassEthSocket::SetIPPortType(int type) {
    debug("Call To ClassEthSocket::SetIPPortType(%d)", type);
    if (devlink::raised(Stop)) return 0;
    if (Status.get() != kClosed) return fail(-1, GetErrorString(), 0);
    if (type != 1) return 0;
    Type = type;
    return 1;
}

// Changes O_NONBLOCK alone and keeps the other flags as fcntl read them. On failure the socket is
// closed and the error is set, so Open has only to return 0.
bool ClassEthSocket::set_blocking(bool blocking) {
    const int fd = GetFD();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        Close();
        fail(-1, std::string("Error Calling fcntl(,GET,):") + strerror(errno), 0);
        return false;
    }
    if (fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0) {
        Close();
        fail(-1, std::string("Error Calling fcntl(,SET,):") + strerror(errno), 0);
        return false;
    }
    return true;
}

int ClassEthSocket::Open() {
    debug("Call To ClassEthSocket::Open()");
    if (devlink::raised(Stop)) return 0;
    if (Status.get() != kClosed) return fail(-1, "Error, need Communication closed", 0);
    if (!Address) return fail(-1, "Error, Need IP Address", 0);
    if (Port == 0) return fail(-1, "Error, Need IP Port", 0);
    if (Type != 1) return fail(-1, "Unsupported Type of Protocol: " + std::to_string(Type), 0);
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(-1, "Unsupported socket descriptor", 0);
    {
        // The exclusive lock keeps the descriptor from changing under a with_socket call on
        // another thread.
        const std::unique_lock lock(SocketLock);
        Socket = std::move(fd);
    }
    // Set before the first step that can fail from here on: Close does nothing while the status is
    // kClosed, and would leave the new descriptor open.
    Status.set(kConnecting);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(Port));
    // inet_pton takes a numeric IPv4 address only; a host name such as "localhost" is refused, as
    // nothing here resolves names.
    if (inet_pton(AF_INET, Address->c_str(), &peer.sin_addr) != 1) {
        Close();
        return fail(-1, "IP Address is wrong. Used: \"" + *Address, 0);
    }
    if (!set_blocking(false)) return 0;
    debug("Trying connect to: %s:%d", Address->c_str(), Port);
    // On a non-blocking socket EINPROGRESS is the normal answer: the connection is under way and
    // poll waits for it below.
    if (connect(GetFD(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
        Close();
        return fail(-1, "Connection Failed on Connect().", 0);
    }
    pollfd p{GetFD(), POLLOUT, 0};
    const int ready = poll(&p, 1, kConnectWaitMs);
    // The number added to the text is poll's result: 0 when the wait ran out, -1 when poll itself
    // failed.
    if (ready != 1) {
        Close();
        return fail(-1, "Connection Failed on Select()." + std::to_string(ready), 0);
    }
    // Blocking again, because LowRead with a wait of 0 relies on recv to wait for input.
    if (!set_blocking(true)) return 0;
    Status.set(kConnected);
    return 1;
}

int ClassEthSocket::Close() {
    debug("Call To ClassEthSocket::Close()");
    if (Status.get() == kClosed) return 0;
    Status.set(kClosed);
    // A receive waiting on the socket returns at once, and lets go of the lock.
    with_socket([](int fd) { return shutdown(fd, SHUT_RDWR); });
    UniqueFd closing;
    {
        // Has to come after the shutdown: the exclusive lock is granted only when the with_socket
        // calls have let go, and a receive on a silent link would otherwise hold it back.
        const std::unique_lock lock(SocketLock);
        closing = std::move(Socket);
    }
    // Taken out of its owner so that the result of close can be returned; the descriptor is closed
    // once, here.
    const int fd = closing.release();
    return fd >= 0 ? close(fd) : 0;
}

int ClassEthSocket::GetFD() const {
    // The lock is gone when the number is returned, so it is good only until the next Close.
    return with_socket([](int fd) { return fd; });
}

int ClassEthSocket::Flush() {
    debug("Call To ClassEthSocket::Flush()");
    if (devlink::raised(Stop)) return 1;
    if (Status.get() != kConnected) return 0;
    // Reads and discards until a poll without waiting finds nothing left. With 2500 bytes pending,
    // three receives can empty the socket (1024, 1024 and 452). A failed poll, a failed receive or
    // a peer that has closed gives 0.
    return with_socket([](int fd) {
        char discarded[1024];
        for (;;) {
            const int ready = wait_readable(fd, 0);
            if (ready < 0) return 0;
            if (ready == 0) return 1;
            if (recv(fd, discarded, sizeof discarded, 0) <= 0) return 0;
        }
    });
}

int ClassEthSocket::LowWrite(int length, const void* bytes) {
    if (devlink::raised(Stop)) return -1;
    return with_socket([&](int fd) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        return static_cast<int>(send(fd, bytes, static_cast<size_t>(length > 0 ? length : 0), MSG_NOSIGNAL));
    });
}

int ClassEthSocket::LocalWrite(int length, const void* bytes) {
    debug("Call To ClassEthSocket::LocalWrite()");
    if (Status.get() != kConnected) return fail(-201, GetErrorString(), -1);
    const int sent = LowWrite(length, bytes);
    if (sent >= 0) return sent;
    const int e = errno;
    SetError(-301);
    SetErrorString("ERROR (301): Send Fail. (errno() return:" + std::to_string(e));
    // Any status but kConnected makes the connect thread, if it runs, close the socket and open it
    // again.
    Status.set(kFailed);
    return -1;
}

int ClassEthSocket::Write(int length, const void* bytes, bool front, bool direct) {
    debug("Call To ClassEthSocket::Write()");
    if (devlink::raised(Stop)) return -1;
    // Without a write thread, or with `direct`, the bytes go to the socket now and the result is
    // what send accepted. Otherwise they are queued, and a result of `length` means queued, not
    // sent.
    if (!WriteThread.exists() || direct) return LocalWrite(length, bytes);
    if (length <= 0) return length;
    // A full queue refuses the block with -1 instead of making the caller wait; `front` puts a
    // block ahead of those already queued.
    if (WriteFifo && WriteFifo->GetCount() < kFifoSlots &&
        WriteFifo->Push(static_cast<uint32_t>(length), bytes, front))
        return length;
    SetError(-1);
    return -1;
}

int ClassEthSocket::LowRead(int maximum, void* buffer, int ms) {
    if (devlink::raised(Stop)) return -1;
    bool timed_out = false;
    const int got = with_socket([&](int fd) {
        // With `ms` at 0 there is no poll and recv itself waits. The flag tells a wait that ran
        // out from a recv that failed, as both give -1.
        if (ms != 0 && wait_readable(fd, ms) == 0) {
            timed_out = true;
            return -1;
        }
        return static_cast<int>(recv(fd, buffer, static_cast<size_t>(maximum > 0 ? maximum : 0), 0));
    });
    if (timed_out) {
        const int e = errno;
        return fail(-303, "ERROR (303): select() Fail. (errno() return:" + std::to_string(e), -1);
    }
    // LocalRead takes errno for its error text after this returns, so it is put back in case
    // SetError disturbs it.
    const int e = errno;
    SetError(0);
    errno = e;
    return got;
}

int ClassEthSocket::LocalRead(int maximum, void* buffer, int ms) {
    debug("Call To ClassEthSocket::LocalRead()");
    if (devlink::raised(Stop)) return -1;
    if (Status.get() != kConnected) return fail(-201, GetErrorString(), -1);
    if (buffer == nullptr) return fail(-301, GetErrorString(), -1);
    if (maximum == 0) return fail(-302, GetErrorString(), -1);
    const int got = LowRead(maximum, buffer, ms);
    const int e = errno;
    // A wait that ran out arrives here as LowRead's -303. It is recorded as -302 and the status
    // becomes kFailed, so a running connect thread will reopen the link.
    if (GetError() != 0) {
        if (got >= 0) return got;
        SetError(-302);
        SetErrorString("ERROR (302): Recv or select Fail. [errno() return:]" + std::to_string(e));
        Status.set(kFailed);
        return -1;
    }
    if (got > 0) return got;
    return fail(-1, "error calling recv, errno = " + std::to_string(e), -1);
}

int ClassEthSocket::Read(int maximum, void* buffer, int ms, bool direct) {
    debug("Call To ClassEthSocket::Read()");
    if (devlink::raised(Stop)) return 0;
    if (!ReadThread.exists() || direct) return LocalRead(maximum, buffer, ms);
    // With the read thread in place this never waits: an empty queue gives 0 at once and `ms`
    // plays no part.
    if (!ReadFifo || ReadFifo->GetCount() == 0 || buffer == nullptr || maximum <= 0) return 0;
    // A block is taken whole into a slot of our own, and what the caller's
    // buffer cannot hold goes back to the front of the queue for the next read.
    uint8_t block[kFifoSlotSize];
    uint32_t length = 0;
    if (ReadFifo->Pop(length, block, false) == 0) return 0;
    const uint32_t room = static_cast<uint32_t>(maximum);
    if (length > room) {
        // With a block of 10 bytes and room for 4, the caller gets bytes 0 to 3, and the 6 from
        // offset 4 on are pushed back.
        ReadFifo->Push(length - room, block + room, true);
        length = room;
    }
    std::memcpy(buffer, block, length);
    return static_cast<int>(length);
}

// ---- Threads ---------------------------------------------------------------

bool ClassEthSocket::LocalConnectPass() {
    if (devlink::raised(Stop)) return false;
    debug("Looping ClassEthSocket::LocalConnectThread()");
    if (!ConnectThread.pass_gate()) return false;
    if (Status.get() != kConnected) {
        // Open accepts only kClosed, so a link left in kFailed or kReadFailed must be closed
        // before it can be tried again.
        Close();
        // Spaces the attempts five seconds apart; a working link is looked at every second
        // instead.
        if (!ConnectThread.wait(milliseconds(5000))) return false;
        Open();
    } else if (!ConnectThread.wait(milliseconds(1000))) {
        return false;
    }
    return ConnectThread.wait(milliseconds(1));
}

int ClassEthSocket::CreateConnectThread() {
    debug("Call To ClassEthSocket::CreateConnectThread()");
    if (devlink::raised(Stop)) return 0;
    if (ConnectThread.exists()) return 1;
    const bool made = ConnectThread.create(
        [this] {
            // The first attempt is made at once; the passes that follow pause before theirs.
            if (ConnectThread.pass_gate()) Open();
            while (!ConnectThread.exit_requested() && LocalConnectPass()) {
            }
            // The connection ends with this thread, whichever way the loop was left.
            Close();
            debug("Exiting from LocalConnectThread()");
        },
        false);
    return made ? 1 : 0;
}

bool ClassEthSocket::LocalReadPass() {
    if (!ReadThread.pass_gate()) return false;
    debug("Looping ClassEthSocket::LocalReadThread()");
    // With the queue full nothing is received: the input stays in the system's socket buffer until
    // Read makes room.
    if (Status.get() != kConnected || ReadFifo->GetCount() >= kFifoSlots)
        return ReadThread.wait(milliseconds(1000));
    // Input is waited for in slices: a receive without limit would hold the
    // thread past its end.
    const int ready = with_socket([](int fd) { return wait_readable(fd, kReadSliceMs); });
    // Back to the loop, which tests the exit flag. A failed poll goes on instead to the receive,
    // whose result decides.
    if (ready == 0) return true;
    uint8_t block[kFifoSlotSize];
    const int got = LowRead(sizeof block, block, 0);
    if (got <= 0) {
        // A result of 0 is the peer closing, and is treated like an error. This thread then idles
        // in one-second waits until the status is kConnected again.
        Status.set(kReadFailed);
        SetError(-1);
    } else {
        // The block has no terminating zero, so the precision `got` is what ends the text in the
        // log.
        debug("Received Buffer (Size: %d) :\"%.*s\"", got, got, reinterpret_cast<const char*>(block));
        if (!ReadFifo->Push(static_cast<uint32_t>(got), block, false)) SetError(-1);
    }
    return ReadThread.wait(milliseconds(1));
}

int ClassEthSocket::CreateReadThread() {
    debug("Call To ClassEthSocket::CreateReadThread()");
    if (devlink::raised(Stop)) return 0;
    if (ReadThread.exists()) return 1;
    auto fifo = std::make_unique<LIB_FIFO::ClassFiFo>(kFifoSlots, kFifoSlotSize);
    if (fifo->GetError() != 0) return fail(-1, GetErrorString(), 0);
    // The queue must be in place before the thread exists, because LocalReadPass uses it without a
    // null test. One that reports an error is thrown away and no thread is made.
    ReadFifo = std::move(fifo);
    // Held at its gate until StartReadThread.
    const bool made = ReadThread.create(
        [this] {
            while (!ReadThread.exit_requested() && LocalReadPass()) {
            }
        },
        true);
    return made ? 1 : 0;
}

bool ClassEthSocket::LocalWritePass() {
    if (devlink::raised(Stop) || !WriteThread.pass_gate()) return false;
    debug("Looping ClassEthSocket::LocalWriteThread()");
    if (Status.get() != kConnected) return WriteThread.wait(milliseconds(1000));
    // An empty queue is looked at every 100 ms, so a block queued meanwhile can wait about that
    // long before it is sent.
    if (WriteFifo->GetCount() == 0) return WriteThread.wait(milliseconds(100));
    uint8_t block[kFifoSlotSize];
    uint32_t length = 0;
    if (WriteFifo->Pop(length, block, false) == 0) {
        SetError(-1);
    } else if (LowWrite(static_cast<int>(length), block) <= 0) {
        SetError(-1);
        // Later passes then send nothing until the link is open again; the blocks still queued are
        // kept through a reconnection and go out afterwards.
        Status.set(kFailed);
    }
    return WriteThread.wait(milliseconds(1));
}

int ClassEthSocket::CreateWriteThread() {
    debug("Call To ClassEthSocket::CreateWriteThread()");
    if (devlink::raised(Stop)) return 0;
    if (WriteThread.exists()) return 1;
    auto fifo = std::make_unique<LIB_FIFO::ClassFiFo>(kFifoSlots, kFifoSlotSize);
    if (fifo->GetError() != 0) return fail(-1, GetErrorString(), 0);
    // As for reading, the queue comes before the thread that uses it without a test.
    WriteFifo = std::move(fifo);
    const bool made = WriteThread.create(
        [this] {
            while (!WriteThread.exit_requested() && LocalWritePass()) {
            }
        },
        false);
    return made ? 1 : 0;
}

int ClassEthSocket::StartConnectThread() {
    debug("Call To ClassEthSocket::StartConnectThread()");
    if (devlink::raised(Stop) || !ConnectThread.exists()) return 0;
    // The loop tests the exit request before every pass, so an old one has to go before the gate
    // opens.
    ConnectThread.clear_exit();
    ConnectThread.open_gate();
    return 1;
}

int ClassEthSocket::StartReadThread() {
    debug("Call To ClassEthSocket::StartReadThread()");
    if (devlink::raised(Stop) || !ReadThread.exists()) return 0;
    ReadThread.open_gate();
    return 1;
}

int ClassEthSocket::StartWriteThread() {
    debug("Call To ClassEthSocket::StartWriteThread()");
    if (devlink::raised(Stop) || !WriteThread.exists()) return 0;
    WriteThread.open_gate();
    return 1;
}

int ClassEthSocket::stop_thread(devlink::GatedThread& thread, const char* name) {
    if (!thread.exists())
        return fail(1, std::string("Warning: ") + name + "ThreadHandle not exist.", 0);
    // Only the gate closes: the thread and its queue remain, and the matching start routine lets
    // it go on. A stopped write thread still exists, so Write goes on queueing until the slots are
    // full.
    thread.close_gate();
    SetError(0);
    debug("Exit From ClassEthSocket::Stop%sThread()", name);
    return 1;
}

int ClassEthSocket::StopConnectThread() { return stop_thread(ConnectThread, "Connect"); }
int ClassEthSocket::StopReadThread() { return stop_thread(ReadThread, "Read"); }
int ClassEthSocket::StopWriteThread() { return stop_thread(WriteThread, "Write"); }

int ClassEthSocket::DestroyConnectThread() {
    // The thread's function closes the socket on its way out, so this ends the connection as well.
    ConnectThread.destroy();
    return 1;
}

int ClassEthSocket::DestroyReadThread() {
    // The thread goes first, as a pass still running would use the queue. Blocks not yet read are
    // lost with it, and Read then goes straight to the socket.
    ReadThread.destroy();
    ReadFifo.reset();
    return 1;
}

int ClassEthSocket::DestroyWriteThread() {
    // The same order as for reading. Blocks not yet sent are dropped, and Write sends directly
    // from then on.
    WriteThread.destroy();
    WriteFifo.reset();
    return 1;
}

}  // namespace LIB_EthSOCKET
