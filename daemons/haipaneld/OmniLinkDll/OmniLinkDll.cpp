// The Omni-Link II link: one connection thread per link owns the TCP
// connection and the reading; the daemon's threads send under the link's send
// lock and take messages from its queue.
#include "OmniLinkDll.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "deadline_io.h"
#include "logging.h"
#include "sockets.h"

namespace {

using omnilink::ReadStatus;

// A panel that accepts the connection and never answers must not keep the
// link in NEGOTIATING for good: without a limit from the caller, each read of
// the handshake waits this long.
constexpr std::chrono::milliseconds kHandshakeDefaultLimit{5000};
constexpr size_t kHandshakeChunk = 256;

struct StateRow {
    eConnStatus state;
    const char* text;
};
constexpr StateRow kStateTexts[] = {
    {eOL_ST_DOWN, "DOWN"},
    {eOL_ST_CONNECTING, "CONNECTING"},
    {eOL_ST_CONNECTED, "CONNECTED"},
    {eOL_ST_NEGOTIATING, "NEGOTIATING"},
    {eOL_ST_UP, "UP"},
    {eOL_ST_DISCONNECTING, "DISCONNECTING"},
};

const char* state_text(int state) {
    for (const StateRow& row : kStateTexts)
        if (row.state == state) return row.text;
    return "UNKNOWN";
}

// The view only borrows the bytes. Passing a freshly built packet straight into send_whole works
// because the temporary lives until the whole expression ends; a view kept beyond that would
// dangle.
std::string_view as_text(const omnilink::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ---- cFifo ----

cFifo::cFifo(uint16_t maxElements, uint16_t maxSize)
    : m_MaxElements(maxElements),
      m_MaxSize(maxSize),
      m_BufferLen(maxElements, 0),
      m_BufferPtr(maxElements, std::vector<uint8_t>(maxSize)) {}

uint16_t cFifo::CurElements() {
    const std::lock_guard lock(m_Protector);
    return m_NumElements;
}

// Returns 0 and stores nothing when the message is larger than a slot. A full queue is no failure:
// the oldest message is overwritten and the call still returns 1.
int cFifo::AddBuffer(std::span<const uint8_t> bufPtr) {
    if (bufPtr.size() > m_MaxSize) return 0;
    const std::lock_guard lock(m_Protector);
    std::copy(bufPtr.begin(), bufPtr.end(), m_BufferPtr[m_IndexAdd].begin());
    m_BufferLen[m_IndexAdd] = static_cast<uint16_t>(bufPtr.size());
    m_IndexAdd = static_cast<uint16_t>((m_IndexAdd + 1) % m_MaxElements);
    // Full: the slot just written was the oldest one's.
    if (m_NumElements < m_MaxElements) ++m_NumElements;
    m_Added.notify_all();
    return 1;
}

// Returns true at once if a message is already queued and false when the limit passes. It removes
// nothing, so with several readers another one may take the message before GetBuffer is called.
bool cFifo::WaitBuffer(std::chrono::microseconds limit) {
    std::unique_lock lock(m_Protector);
    return m_Added.wait_for(lock, limit, [this] { return m_NumElements > 0; });
}

int cFifo::GetBuffer(std::span<uint8_t> bufPtr, uint16_t& bufLen) {
    const std::lock_guard lock(m_Protector);
    bufLen = 0;
    if (m_NumElements == 0) return 0;
    // The oldest message lies m_NumElements slots behind the next one to write. With 8 slots,
    // m_IndexAdd 2 and 5 messages, it is (2 + 8 - 5) % 8 = 5. Adding the capacity before
    // subtracting keeps the unsigned sum from going below zero.
    const size_t oldest = (size_t{m_IndexAdd} + m_MaxElements - m_NumElements) % m_MaxElements;
    // A message longer than the caller's buffer is cut to fit, and the rest is lost because the
    // slot is given up below.
    bufLen = static_cast<uint16_t>(std::min<size_t>(m_BufferLen[oldest], bufPtr.size()));
    std::copy_n(m_BufferPtr[oldest].begin(), bufLen, bufPtr.begin());
    --m_NumElements;
    return 1;
}

// ---- cOmniLink ----

cOmniLink::cOmniLink() : m_ConnectThreadHandle([this] { ConnectionThread(); }) {}

cOmniLink::~cOmniLink() {
    {
        // A read of the thread on the socket returns at once after the
        // shutdown; the thread then finds the stop before its next wait.
        const std::lock_guard lock(m_SendProt);
        m_Stopping = true;
        if (m_Socket) ::shutdown(m_Socket.get(), SHUT_RDWR);
    }
    // Wakes a thread that is waiting for a connection; m_Stopping is already set, so it ends
    // instead of connecting. The join must finish before the members the thread uses are
    // destroyed.
    m_StartConnection.release();
    m_ConnectThreadHandle.join();
}

eConnStatus cOmniLink::GetState() {
    const std::lock_guard lock(m_MainStateProt);
    return m_MainState;
}

// Only the current state is looked at: one that is entered and left again before this thread gets
// the lock goes unseen, and the wait goes on.
bool cOmniLink::WaitState(eConnStatus wanted, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_MainStateProt);
    return m_MainStateChanged.wait_for(lock, limit, [&] { return m_MainState == wanted; });
}

// Also called while m_SendProt is held, which fixes the lock order: m_SendProt first, then
// m_MainStateProt. Taking them the other way round could deadlock.
void cOmniLink::SetState(eConnStatus state) {
    {
        const std::lock_guard lock(m_MainStateProt);
        m_MainState = state;
    }
    m_MainStateChanged.notify_all();
}

// Only starts the attempt, so the result has to be learned from the state. It returns 0 as well
// when the link is not down, in which case the new parameters are ignored.
int cOmniLink::Connect(const std::array<uint8_t, 4>& ipAddress, uint16_t port, const omnilink::Key& privateKey,
                       uint16_t timeOut) {
    {
        // Leaving down here, not in the thread, so that a second Connect
        // before the thread wakes cannot start a second session later.
        const std::lock_guard lock(m_MainStateProt);
        if (m_MainState != eOL_ST_DOWN) return 0;
        m_MainState = eOL_ST_CONNECTING;
    }
    {
        const std::lock_guard lock(m_SendProt);
        m_IpAddress = ipAddress;
        m_TcpPort = port;
        m_EncKey = privateKey;
        m_TimeOut = timeOut;
    }
    // Released only after the parameters are stored, because OpenSocket reads the address and port
    // without taking the lock.
    m_StartConnection.release();
    return 0;
}

// Blocks until the connection thread has closed the socket, so that a Connect made afterwards
// finds the link down. A link that is not up is left as it is.
int cOmniLink::Disconnect() {
    {
        const std::lock_guard lock(m_SendProt);
        if (GetState() != eOL_ST_UP) return 0;
        send_whole(m_Socket.get(), as_text(omnilink::control_packet(omnilink::kSessionTerminatedPacket)));
        // The thread is blocked reading this socket: the shutdown wakes it,
        // and it alone closes the descriptor, so that no other thread can be
        // handed the same number while the read is still on it.
        ::shutdown(m_Socket.get(), SHUT_RDWR);
        // Set while m_SendProt is still held: the thread woken by the shutdown has to wait for
        // that lock in CloseSocket, so its DOWN comes after this state and not before.
        SetState(eOL_ST_CONNECTED);
    }
    // The send lock has been given up by now. Holding it through this wait would deadlock, as
    // CloseSocket needs it before it can report DOWN.
    std::unique_lock lock(m_MainStateProt);
    m_MainStateChanged.wait(lock, [this] { return m_MainState != eOL_ST_CONNECTED; });
    return 0;
}

// -1 means the data is too long for a packet. 0 does not mean delivered: it is also returned when
// the link is not up, and the result of the write is not passed on.
int cOmniLink::Send(uint8_t msgType, std::span<const uint8_t> msg) {
    if (msg.size() > omnilink::kLayout.max_data) return -1;
    const std::lock_guard lock(m_SendProt);
    if (GetState() != eOL_ST_UP) return 0;
    // Numbering and sending under one lock keeps two senders from sharing a number or mixing their
    // bytes.
    ++m_SeqNum;
    send_whole(m_Socket.get(), as_text(omnilink::message_packet(m_SeqNum, msgType, msg, m_EncKey)));
    return 0;
}

int cOmniLink::Receive(uint8_t& msgType, std::array<uint8_t, 255>& msgPtr, uint16_t& msgLen) {
    msgLen = 0;
    if (GetState() != eOL_ST_UP) return 0;
    std::array<uint8_t, kQueueSize> message{};
    uint16_t length = 0;
    if (m_RecvFifo.GetBuffer(message, length) == 0 || length == 0) return 0;
    // A queued message starts with its type byte, so a length of 6 is the type and 5 bytes of
    // data.
    msgType = message[0];
    msgLen = static_cast<uint16_t>(length - 1);
    std::copy_n(message.begin() + 1, msgLen, msgPtr.begin());
    return msgLen;
}

void cOmniLink::SetErrorCodes(int returnCode, int socketCode) {
    const std::lock_guard lock(m_SendProt);
    m_ReturnCode = returnCode;
    m_SocketCode = socketCode;
}

// Both codes are read under one lock, so a pair is never half from one SetErrorCodes call and half
// from another.
void cOmniLink::GetErrorCodes(int& returnCode, int& socketCode) {
    const std::lock_guard lock(m_SendProt);
    returnCode = m_ReturnCode;
    socketCode = m_SocketCode;
}

// Each pass serves one connection attempt from start to close, then waits for the next Connect.
// CloseSocket also runs after a failed handshake, while a failed OpenSocket has already set DOWN
// itself.
void cOmniLink::ConnectionThread() {
    for (;;) {
        m_StartConnection.acquire();
        {
            const std::lock_guard lock(m_SendProt);
            if (m_Stopping) return;
        }
        if (!OpenSocket()) continue;
        if (Negotiate()) ReceiveLoop();
        CloseSocket();
    }
}

bool cOmniLink::OpenSocket() {
    SetState(eOL_ST_CONNECTING);
    char address[16];
    snprintf(address, sizeof address, "%u.%u.%u.%u", m_IpAddress[0], m_IpAddress[1], m_IpAddress[2],
             m_IpAddress[3]);
    UniqueFd fd(make_internettcpclient_socket(address, m_TcpPort));
    {
        const std::lock_guard lock(m_SendProt);
        // The stop is tested under the lock the destructor takes. If it came while connecting, the
        // descriptor is not stored and closes on return, since the destructor's shutdown had no
        // socket to act on.
        if (fd && !m_Stopping) m_Socket = std::move(fd);
    }
    if (!m_Socket) {
        SetState(eOL_ST_DOWN);
        return false;
    }
    SetState(eOL_ST_CONNECTED);
    return true;
}

// Asks for a session, derives the session key from the id in the answer, then proves the key with
// a secure request that the panel must acknowledge. Any step that fails ends the attempt, and the
// thread closes the socket.
bool cOmniLink::Negotiate() {
    SetState(eOL_ST_NEGOTIATING);
    const int fd = m_Socket.get();
    // The limit starts afresh for each of the two reads, so with the default they can take up to
    // 10 seconds together.
    const auto limit = m_TimeOut != 0 ? std::chrono::milliseconds(m_TimeOut) : kHandshakeDefaultLimit;
    std::array<uint8_t, kHandshakeChunk> chunk{};
    const auto read_chunk = [&]() -> std::span<const uint8_t> {
        const ssize_t n = recv_before(fd, chunk.data(), chunk.size(), std::chrono::steady_clock::now() + limit);
        // A time-out, an error and a closed connection all become an empty span, leaving the
        // refusal to the check of the answer.
        return {chunk.data(), n > 0 ? static_cast<size_t>(n) : 0};
    };
    const auto failed = [this] {
        // Not DOWN yet, because the socket is still open; Connect is refused until CloseSocket has
        // run.
        SetState(eOL_ST_CONNECTED);
        return false;
    };

    if (!send_whole(fd, as_text(omnilink::control_packet(omnilink::kNewSessionPacket)))) return failed();
    const std::optional<omnilink::SessionId> id = omnilink::read_new_session_ack(read_chunk());
    if (!id) return failed();
    omnilink::Key key;
    {
        // Derived afresh at every session from the private key Connect stored.
        const std::lock_guard lock(m_SendProt);
        // This replaces the private key, so each session relies on Connect having stored it again
        // first.
        m_EncKey = omnilink::session_key(m_EncKey, *id);
        key = m_EncKey;
    }
    if (!send_whole(fd, as_text(omnilink::secure_request_packet(*id, key)))) return failed();
    if (!omnilink::is_secure_ack(read_chunk())) return failed();
    const std::lock_guard lock(m_SendProt);
    // The sequence number and the UP state change under one send lock, so the first Send to see UP
    // continues from the handshake's number.
    m_SeqNum = omnilink::kSecureRequestPacket.sequence;
    SetState(eOL_ST_UP);
    return true;
}

void cOmniLink::ReceiveLoop() {
    omnilink::Key key;
    {
        const std::lock_guard lock(m_SendProt);
        // One copy serves the whole session: Connect, which could replace the key, is refused
        // until the link is down.
        key = m_EncKey;
    }
    const int fd = m_Socket.get();
    omnilink::ReceiveBuffer buffer;
    for (;;) {
        // Packets already buffered are taken before the socket is read again, since one read may
        // bring several.
        const omnilink::PacketRead read = buffer.take(key);
        switch (read.status) {
            case ReadStatus::NeedMore: {
                if (GetState() != eOL_ST_UP) return;
                // No time limit: a quiet plant sends nothing for long spells.
                // Disconnect and the process end wake this read by shutting
                // the socket down.
                const std::span<uint8_t> room = buffer.room();
                ssize_t n;
                do n = ::recv(fd, room.data(), room.size(), 0);
                while (n < 0 && errno == EINTR);
                // 0 means that the panel closed the connection or that the socket was shut down
                // here; either way the session ends and the caller closes up.
                if (n <= 0) return;
                buffer.filled(static_cast<size_t>(n));
                break;
            }
            case ReadStatus::WrongType:
                break;
            case ReadStatus::BadStart:
                warning("OmniLinkDll->receive: dropped a packet from the panel with a wrong start character");
                break;
            case ReadStatus::BadCrc:
                warning("OmniLinkDll->receive: dropped a packet from the panel with a wrong CRC (sequence %u)",
                        static_cast<unsigned>(read.sequence));
                break;
            case ReadStatus::Message:
                // The message is copied into the queue, so the daemon's threads never touch the
                // receive buffer. If they fall behind, the oldest messages give way.
                m_RecvFifo.AddBuffer({read.message.data(), read.length});
                break;
        }
    }
}

void cOmniLink::CloseSocket() {
    {
        const std::lock_guard lock(m_SendProt);
        // Done under the send lock, so a send in progress finishes before the descriptor is closed
        // and its number can be reused.
        if (m_Socket) ::shutdown(m_Socket.get(), SHUT_RDWR);
        m_Socket.reset();
    }
    // Comes last: DOWN lets a new Connect in and releases a waiting Disconnect, and both count on
    // the old socket being gone.
    SetState(eOL_ST_DOWN);
}

// ---- session functions ----

std::vector<std::unique_ptr<cOmniLink>> mainInteractivePtr;
uint16_t mainInteractiveNum = 0;

namespace {

// The null result for an index out of range is what the functions below turn into -1 or their own
// error text.
cOmniLink* session(uint16_t sesIdx) { return sesIdx < mainInteractiveNum ? mainInteractivePtr[sesIdx].get() : nullptr; }

}  // namespace

// Works once: a count of 0 or a second call gives -1 and changes nothing. Constructing a link also
// starts its thread, which then waits for Connect.
int Initialize(uint16_t numSes) {
    if (numSes == 0 || mainInteractiveNum != 0) return -1;
    for (uint16_t i = 0; i < numSes; ++i) mainInteractivePtr.push_back(std::make_unique<cOmniLink>());
    mainInteractiveNum = numSes;
    return 0;
}

int GetState(uint16_t sesIdx) {
    cOmniLink* link = session(sesIdx);
    return link ? link->GetState() : -1;
}

// 1 when the state was reached, 0 when the time ran out, -1 when there is no such session.
int WaitState(uint16_t sesIdx, int state, long milliseconds) {
    cOmniLink* link = session(sesIdx);
    if (!link) return -1;
    return link->WaitState(static_cast<eConnStatus>(state), std::chrono::milliseconds(milliseconds)) ? 1 : 0;
}

const char* GetStateStr(uint16_t sesIdx) {
    cOmniLink* link = session(sesIdx);
    return link ? state_text(link->GetState()) : "INVALID SESSION";
}

int Connect(uint16_t sesIdx, const std::array<uint8_t, 4>& ipAddress, uint16_t port,
            const omnilink::Key& privateKey, uint16_t timeOut) {
    cOmniLink* link = session(sesIdx);
    return link ? link->Connect(ipAddress, port, privateKey, timeOut) : -1;
}

int Disconnect(uint16_t sesIdx) {
    cOmniLink* link = session(sesIdx);
    return link ? link->Disconnect() : -1;
}

int Send(uint16_t sesIdx, uint8_t msgType, std::span<const uint8_t> msg) {
    cOmniLink* link = session(sesIdx);
    return link ? link->Send(msgType, msg) : -1;
}

int Receive(uint16_t sesIdx, uint8_t& msgType, std::array<uint8_t, 255>& msgPtr, uint16_t& msgLen) {
    cOmniLink* link = session(sesIdx);
    if (!link) {
        // Cleared here too, so that a caller looking only at the length does not use an old one.
        msgLen = 0;
        return -1;
    }
    return link->Receive(msgType, msgPtr, msgLen);
}

int WaitReceive(uint16_t sesIdx, long microseconds) {
    cOmniLink* link = session(sesIdx);
    if (!link) return -1;
    return link->WaitReceive(std::chrono::microseconds(microseconds)) ? 1 : 0;
}

// Only the low byte of active is sent. As with Send, 0 does not show that the panel received it.
int LogActivation(uint16_t sesIdx, int active) {
    const uint8_t data[] = {static_cast<uint8_t>(active)};
    return Send(sesIdx, 21, data) < 0 ? -1 : 0;
}
