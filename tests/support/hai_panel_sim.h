// A HAI Omni panel on a loopback TCP port, as haipaneld's Omni-Link II link
// sees one: it grants a session with a chosen session id under a chosen
// private key (or refuses it, or stays silent after the accept), deciphers
// every packet it receives and records it with its sequence number, answers
// chosen message types with scripted messages, and sends messages of its own,
// well-formed or spoilt, on cue. Written from the packet layout alone, apart
// from the link's codec, so that a fault there shows here; only the AES block
// and the CRC come from the foundation, which test them against their
// standards' own vectors.
//
// It serves one connection at a time on its own thread and takes the next
// when the link has gone; a test waits on what it recorded, with a deadline.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

using PanelBytes = std::vector<uint8_t>;

// One packet the panel received.
struct PanelPacket {
    uint16_t sequence = 0;
    uint8_t type = 0;
    PanelBytes raw;        // as it arrived
    PanelBytes deciphered;  // its blocks deciphered, the sequence bytes still mixed in (types 3 and 32)
    // Type 32: the message as the panel reads it, the sequence taken out.
    uint8_t start = 0;
    uint8_t length = 0;
    uint8_t message_type = 0;
    PanelBytes data;
    bool crc_ok = false;
    int connection = 0;  // 1 for the first accepted
};

// A message the panel sends.
struct PanelMessage {
    uint8_t type = 0;
    PanelBytes data;
};

// The application messages of both directions, in the order the panel met
// them.
struct PanelTraceEntry {
    bool from_panel = false;
    int connection = 0;
    uint8_t type = 0;
    PanelBytes data;
};

class HaiPanelSim {
public:
    enum class Session {
        Grant,         // answers both set-up packets
        Silent,        // accepts the connection and never answers
        RefuseNew,     // answers the new-session request with a packet of type 7
        RefuseSecure,  // grants the session id, answers the secure request with type 7
    };
    // What a sent message packet carries besides the message.
    enum class Spoil { None, Start, Crc, PacketType };

    using Key = std::array<uint8_t, 16>;
    using SessionId = std::array<uint8_t, 5>;

    HaiPanelSim(const Key& private_key, const SessionId& session_id, Session session = Session::Grant);
    ~HaiPanelSim();
    HaiPanelSim(const HaiPanelSim&) = delete;
    HaiPanelSim& operator=(const HaiPanelSim&) = delete;

    uint16_t port() const { return port_; }
    Key session_key() const;

    // Each message of `type` that arrives is answered with `replies`, in order.
    void answer(uint8_t type, std::vector<PanelMessage> replies);
    // ... or with what `responder` makes of it (no message: silence); it
    // runs on the panel's thread and takes the place of `answer` for that type.
    using Responder = std::function<std::vector<PanelMessage>(const PanelPacket&)>;
    void respond(uint8_t type, Responder responder);
    // A message of the panel's own under its next sequence number; false
    // without a connection.
    bool push(const PanelMessage& message);
    std::vector<PanelTraceEntry> trace() const;
    // One message packet as the panel would send it, under `sequence`.
    PanelBytes packet(const PanelMessage& message, uint16_t sequence, Spoil spoil = Spoil::None) const;
    // Bytes to the current connection in one send; false without one.
    bool send(const PanelBytes& bytes);
    // The link has taken every byte sent so far off its socket: the receive
    // queue of its end of the connection is empty (/proc/net/tcp).
    bool wait_taken(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes the current connection from the panel's side.
    void drop();

    std::vector<PanelPacket> packets() const;
    bool wait_packets(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    int connections() const;  // accepted so far
    int closed() const;       // ended so far (by either side)
    bool wait_closed(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void serve();
    void serve_connection(int fd);
    // Takes the whole packets from the front of `buffer`; false when what it
    // holds can never make one (an unknown type).
    bool take_packets(PanelBytes& buffer);
    void reply(const PanelBytes& bytes);

    const Key private_key_;
    const SessionId session_id_;
    const Session session_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    uint16_t link_port_ = 0;  // the link's end of the current connection

    mutable std::mutex mutex_;
    // The current connection's descriptor, owned by serve(); sends from the
    // test and the scripted answers hold the mutex, so it is never closed
    // under a send.
    int connection_ = -1;
    bool stopping_ = false;
    int accepted_ = 0;
    int ended_ = 0;
    uint16_t sequence_ = 0;  // of the panel's own messages
    std::vector<PanelPacket> packets_;
    std::map<uint8_t, std::vector<PanelMessage>> answers_;
    std::map<uint8_t, Responder> responders_;
    std::vector<PanelTraceEntry> trace_;
    std::thread thread_;
};

}  // namespace hvratest
