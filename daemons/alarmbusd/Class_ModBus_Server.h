// ModBus::Class_ModBus_Server: alarmbusd's ModBus slave. On top of the
// register map it keeps a TCP listener with its connected masters, a serial
// port (RS232 or RS485), the status of each side, a notify pipe through which
// the daemon's loop learns of every served request and every status change,
// and three worker threads: accept, TCP read and serial read. Each read thread
// gathers one request into a chunk (the line or the connection stays quiet)
// and hands it to ParseModBusRequest, which answers on the same channel: on
// a TCP connection each ADU by its own length (every whole one of a read, in
// order; the start of the next kept for the following read), on the serial
// line a frame ended by the line's quiet.
//
// Created by the daemon when ModBus is configured; destroyed at its exit.
// Nothing here ends the process: failures leave the error code and text and
// move a side's status away from 0 until the daemon reopens it.
//
// Threads end cooperatively: each waits in poll() beside a wake pipe of its
// own, so that an end or a closing side cuts the wait short; none is
// cancelled, so none dies holding a lock. A client's descriptor belongs to
// its list entry and is shared with a read in progress, so that a removal
// never closes a descriptor another thread is still reading.
#pragma once

#include <netinet/in.h>
#include <syslog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ClassTTYSocket.h"
#include "Class_ModBus_Map.h"
#include "connection_places.h"
#include "device_link.h"
#include "modbus_codec.h"
#include "unique_fd.h"

namespace ModBus {

class Class_ListOfClient {
public:
    Class_ListOfClient();
    ~Class_ListOfClient();
    Class_ListOfClient(const Class_ListOfClient&) = delete;
    Class_ListOfClient& operator=(const Class_ListOfClient&) = delete;

    // The entry owns its descriptor from here on.
    void SetFD(int fd);
    int GetFD();
    void SetAddress(const std::string& address);
    std::string GetAddress();
    void SetPort(int port);
    int GetPort();
    // Ends the connection for every reader at once (they see its end);
    // the descriptor closes with the last holder of the entry.
    void Hangup();

    // The bytes of an ADU not yet whole, and since when they wait for the
    // rest; only the TCP read thread touches them.
    modbus::Bytes Pending;
    std::chrono::steady_clock::time_point PendingSince;

private:
    UniqueFd Descriptor;
    std::string Address;
    int Port = 0;
};

// The descriptor of a master's entry, for the places that hold the entries
// (connection_places.h).
inline int descriptor_of(const std::shared_ptr<Class_ListOfClient>& entry) { return entry ? entry->GetFD() : -1; }

class Class_ModBus_Server : public Class_ModBus_Map {
public:
    // Communication status of each side.
    static constexpr int32_t kOpen = 0;
    static constexpr int32_t kLostOnRead = -2;
    static constexpr int32_t kClosed = -3;
    static constexpr int32_t kWaitFailed = -4;
    static constexpr int32_t kAcceptFailed = -5;
    static constexpr int32_t kReadFailed = -6;
    // Notification types of "ModBus System".
    static constexpr uint8_t kNotifyIPStatus = 0;
    static constexpr uint8_t kNotifyTTYStatus = 1;
    static constexpr uint8_t kNotifyInvalid = 2;
    static constexpr uint8_t kNotifyClientAdded = 3;
    static constexpr uint8_t kNotifyClientRemoved = 4;
    // The listener keeps at most this many masters; one more is closed at
    // accept (a select() set would overflow past 1024 descriptors, and every
    // master costs the read thread a share of each pass), unless the place
    // rule (connection_places.h) makes room for it.
    static constexpr size_t kMaxClients = 32;
    // The start of an ADU whose rest has not come this long after it is
    // dropped (handed on as it is, to be refused), so that a master that
    // stops half way does not glue its next request to it.
    static constexpr int kChunkMs = 1000;
    static constexpr int kTimeout = -2;  // LowRead: the wait ran out

    Class_ModBus_Server() : Class_ModBus_Server(nullptr) {}
    explicit Class_ModBus_Server(devlink::StopFlag stop);
    ~Class_ModBus_Server() override;

    // Asked on a read thread once the map has taken a single coil write,
    // before the write is answered: 0 answers it as done, anything else is
    // the exception code the master gets instead (and nothing is notified).
    // The daemon's coils are orders to the panel: a success must mean the
    // order goes out. Set before a side opens.
    using CoilGate = std::function<uint8_t(uint16_t address, uint16_t value)>;
    void SetCoilGate(CoilGate gate) { Gate = std::move(gate); }

    int SetModBusAddress(int32_t address);
    int ConfigureServerIP_Protocol(int32_t mode);
    int ConfigureServerIP(const char* address, int32_t port, int32_t maxConnections);
    int ConfigureServerTTY(const char* device, uint32_t speed, bool rs485);
    int StartListeningIP();
    // The masters served first are kept in `path` on lasting storage, and
    // rank after `known` (see connection_places.h); before the listener opens.
    void KeepFirstServed(const std::string& path, const std::vector<std::string>& known);
    int StopListeningIP();
    int StartListeningTTY();
    int StopListeningTTY();
    int32_t GetCommunicationStatusIP();
    int32_t GetCommunicationStatusTTY();
    void SetCommunicationStatusIP(int32_t status);
    void SetCommunicationStatusTTY(int32_t status);

    int ActivateNotify();
    void DisableNotify();
    // A successful read (FC01 to FC03) is told on the pipe only while this is
    // on (the default). A reader that does nothing with reads turns it off, so
    // that a master's polls do not wake it for each request.
    void SetNotifyReads(bool on) { NotifyReadsOn.store(on, std::memory_order_relaxed); }
    // `master`: the IPv4 address (network order) of the TCP master whose
    // request the record tells of, 0 for the serial line and the status
    // records; the daemon keeps its password back-off per master by it.
    // `written`: the register values of a multiple write as the request
    // carried them (two bytes each, high byte first), of which the record
    // keeps the first modbus::kNotifyValues.
    int SendNotify(uint8_t length, const char* text, uint8_t type, uint32_t first, uint32_t second,
                   uint32_t master = 0, std::span<const uint8_t> written = {});

    // The entry takes the descriptor only on success; on failure the caller
    // still owns it.
    int AddIPFD(int fd, const std::string& address, int port);
    int RemoveIPFD(int fd);
    void CloseAllListenedIP();
    size_t ClientCount();

    int CreateAcceptThread();
    int CreateReadtThread();
    int CreateReadTTYThread();
    int DestroyAcceptThread();
    int DestroyReadIPThread();
    int DestroyReadTTYThread();
    int StartAcceptThread();
    int StartReadIPThread();
    int StartReadTTYThread();
    int StopAcceptThread();
    int StopReadIPThread();
    int StopReadTTYThread();

    // ---- Request handling ----
    int ParseModBusRequest(int fd, const uint8_t* bytes, int length);
    // The same on a framing the caller names (the fuzzer's way in).
    int ParseRequestIn(modbus::Framing framing, int fd, std::span<const uint8_t> chunk);
    int Function01(uint16_t start, uint16_t count, modbus::Bytes& answer);
    int Function02(uint16_t start, uint16_t count, modbus::Bytes& answer);
    int Function03(uint16_t start, uint16_t count, modbus::Bytes& answer);
    int Function04(modbus::Bytes& answer);
    int Function05(uint16_t address, uint16_t value, modbus::Bytes& answer);
    int Function06(uint16_t address, uint16_t value, modbus::Bytes& answer);
    int Function07(modbus::Bytes& answer);
    int Function15(uint16_t start, uint16_t count, uint8_t byteCount, std::span<const uint8_t> values,
                   modbus::Bytes& answer);
    int Function16(uint16_t start, uint16_t count, uint8_t byteCount, std::span<const uint8_t> values,
                   modbus::Bytes& answer);
    // A ModBus TCP answer carries the request's unit id back, as the
    // protocol has the slave do (a gateway routes the answer by it).
    int SendResponse(int fd, int mode, uint16_t protocol, uint16_t transaction, std::span<const uint8_t> pdu,
                     uint8_t unit);
    int SendTTYResponse(std::span<const uint8_t> pdu);
    int LowWrite(int fd, std::span<const uint8_t> bytes);
    int CheckCRC(std::span<const uint8_t> bytes);

    // ---- Reads of the worker threads ----
    int IPClientRead(int fd);
    // One ADU received on a TCP connection: parsed, answered, its verdict
    // logged (and notified when invalid).
    void IPClientChunk(int fd, std::span<const uint8_t> chunk);
    int TTYClientRead(int fd);
    // Bytes, 0 for a closed peer, -1 for a failure, kTimeout when nothing
    // came within `milliseconds`.
    int LowRead(int fd, int maximum, uint8_t* buffer, int milliseconds);

    void SetError(int32_t code);
    void SetErrorString(const std::string& text);
    int32_t GetError() { return Error.code(); }
    std::string GetErrorString() { return Error.text(); }
    static const char* Version() { return "0.0.0"; }

    // For the tests and the daemon's log: what the server holds.
    uint32_t GapSeconds() const { return QuietGapSeconds; }
    uint32_t GapMicroseconds() const { return QuietGapMicroseconds; }
    int32_t OwnAddress() const { return ModBusAddress; }

private:
    // The accept, TCP-read and serial-read threads share one body (run): each
    // passes while its side is open and rests while it is closed.
    struct Worker {
        const char* name;  // "Accept", "ReadIP", "ReadTTY"
        int32_t (Class_ModBus_Server::*side_status)();
        void (Class_ModBus_Server::*pass)();
        // The rest while the side is closed ends on the wake pipe too (else
        // on an exit only): the TCP-read thread reads the first client of a
        // side opened again (AddIPFD wakes it) at once, not after the rest
        // of a second.
        bool rests_on_wake;
        devlink::GatedThread thread;
        UniqueFd wake_read;
        UniqueFd wake_write;
        std::atomic<bool> started{false};
    };

    CoilGate Gate;
    uint32_t QuietGapSeconds = 1;
    uint32_t QuietGapMicroseconds = 0;
    devlink::StopFlag Stop;
    devlink::LastError Error;

    // The masters' entries in their places, the one list of them: taken by
    // the accept thread, asked on by the TCP read thread, let go by whoever
    // removes a client. Shared, so that an entry removed meanwhile keeps its
    // descriptor open for a read thread's pass that still holds it.
    // The first-served file's losses are error lines, as the known masters
    // file's are: the shipped log mask keeps them, and the admin must learn
    // that the ranks were forgotten.
    PeerPlaces<std::shared_ptr<Class_ListOfClient>> Places{
        kMaxClients, PeerKind::Asks,
        [](const std::string& line) { syslog(LOG_NOTICE, "ModBus Slave connections %s", line.c_str()); },
        [](const std::string& line) { syslog(LOG_ERR, "ModBus Slave connections %s", line.c_str()); }};

    // Held by the serial thread around a read, and by the side's opening and
    // closing, so that the port object never goes while it is read.
    std::mutex SerialLock;
    std::unique_ptr<LIB_TTYSOCKET::ClassTTYSocket> SerialPort;
    // Held by the accept thread around its wait and accept, and by the
    // listener's opening and closing.
    std::mutex ListenLock;
    UniqueFd Listener;

    std::mutex IPStatusLock;
    int32_t IPStatus = kClosed;
    std::mutex TTYStatusLock;
    int32_t TTYStatus = kClosed;

    std::atomic<int32_t> SocketType{0};
    std::atomic<int32_t> IPProtocolMode{0};
    std::atomic<int> SerialFD{-1};
    std::atomic<int32_t> ModBusAddress{1};
    bool RS485 = false;
    int32_t RTSMode = 2;
    int32_t RTSDelayBefore = 10;
    int32_t RTSDelayAfter = 100;

    devlink::NotifyPipe Notify{"Notify"};
    std::atomic<bool> NotifyReadsOn{true};

    Worker Accept{"Accept", &Class_ModBus_Server::GetCommunicationStatusIP, &Class_ModBus_Server::accept_pass, false,
                  {}, {}, {}, {}};
    Worker ReadIP{"ReadIP", &Class_ModBus_Server::GetCommunicationStatusIP, &Class_ModBus_Server::read_ip_pass, true,
                  {}, {}, {}, {}};
    Worker ReadTTY{"ReadTTY", &Class_ModBus_Server::GetCommunicationStatusTTY, &Class_ModBus_Server::read_tty_pass,
                   false, {}, {}, {}, {}};

    std::mutex ConfigLock;
    std::optional<std::string> IPAddress;
    int32_t Port = 0;
    std::optional<std::string> SerialDevice;
    uint32_t SerialSpeed = 0;

    bool stopping() const { return devlink::raised(Stop); }
    int fail(const std::string& text);
    int fail_with(int32_t code, const std::string& text);
    void wake(Worker& worker);
    int create(Worker& worker, bool checkStop);
    int destroy(Worker& worker);
    int start(Worker& worker);
    int stop(Worker& worker);
    // Waits up to `ms` for the worker's wake pipe; false once it is to end.
    bool idle(Worker& worker, int ms);

    void run(Worker& worker);
    void accept_pass();
    void read_ip_pass();
    void read_tty_pass();

    void notify_message(uint8_t function, uint32_t first, uint32_t second, uint32_t master,
                        std::span<const uint8_t> written);
    // The IPv4 address of the TCP master on `fd` (network order), 0 for none.
    uint32_t master_of(int fd);
    void notify_system(uint8_t type, uint32_t first);
    std::shared_ptr<Class_ListOfClient> client(int fd);
    int read_bits(bool coils, uint16_t start, uint16_t count, modbus::Bytes& answer);
};

}  // namespace ModBus
