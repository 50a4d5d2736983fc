// The ModBus slave's sides, client list, notify pipe and worker threads
// (see the header); the request handling is in modbus_server_requests.cpp.
#include "Class_ModBus_Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "connection_places.h"
#include "syslog_mask.h"

namespace ModBus {

using std::chrono::milliseconds;

namespace {

std::string errno_tail(int e) { return std::to_string(e); }

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

// ---- Class_ListOfClient ----------------------------------------------------------------------

Class_ListOfClient::Class_ListOfClient() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::Class_ListOfClient()");
}

Class_ListOfClient::~Class_ListOfClient() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::~Class_ListOfClient()");
}

void Class_ListOfClient::SetFD(int fd) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::SetFD()");
    Descriptor.reset(fd);
}

int Class_ListOfClient::GetFD() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::GetFD()");
    return Descriptor.get();
}

void Class_ListOfClient::SetAddress(const std::string& address) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::SetAddress()");
    Address = address;
}

std::string Class_ListOfClient::GetAddress() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::GetAddress()");
    return Address;
}

void Class_ListOfClient::SetPort(int port) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::SetPort()");
    Port = port;
}

int Class_ListOfClient::GetPort() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ListOfClient::GetPort()");
    return Port;
}

void Class_ListOfClient::Hangup() {
    if (Descriptor) shutdown(Descriptor.get(), SHUT_RDWR);
}

// ---- Creation and destruction ----------------------------------------------------------------

Class_ModBus_Server::Class_ModBus_Server(devlink::StopFlag stop) : Stop(stop), Error(kModBusTexts) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Class_ModBus_Server()");
    for (Worker* worker : {&Accept, &ReadIP, &ReadTTY}) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            worker->wake_read.reset(ends[0]);
            worker->wake_write.reset(ends[1]);
        }
    }
    CreateAcceptThread();
    CreateReadtThread();
    CreateReadTTYThread();
}

// The threads are ended first, so that nothing they do meets a side half
// closed; the sides and the list close with their members.
Class_ModBus_Server::~Class_ModBus_Server() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::~Class_ModBus_Server()");
    DisableNotify();
    StopListeningIP();
    StopListeningTTY();
    for (Worker* worker : {&Accept, &ReadIP, &ReadTTY}) destroy(*worker);
}

// ---- Errors ----------------------------------------------------------------------------------

void Class_ModBus_Server::SetError(int32_t code) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SetError()");
    Error.set(code);
}

void Class_ModBus_Server::SetErrorString(const std::string& text) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SetErrorString()");
    Error.set_text(text);
}

int Class_ModBus_Server::fail(const std::string& text) { return fail_with(-1, text); }

int Class_ModBus_Server::fail_with(int32_t code, const std::string& text) {
    SetError(code);
    SetErrorString(text);
    return 0;
}

// ---- Configuration ---------------------------------------------------------------------------

int Class_ModBus_Server::SetModBusAddress(int32_t address) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SetModBusAddress()");
    if (stopping()) return 0;
    ModBusAddress = address;
    return 1;
}

int Class_ModBus_Server::ConfigureServerIP_Protocol(int32_t mode) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::ConfigureServerIP_Protocol()");
    if (stopping()) return 0;
    IPProtocolMode = mode;
    return 1;
}

int Class_ModBus_Server::ConfigureServerIP(const char* address, int32_t port, int32_t maxConnections) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::ConfigureServerIP()");
    if (stopping()) return 0;
    if (address == nullptr) return fail("Miss IP Address");
    if (port == 0) return fail("Port need > 0");
    if (maxConnections == 0) return fail("MAXConnections need > 0");
    const std::lock_guard lock(ConfigLock);
    IPAddress = address;
    Port = port;
    SocketType = 1;
    return 1;
}

int Class_ModBus_Server::ConfigureServerTTY(const char* device, uint32_t speed, bool rs485) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::ConfigureServerTTY()");
    if (stopping()) return 0;
    if (device == nullptr) return fail("Miss IP Address");
    if (speed == 0) return fail("Port need > 0");
    const std::lock_guard lock(ConfigLock);
    SerialDevice = device;
    SerialSpeed = speed;
    RS485 = rs485;
    // Three and a half characters of 8 bits end a frame: the quotients are
    // taken first and then scaled, so 9600 bit/s gives 2915 us.
    QuietGapSeconds = static_cast<uint32_t>((8 / speed) * 3.5);
    QuietGapMicroseconds = static_cast<uint32_t>((8000000 / speed) * 3.5);
    return 1;
}

// ---- The TCP side ----------------------------------------------------------------------------

int Class_ModBus_Server::StartListeningIP() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StartListeningIP()");
    if (stopping()) return 0;
    if (GetCommunicationStatusIP() != kClosed) return fail("Error, need Communication closed");
    std::string address;
    int32_t port = 0;
    {
        const std::lock_guard lock(ConfigLock);
        if (!IPAddress) return fail("Error, Need IP Address");
        address = *IPAddress;
        port = Port;
    }
    if (port == 0) return fail("Error, Need IP Port");
    if (SocketType != 1) return fail("Unsupported Type of Protocol: " + std::to_string(SocketType.load()));
    UniqueFd socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket_fd) return fail("Unsupported socket descriptor");
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_aton(address.c_str(), &where.sin_addr) == 0) return fail("IP Address is wrong. Used: \"" + address);
    KEPT_SYSLOG(LOG_DEBUG, "Trying bind at: %s:%d", address.c_str(), static_cast<int>(port));
    // Address reuse, as every other TCP listener of the suite sets it: a
    // restart meets the killed daemon's connections in FIN-WAIT-2 or
    // TIME-WAIT, and without it the port stays refused for up to a minute
    // while the masters poll in vain. On Linux it still refuses a second
    // listener on the port, so two daemons never share it.
    const int reuse = 1;
    if (setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
        const int e = errno;
        return fail("Error " + std::to_string(e) + " on Setting Address Reuse: " + strerror(e));
    }
    if (bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        const int e = errno;
        switch (e) {
            case EBADF:
                return fail("socketdesc is not a valid file descriptor.");
            case EACCES:
                return fail("The address is protected, and the user is not the superuser.");
            case EINVAL:
                return fail("The socket is already bound to an address.");
            case EADDRINUSE:
                return fail("The given address is already in use.");
            default:
                return fail("Error " + std::to_string(e) + " on Binding: " + strerror(e));
        }
    }
    if (listen(socket_fd.get(), 3) != 0) {
        const int e = errno;
        return fail("Error " + std::to_string(e) + " on Listening: " + strerror(e));
    }
    {
        const std::lock_guard lock(ListenLock);
        Listener = std::move(socket_fd);
    }
    KEPT_SYSLOG(LOG_DEBUG, "Bind succes!");
    SetCommunicationStatusIP(kOpen);
    start(Accept);
    start(ReadIP);
    return 1;
}

int Class_ModBus_Server::StopListeningIP() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StopListeningIP()");
    if (stopping()) return 0;
    if (GetCommunicationStatusIP() == kClosed) return fail("Communication yet Closed!");
    SetCommunicationStatusIP(kClosed);
    Accept.thread.close_gate();
    Accept.started = false;
    // The accept thread holds the listener only inside a wait that this cuts short.
    wake(Accept);
    CloseAllListenedIP();
    const std::lock_guard lock(ListenLock);
    Listener.reset();
    return 1;
}

// ---- The serial side -------------------------------------------------------------------------

int Class_ModBus_Server::StartListeningTTY() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StartListeningTTY()");
    if (stopping()) return 0;
    if (GetCommunicationStatusTTY() != kClosed) return 0;
    std::string device;
    uint32_t speed = 0;
    {
        const std::lock_guard lock(ConfigLock);
        device = SerialDevice.value_or("");
        speed = SerialSpeed;
    }
    std::unique_lock lock(SerialLock);
    SerialPort.reset();
    SerialFD = -1;
    auto port = std::make_unique<LIB_TTYSOCKET::ClassTTYSocket>();
    if (!port->SetPort(device.c_str())) return fail("Error while calling SetPort on Serialdevice");
    if (!port->SetSpeed(speed)) return fail("Error while calling SetSpeed on Serialdevice");
    if (!port->SetRS485Mode(RS485, RTSMode, RTSDelayBefore, RTSDelayAfter))
        return fail(RS485 ? "Error while calling SetRS485Mode on Serialdevice"
                          : "Error while calling SetRS232Mode on Serialdevice");
    if (!port->Open()) return fail("Error while Opening Serialdevice");
    if (port->GetCommunicationStatus() != LIB_TTYSOCKET::ClassTTYSocket::kOpened)
        return fail("Error Serial Communication Status not in Config mode");
    port->Configure(false);
    if (port->GetCommunicationStatus() != LIB_TTYSOCKET::ClassTTYSocket::kReady)
        return fail("Error Serial Communication Status not OK");
    SerialFD = port->GetFD();
    SerialPort = std::move(port);
    SetCommunicationStatusTTY(kOpen);
    lock.unlock();
    start(ReadTTY);
    return 1;
}

int Class_ModBus_Server::StopListeningTTY() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StopListeningTTY()");
    if (stopping()) return 0;
    ReadTTY.thread.close_gate();
    ReadTTY.started = false;
    wake(ReadTTY);
    const std::lock_guard lock(SerialLock);
    SerialFD = -1;
    SerialPort.reset();
    return 1;
}

// ---- Statuses and notifications --------------------------------------------------------------

int32_t Class_ModBus_Server::GetCommunicationStatusIP() {
    const std::lock_guard lock(IPStatusLock);
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::GetCommunicationStatusIP() returns %d", IPStatus);
    return IPStatus;
}

int32_t Class_ModBus_Server::GetCommunicationStatusTTY() {
    const std::lock_guard lock(TTYStatusLock);
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::GetCommunicationStatusTTY() returns %d", TTYStatus);
    return TTYStatus;
}

void Class_ModBus_Server::SetCommunicationStatusIP(int32_t status) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SetCommunicationStatusIP()");
    if (stopping()) return;
    const std::lock_guard lock(IPStatusLock);
    IPStatus = status;
    notify_system(kNotifyIPStatus, static_cast<uint32_t>(status));
}

void Class_ModBus_Server::SetCommunicationStatusTTY(int32_t status) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SetCommunicationStatusTTY()");
    if (stopping()) return;
    const std::lock_guard lock(TTYStatusLock);
    TTYStatus = status;
    notify_system(kNotifyTTYStatus, static_cast<uint32_t>(status));
}

int Class_ModBus_Server::ActivateNotify() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::ActivateNotify()");
    if (stopping()) return -1;
    return Notify.enable();
}

void Class_ModBus_Server::DisableNotify() { Notify.disable(); }

// One write of at most modbus::kNotifyMost bytes (the record's layout:
// modbus_codec.h): the pipe keeps it whole against the messages of the other
// threads. The master's address is in it because the daemon cannot tell the
// masters apart by anything else, and its password back-off is per master;
// the values a multiple register write carried, because the daemon reads a
// password written in one request from there, not from the cells, which the
// next master's write may have changed before the daemon's loop came to this
// record.
int Class_ModBus_Server::SendNotify(uint8_t length, const char* text, uint8_t type, uint32_t first,
                                   uint32_t second, uint32_t master, std::span<const uint8_t> written) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::SendNotify()");
    if (stopping()) return 0;
    const modbus::Bytes message = modbus::encode_notify({.text = std::string(text, length),
                                                         .type = type,
                                                         .first = static_cast<uint16_t>(first),
                                                         .second = static_cast<uint16_t>(second),
                                                         .master = master,
                                                         .values = modbus::notify_values(written)});
    const devlink::NotifyPipe::Sent sent = Notify.send(message);
    if (sent.enabled && sent.written < 1) return fail("Error in SendNotify(" + std::to_string(message.size()) + ")");
    return 1;
}

void Class_ModBus_Server::notify_message(uint8_t function, uint32_t first, uint32_t second, uint32_t master,
                                         std::span<const uint8_t> written) {
    static constexpr char kText[] = "ModBus Message";
    SendNotify(sizeof kText - 1, kText, function, first, second, master, written);
}

uint32_t Class_ModBus_Server::master_of(int fd) {
    const auto entry = client(fd);
    in_addr address{};
    if (!entry || inet_pton(AF_INET, entry->GetAddress().c_str(), &address) != 1) return 0;
    return address.s_addr;
}

void Class_ModBus_Server::notify_system(uint8_t type, uint32_t first) {
    static constexpr char kText[] = "ModBus System";
    SendNotify(sizeof kText - 1, kText, type, first, 0);
}

// ---- The client list -------------------------------------------------------------------------

int Class_ModBus_Server::AddIPFD(int fd, const std::string& address, int port) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::AddIPFD()");
    if (stopping()) return 0;
    if (Places.holds(fd)) return fail("FD Already SAVED!!!");
    auto entry = std::make_shared<Class_ListOfClient>();
    entry->SetFD(fd);
    entry->SetAddress(address);
    entry->SetPort(port);
    if (Places.admit(std::move(entry), address, std::chrono::steady_clock::now()).kind == PlaceVerdict::Kind::Refused)
        return fail("FD not SAVED: no place");
    notify_system(kNotifyClientAdded, static_cast<uint32_t>(Places.size()));
    // The read thread idles without clients; this one should not wait for it.
    wake(ReadIP);
    return 1;
}

void Class_ModBus_Server::KeepFirstServed(const std::string& path, const std::vector<std::string>& known) {
    Places.keep_on(path, known, std::chrono::steady_clock::now());
}

int Class_ModBus_Server::RemoveIPFD(int fd) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::RemoveIPFD()");
    if (stopping()) return 0;
    if (!Places.leave(fd)) return fail("FD not FOUNDED!!!");
    notify_system(kNotifyClientRemoved, static_cast<uint32_t>(Places.size()));
    return 1;
}

void Class_ModBus_Server::CloseAllListenedIP() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::CloseAllListenedIP()");
    for (const auto& entry : Places.leave_all()) entry->Hangup();
}

size_t Class_ModBus_Server::ClientCount() { return Places.size(); }

std::shared_ptr<Class_ListOfClient> Class_ModBus_Server::client(int fd) { return Places.find(fd); }

// ---- Thread control --------------------------------------------------------------------------

void Class_ModBus_Server::wake(Worker& worker) {
    if (worker.wake_write) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(worker.wake_write.get(), &byte, 1);
    }
}

int Class_ModBus_Server::create(Worker& worker, bool checkStop) {
    if (checkStop && stopping()) return 0;
    if (worker.thread.exists()) return 1;
    worker.thread.clear_exit();
    worker.started = false;
    // Held at its closed gate until the side opens.
    return worker.thread.create([this, &worker] { run(worker); }, true) ? 1 : 0;
}

int Class_ModBus_Server::destroy(Worker& worker) {
    if (!worker.thread.exists()) return 1;
    worker.thread.request_exit();
    wake(worker);
    worker.thread.destroy();
    worker.started = false;
    if (worker.wake_read) drain(worker.wake_read.get());
    return 1;
}

int Class_ModBus_Server::start(Worker& worker) {
    if (!worker.thread.exists()) {
        SetError(-1);
        return 0;
    }
    if (!worker.started.exchange(true)) worker.thread.open_gate();
    SetError(0);
    return 1;
}

int Class_ModBus_Server::stop(Worker& worker) {
    if (!worker.thread.exists())
        return fail_with(1, std::string("Warning: ") + worker.name + "ThreadHandle not exist.");
    if (worker.started.exchange(false)) {
        worker.thread.close_gate();
        wake(worker);
    }
    SetError(0);
    KEPT_SYSLOG(LOG_DEBUG, "Exit From ModBus::Class_ModBus_Server::Stop%sThread()", worker.name);
    return 1;
}

int Class_ModBus_Server::CreateAcceptThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::CreateAcceptThread()");
    return create(Accept, true);
}

int Class_ModBus_Server::CreateReadtThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::CreateReadtThread()");
    return create(ReadIP, false);
}

int Class_ModBus_Server::CreateReadTTYThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::CreateReadTTYThread()");
    return create(ReadTTY, true);
}

int Class_ModBus_Server::DestroyAcceptThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::DestroyAcceptThread()");
    return destroy(Accept);
}

int Class_ModBus_Server::DestroyReadIPThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::DestroyReadIPThread()");
    return destroy(ReadIP);
}

int Class_ModBus_Server::DestroyReadTTYThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::DestroyReadTTYThread()");
    return destroy(ReadTTY);
}

int Class_ModBus_Server::StartAcceptThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StartAcceptThread()");
    return stopping() ? 0 : start(Accept);
}

int Class_ModBus_Server::StartReadIPThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StartReadIPThread()");
    return stopping() ? 0 : start(ReadIP);
}

int Class_ModBus_Server::StartReadTTYThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StartReadTTYThread()");
    return stopping() ? 0 : start(ReadTTY);
}

int Class_ModBus_Server::StopAcceptThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StopAcceptThread()");
    return stopping() ? 0 : stop(Accept);
}

int Class_ModBus_Server::StopReadIPThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StopReadIPThread()");
    return stopping() ? 0 : stop(ReadIP);
}

int Class_ModBus_Server::StopReadTTYThread() {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::StopReadTTYThread()");
    return stopping() ? 0 : stop(ReadTTY);
}

// ---- The worker threads ----------------------------------------------------------------------

bool Class_ModBus_Server::idle(Worker& worker, int ms) {
    pollfd wait{worker.wake_read.get(), POLLIN, 0};
    if (poll(&wait, 1, ms) > 0) drain(worker.wake_read.get());
    return !worker.thread.exit_requested();
}

// The body of the accept, TCP-read and serial-read threads; the worker names
// its side and its pass.
void Class_ModBus_Server::run(Worker& worker) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To *ModBus::Class_ModBus_Server::%sThread()", worker.name);
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::Local%sThread()", worker.name);
    if (stopping() || !worker.thread.pass_gate()) return;
    for (;;) {
        if (worker.thread.exit_requested()) {
            KEPT_SYSLOG(LOG_DEBUG, "Exiting from Local%sThread()", worker.name);
            return;
        }
        if (stopping()) return;
        KEPT_SYSLOG(LOG_DEBUG, "Looping ModBus::Class_ModBus_Server::Local%sThread()", worker.name);
        if (!worker.thread.pass_gate()) continue;
        if ((this->*worker.side_status)() != kOpen) {
            if (worker.rests_on_wake)
                idle(worker, 1000);
            else
                worker.thread.wait(milliseconds(1000));
            continue;
        }
        if (worker.thread.exit_requested()) continue;
        (this->*worker.pass)();
    }
}

// A master that began its first ADU at its connect has it whole, or dropped
// as stale, before its grace at a full list runs out.
static_assert(std::chrono::milliseconds(Class_ModBus_Server::kChunkMs) <= kFirstRequestGrace);

void Class_ModBus_Server::accept_pass() {
    std::unique_lock lock(ListenLock);
    if (!Listener) {
        lock.unlock();
        Accept.thread.wait(milliseconds(1000));
        return;
    }
    pollfd waits[2] = {{Listener.get(), POLLIN, 0}, {Accept.wake_read.get(), POLLIN, 0}};
    const int ready = poll(waits, 2, 1000);
    const int e = errno;
    if (waits[1].revents != 0) drain(Accept.wake_read.get());
    if (ready < 0 && e != EINTR) {
        lock.unlock();
        fail_with(-303, "ERROR (303): select() for Listening Fail. (errno() return:" + errno_tail(e));
        SetCommunicationStatusIP(kWaitFailed);
        Accept.thread.wait(milliseconds(1000));
        return;
    }
    // A quiet second, or woken to end or to close: the next pass waits on
    // the listener again at once, so that a master that connects for each
    // poll is taken as soon as it connects.
    if (ready <= 0 || (waits[0].revents & POLLIN) == 0) return;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    UniqueFd connection(accept4(Listener.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    lock.unlock();
    if (!connection) {
        fail_with(-303, "ERROR (303): accept() Fail. (errno() return:" + errno_tail(errno));
        SetCommunicationStatusIP(kAcceptFailed);
        return;
    }
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
    const int port = ntohs(peer.sin_port);
    const int fd = connection.get();
    auto entry = std::make_shared<Class_ListOfClient>();
    entry->SetFD(connection.release());
    entry->SetAddress(dotted);
    entry->SetPort(port);
    const auto admission = Places.admit(entry, dotted, std::chrono::steady_clock::now());
    if (admission.tell_connection) {
        KEPT_SYSLOG(LOG_DEBUG, "New connection , socket fd is %d , ip is : %s , port : %d \n", fd, dotted, port);
        int sizes[2] = {0, 0};
        socklen_t size_length = sizeof sizes[0];
        getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sizes[0], &size_length);
        size_length = sizeof sizes[1];
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &sizes[1], &size_length);
        syslog(LOG_NOTICE, "Send Buffer Size = %d", sizes[0]);
        syslog(LOG_NOTICE, "Receive Buffer Size = %d", sizes[1]);
    }
    // Each answer is a whole ADU: held back by Nagle behind the unacknowledged
    // answer before it, the second answer of two pipelined requests would
    // wait for the master's delayed ACK (some 40 ms).
    const int nodelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    if (admission.kind == PlaceVerdict::Kind::Refused) {
        if (admission.tell_verdict)
            syslog(LOG_WARNING, "Refused connection , socket fd is %d , ip is : %s , port : %d : %d clients already",
                   fd, dotted, port, static_cast<int>(kMaxClients));
        return;
    }
    if (admission.kind == PlaceVerdict::Kind::GiveWay && admission.cut) {
        if (admission.tell_verdict) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(admission.cut_silence).count();
            syslog(LOG_NOTICE, "Dropped a silent Client on IP %s PORT %d after %lld s", admission.cut->GetAddress().c_str(),
                   admission.cut->GetPort(), static_cast<long long>(seconds));
        }
        admission.cut->Hangup();
        // The count as it was between the cut and the newcomer.
        notify_system(kNotifyClientRemoved, static_cast<uint32_t>(Places.size() - 1));
    }
    // A side closed meanwhile, or a server that stops, takes no new client:
    // a close before the admission emptied the list before this client was
    // in it.
    if (GetCommunicationStatusIP() != kOpen) {
        Places.leave(fd);
        return;
    }
    if (stopping()) {
        Places.leave(fd);
        syslog(LOG_ERR, "FAIL Adding new connection , socket fd is %d , ip is : %s , port : %d \n", fd, dotted, port);
        return;
    }
    notify_system(kNotifyClientAdded, static_cast<uint32_t>(Places.size()));
    // The read thread idles without clients; this one should not wait for it.
    wake(ReadIP);
    KEPT_SYSLOG(LOG_DEBUG, "Adding new FD: success!");
    // A close of the side after the check above finds this client in the
    // list (it was admitted before) and hangs it up with the others.
}

void Class_ModBus_Server::read_ip_pass() {
    // Copies of the entries: a client removed meanwhile keeps its descriptor
    // open until this pass has done with it.
    std::vector<std::shared_ptr<Class_ListOfClient>> clients = Places.copies();
    std::reverse(clients.begin(), clients.end());  // oldest first, as they came
    if (clients.empty()) {
        idle(ReadIP, 1000);
        return;
    }
    // The wait ends at the latest when the oldest ADU start runs out of time.
    const auto now = std::chrono::steady_clock::now();
    int wait_ms = 1000;
    for (const auto& entry : clients) {
        if (entry->Pending.empty()) continue;
        const auto left =
            std::chrono::duration_cast<milliseconds>(entry->PendingSince + milliseconds(kChunkMs) - now).count();
        wait_ms = static_cast<int>(std::clamp<long long>(left, 0, wait_ms));
    }
    std::vector<pollfd> waits;
    for (const auto& entry : clients) {
        KEPT_SYSLOG(LOG_DEBUG, "Adding FD %d, on IP %s PORT %d", entry->GetFD(), entry->GetAddress().c_str(),
               entry->GetPort());
        waits.push_back({entry->GetFD(), POLLIN, 0});
    }
    waits.push_back({ReadIP.wake_read.get(), POLLIN, 0});
    const int ready = poll(waits.data(), static_cast<nfds_t>(waits.size()), wait_ms);
    const int e = errno;
    const bool woken = waits.back().revents != 0;
    if (woken) drain(ReadIP.wake_read.get());
    if (ready < 0) {
        if (e != EINTR) fail_with(-303, "ERROR (303): select() on ReadIPThread Fails. (errno() return:" + errno_tail(e));
        return;
    }
    for (size_t i = 0; i < clients.size(); ++i)
        if (waits[i].revents != 0) IPClientRead(waits[i].fd);
    // What is left of an ADU that did not come whole in time goes on as it
    // is: its framing faults are logged and notified as before.
    const auto after = std::chrono::steady_clock::now();
    for (const auto& entry : clients) {
        if (entry->Pending.empty() || after - entry->PendingSince < milliseconds(kChunkMs)) continue;
        const modbus::Bytes stale = std::move(entry->Pending);
        entry->Pending.clear();
        IPClientChunk(entry->GetFD(), stale);
    }
}

void Class_ModBus_Server::read_tty_pass() {
    std::unique_lock lock(SerialLock);
    const int fd = SerialFD;
    if (fd < 0 || !SerialPort) {
        lock.unlock();
        ReadTTY.thread.wait(milliseconds(1000));
        return;
    }
    pollfd waits[2] = {{fd, POLLIN, 0}, {ReadTTY.wake_read.get(), POLLIN, 0}};
    const int ready = poll(waits, 2, 1000);
    const int e = errno;
    if (waits[1].revents != 0) drain(ReadTTY.wake_read.get());
    if (ready < 0) {
        lock.unlock();
        if (e == EINTR) return;
        fail_with(-303, "ERROR (303): select() on ReadTTYThread Fails. (errno() return:" + errno_tail(e));
        ReadTTY.thread.wait(milliseconds(10));
        return;
    }
    // A quiet second: the next pass waits on the line again at once. A
    // pause here would answer a request late, and a master that has given
    // up on it would take the answer for that of its next request.
    if (waits[0].revents == 0) return;
    TTYClientRead(fd);
}

// ---- Reads -----------------------------------------------------------------------------------

int Class_ModBus_Server::LowRead(int fd, int maximum, uint8_t* buffer, int ms) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::LowRead()");
    if (stopping()) return -1;
    if (ms > 0) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, ms);
        if (ready < 0) {
            fail_with(-303, "ERROR (303): select() Fail. (errno() return:" + errno_tail(errno));
            return -1;
        }
        if (ready == 0) {
            fail_with(303, "Select TIMEOUT");
            return kTimeout;
        }
    }
    SetError(0);
    // Without a wait the receive is at once: it never blocks the reader.
    const ssize_t got = recv(fd, buffer, static_cast<size_t>(std::max(maximum, 0)), ms > 0 ? 0 : MSG_DONTWAIT);
    return static_cast<int>(got);
}

int Class_ModBus_Server::IPClientRead(int fd) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::IPClientRead()");
    if (stopping()) return 0;
    if (GetCommunicationStatusIP() != kOpen) {
        SetError(-201);
        return 1;
    }
    // Holds the descriptor open for this read, whoever removes the entry.
    const std::shared_ptr<Class_ListOfClient> entry = client(fd);
    if (!entry) return 1;
    // One read of what the connection holds (the wait said it is ready): no
    // quiet spell is awaited, the ADU's own length tells where it ends.
    uint8_t chunk[modbus::kMaxFrame] = {};
    const int room = static_cast<int>(sizeof chunk - std::min(entry->Pending.size(), sizeof chunk));
    const int got = LowRead(fd, room, chunk, 0);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
        KEPT_SYSLOG(LOG_DEBUG, "Lost a Client Socket on SELECT");
        RemoveIPFD(fd);
        return 0;
    }
    if (got == 0) {
        // A master that has gone waits for no answer to a half ADU.
        KEPT_SYSLOG(LOG_DEBUG, "Lost a Client Socket on READ");
        RemoveIPFD(fd);
        return 1;
    }
    KEPT_SYSLOG(LOG_DEBUG, "Read %d characters:\"%.*s\"", got, got, reinterpret_cast<const char*>(chunk));
    modbus::Bytes& pending = entry->Pending;
    if (pending.empty()) entry->PendingSince = std::chrono::steady_clock::now();
    pending.insert(pending.end(), chunk, chunk + got);
    const modbus::Framing framing = IPProtocolMode == 1 ? modbus::Framing::RtuOverTcp : modbus::Framing::Tcp;
    size_t taken = 0;
    while (taken < pending.size() && !stopping()) {
        const std::span<const uint8_t> rest(pending.data() + taken, pending.size() - taken);
        const modbus::Cut cut = modbus::next_adu(framing, rest);
        if (cut.kind == modbus::Cut::Kind::Partial) break;
        if (cut.kind == modbus::Cut::Kind::Whole) Places.asked(fd, std::chrono::steady_clock::now());
        IPClientChunk(fd, rest.first(cut.length));
        taken += cut.length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
    // The next ADU's time runs from its own first byte.
    if (taken > 0 && !pending.empty()) entry->PendingSince = std::chrono::steady_clock::now();
    return 1;
}

void Class_ModBus_Server::IPClientChunk(int fd, std::span<const uint8_t> bytes) {
    KEPT_SYSLOG(LOG_INFO, "Total %d characters READED: :\"%s\"", static_cast<int>(bytes.size()),
           modbus::hex_list(bytes).c_str());
    if (ParseModBusRequest(fd, bytes.data(), static_cast<int>(bytes.size())) == 1) {
        KEPT_SYSLOG(LOG_DEBUG, "Parsed a Valid Modbus Request");
    } else {
        // Notified before the verdict is logged: the verdict line is the
        // chunk's last act, the sign a reader of the log waits for.
        notify_system(kNotifyInvalid, 0);
        KEPT_SYSLOG(LOG_DEBUG, "Invalid Modbus Request");
    }
}

// Called with the serial lock held (the serial thread's pass holds it).
int Class_ModBus_Server::TTYClientRead(int fd) {
    KEPT_SYSLOG(LOG_DEBUG, "Call To ModBus::Class_ModBus_Server::TTYClientRead()");
    if (stopping()) return 0;
    if (GetCommunicationStatusTTY() != kOpen) {
        SetError(-201);
        return 1;
    }
    uint8_t chunk[modbus::kMaxFrame] = {};
    int gathered = 0;
    while (!stopping() && SerialPort && gathered < static_cast<int>(sizeof chunk)) {
        const int got = SerialPort->MicroSecondsRead(static_cast<int>(sizeof chunk) - gathered, chunk + gathered,
                                                     static_cast<long>(QuietGapSeconds),
                                                     static_cast<long>(QuietGapMicroseconds));
        if (got < 0) {
            // The port tells a quiet line by its error code -303.
            if (SerialPort->GetError() == -303) break;
            KEPT_SYSLOG(LOG_DEBUG, "Lost a TTY Socket on SELECT");
            SetCommunicationStatusTTY(kReadFailed);
            return 0;
        }
        if (got == 0) {
            KEPT_SYSLOG(LOG_DEBUG, "Lost a TTY Socket on READ");
            SetCommunicationStatusTTY(kLostOnRead);
            break;
        }
        KEPT_SYSLOG(LOG_DEBUG, "Read %d characters:\"%.*s\"", got, got, reinterpret_cast<const char*>(chunk + gathered));
        gathered += got;
    }
    if (gathered == 0) return 1;
    const std::span<const uint8_t> bytes(chunk, static_cast<size_t>(gathered));
    KEPT_SYSLOG(LOG_INFO, "Total %d characters READED: :\"%s\"", gathered, modbus::hex_list(bytes).c_str());
    if (ParseModBusRequest(fd, chunk, gathered) == 1)
        KEPT_SYSLOG(LOG_DEBUG, "Parsed a Valid Modbus Request");
    else
        KEPT_SYSLOG(LOG_DEBUG, "Invalid Modbus Request");
    return 1;
}

}  // namespace ModBus
