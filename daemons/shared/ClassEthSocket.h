// LIB_EthSOCKET::ClassEthSocket: a TCP client connection of the older daemons
// to one IPv4 address and port (the El.Mo. link to an ETRLAN module), with a
// status, the last error, and three optional background threads: a connect
// thread that keeps the connection up, a read thread that queues received
// blocks, a write thread that sends queued blocks. Reads and writes act
// directly on the socket, or through the FIFOs once the thread exists.
//
// Every operation logs its name at debug level, refuses while the process's
// stop flag is raised and reports through its result and the last error;
// none ends the process, and a send never raises SIGPIPE. Direct reads and
// writes take no lock: the owner serializes them.
//
// The threads end cooperatively (devlink::GatedThread): destroying one asks
// it to end, wakes its waits and joins it; the read thread waits for input in
// short slices so that it is never held in a receive without limit. A read
// thread that was created and never started can be stopped and destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <optional>
#include <string>

#include "ClassFiFo.h"
#include "device_link.h"
#include "unique_fd.h"

namespace LIB_EthSOCKET {

class ClassEthSocket {
public:
    static constexpr int kClosed = -3;
    static constexpr int kConnecting = -4;
    static constexpr int kConnected = 0;
    static constexpr int kFailed = -1;
    static constexpr int kReadFailed = -2;
    static constexpr uint32_t kFifoSlots = 128;
    static constexpr uint32_t kFifoSlotSize = 256;

    explicit ClassEthSocket(devlink::StopFlag stop = nullptr);
    ClassEthSocket(const ClassEthSocket&) = delete;
    ClassEthSocket& operator=(const ClassEthSocket&) = delete;
    ~ClassEthSocket();

    int SetIPAddress(const char* address);
    int SetIPPort(int port);
    int SetIPPortType(int type);
    int Open();
    int Close();
    int Flush();
    int Write(int length, const void* bytes, bool front, bool direct);
    int LocalWrite(int length, const void* bytes);
    int LowWrite(int length, const void* bytes);
    int Read(int maximum, void* buffer, int milliseconds, bool direct);
    int LocalRead(int maximum, void* buffer, int milliseconds);
    int LowRead(int maximum, void* buffer, int milliseconds);

    int GetCommunicationStatus() { return Status.get(); }
    void SetCommunicationStatus(int status) { Status.set(status); }
    int GetFD() const;
    int GetError() { return Error.code(); }
    std::string GetErrorString() { return Error.text(); }
    static const char* GetVersion() { return "2.0.0"; }
    void SetError(int code) { Error.set(code); }
    void SetErrorString(const std::string& text) { Error.set_text(text); }

    int CreateConnectThread();
    int CreateReadThread();
    int CreateWriteThread();
    int StartConnectThread();
    int StartReadThread();
    int StartWriteThread();
    int StopConnectThread();
    int StopReadThread();
    int StopWriteThread();
    int DestroyConnectThread();
    int DestroyReadThread();
    int DestroyWriteThread();

    // For the tests: the queued blocks each way.
    uint32_t QueuedReads() { return ReadFifo ? ReadFifo->GetCount() : 0; }
    uint32_t QueuedWrites() { return WriteFifo ? WriteFifo->GetCount() : 0; }

private:
    std::optional<std::string> Address;
    int Port = 0;
    // The connect thread closes and opens the socket while the other threads
    // and the owner use it: a user holds the lock shared for as long as it
    // uses the descriptor, Close takes it whole, so that no descriptor is
    // closed (and its number given to another file) under a receive.
    mutable std::shared_mutex SocketLock;
    UniqueFd Socket;
    int Type = 0;
    devlink::LockedStatus Status{kClosed};
    std::unique_ptr<LIB_FIFO::ClassFiFo> WriteFifo;
    std::unique_ptr<LIB_FIFO::ClassFiFo> ReadFifo;
    devlink::GatedThread ConnectThread;
    devlink::GatedThread ReadThread;
    devlink::GatedThread WriteThread;
    devlink::LastError Error{devlink::kEthernetSocketTexts};
    devlink::StopFlag Stop;

    int fail(int code, const std::string& text, int result);
    template <class Use>
    auto with_socket(Use use) const {
        const std::shared_lock lock(SocketLock);
        return use(Socket ? Socket.get() : 0);
    }
    bool set_blocking(bool blocking);
    bool LocalConnectPass();
    bool LocalReadPass();
    bool LocalWritePass();
    int stop_thread(devlink::GatedThread& thread, const char* name);
};

}  // namespace LIB_EthSOCKET
