// haipaneld's link to one HAI Omni panel over Omni-Link II: the receive queue
// `cFifo`, the link `cOmniLink` with its connection thread (TCP connection,
// encrypted session set-up, receive loop), and the plain session functions
// through which the daemon's threads send and take application messages by
// session index. Framing and encryption are in omnilink_codec.
//
// Nothing here reports why a connection or a session failed: the caller sees
// only a state other than "UP". Nothing is fatal; the links live until the
// process ends, when their threads are ended and joined.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <span>
#include <thread>
#include <vector>

#include "omnilink_codec.h"
#include "unique_fd.h"

enum eConnStatus {
    eOL_ST_DOWN = 0,
    eOL_ST_CONNECTING = 1,
    eOL_ST_CONNECTED = 2,
    eOL_ST_NEGOTIATING = 3,
    eOL_ST_UP = 4,
    eOL_ST_DISCONNECTING = 5,  // named for completeness; no link enters it
};

// Bounded queue of byte buffers; a full queue gives up its oldest buffer for
// the new one. Every operation holds the one lock.
class cFifo {
public:
    cFifo(uint16_t maxElements, uint16_t maxSize);

    uint16_t CurElements();
    // 1 when stored, 0 when the buffer is longer than a slot.
    int AddBuffer(std::span<const uint8_t> bufPtr);
    // Takes the oldest buffer into `bufPtr`, at most its size; `bufLen` gets
    // the bytes copied. 1 when a buffer was taken, 0 when none was held.
    int GetBuffer(std::span<uint8_t> bufPtr, uint16_t& bufLen);
    // Waits until a buffer is held or `limit` has passed; true when one is.
    bool WaitBuffer(std::chrono::microseconds limit);

private:
    const uint16_t m_MaxElements;
    const uint16_t m_MaxSize;
    std::vector<uint16_t> m_BufferLen;
    std::vector<std::vector<uint8_t>> m_BufferPtr;
    uint16_t m_NumElements = 0;
    uint16_t m_IndexAdd = 0;
    std::mutex m_Protector;
    std::condition_variable m_Added;
};

// One link. The constructor starts its connection thread, which waits for
// Connect; the destructor ends and joins it.
class cOmniLink {
public:
    // The receive queue: 100 messages of up to 256 bytes (type and data).
    static constexpr uint16_t kQueueElements = 100;
    static constexpr uint16_t kQueueSize = 256;

    cOmniLink();
    ~cOmniLink();
    cOmniLink(const cOmniLink&) = delete;
    cOmniLink& operator=(const cOmniLink&) = delete;

    eConnStatus GetState();
    // Waits up to `limit` for the link to reach `wanted`; true when it has.
    bool WaitState(eConnStatus wanted, std::chrono::milliseconds limit);
    // Only from down: stores the panel's address, port, private key and the
    // handshake's read limit in milliseconds, and starts the connection.
    // 0 also when the link was not down and the call was ignored.
    int Connect(const std::array<uint8_t, 4>& ipAddress, uint16_t port, const omnilink::Key& privateKey,
                uint16_t timeOut);
    // When up: tells the panel the session ends and closes the connection;
    // returns once the link is down. 0.
    int Disconnect();
    // When up: the message under the next sequence number. 0 whether sent or
    // not; -1 for more data than the length byte can count (nothing sent).
    int Send(uint8_t msgType, std::span<const uint8_t> msg);
    // When up: the oldest queued message. Its data length (0 when none was
    // queued, it had no data, or the link is not up).
    int Receive(uint8_t& msgType, std::array<uint8_t, 255>& msgPtr, uint16_t& msgLen);
    // Waits up to `limit` for a queued message, whatever the link's state.
    bool WaitReceive(std::chrono::microseconds limit) { return m_RecvFifo.WaitBuffer(limit); }

    // Kept for a caller that wants them; the link itself sets no code.
    void SetErrorCodes(int returnCode, int socketCode);
    void GetErrorCodes(int& returnCode, int& socketCode);

private:
    void ConnectionThread();
    bool OpenSocket();
    bool Negotiate();
    void ReceiveLoop();
    void CloseSocket();
    void SetState(eConnStatus state);

    eConnStatus m_MainState = eOL_ST_DOWN;
    std::mutex m_MainStateProt;
    std::condition_variable m_MainStateChanged;  // Disconnect waits for down
    // The socket, the key, the sequence number and each packet's write are
    // taken under this one lock, so that packets of the daemon's threads do
    // not interleave and each carries its own number. Only the connection
    // thread closes the socket; everybody else shuts it down.
    std::mutex m_SendProt;
    UniqueFd m_Socket;
    bool m_Stopping = false;  // under m_SendProt: the process ends
    int m_ReturnCode = 0;
    int m_SocketCode = 0;
    cFifo m_RecvFifo{kQueueElements, kQueueSize};
    std::array<uint8_t, 4> m_IpAddress{};
    uint16_t m_TcpPort = 0;
    omnilink::Key m_EncKey{};  // private key, then the session key: never logged
    uint16_t m_TimeOut = 0;
    uint16_t m_SeqNum = 0;
    std::counting_semaphore<> m_StartConnection{0};
    std::thread m_ConnectThreadHandle;  // last: starts once everything above exists
};

// The session table: one link per session index, made by Initialize and kept
// until the process ends.
extern std::vector<std::unique_ptr<cOmniLink>> mainInteractivePtr;
extern uint16_t mainInteractiveNum;

// Session functions. An index at or beyond mainInteractiveNum gives -1
// ("INVALID SESSION" for GetStateStr).
int Initialize(uint16_t numSes);  // 0; -1 for 0 links or a second call
int GetState(uint16_t sesIdx);
// 1 once the link is in `state` within `milliseconds`, 0 when it is not, -1
// for an invalid session.
int WaitState(uint16_t sesIdx, int state, long milliseconds);
const char* GetStateStr(uint16_t sesIdx);
int Connect(uint16_t sesIdx, const std::array<uint8_t, 4>& ipAddress, uint16_t port,
            const omnilink::Key& privateKey, uint16_t timeOut);
int Disconnect(uint16_t sesIdx);
int Send(uint16_t sesIdx, uint8_t msgType, std::span<const uint8_t> msg);
int Receive(uint16_t sesIdx, uint8_t& msgType, std::array<uint8_t, 255>& msgPtr, uint16_t& msgLen);
// 1 when a message is queued within `microseconds`, 0 when none came, -1 for
// an invalid session.
int WaitReceive(uint16_t sesIdx, long microseconds);
// Turns the panel's notifications on (1) or off: message type 21 with one byte.
int LogActivation(uint16_t sesIdx, int active);
