// The panel's side of Omni-Link II, from the packet layout: a 4-byte header
// (sequence high, low, type, 0); type 1 and 5 are the header alone, type 3
// one block, type 32 a message in blocks whose first block gives the length.
#include "hai_panel_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "aes128util.h"
#include "crc16.h"
#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"

namespace hvratest {

namespace {

constexpr size_t kHeader = 4;
constexpr size_t kBlock = 16;
constexpr uint8_t kStart = 0x21;
constexpr uint8_t kRefusal = 7;

PanelBytes header(uint16_t sequence, uint8_t type) {
    return {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), type, 0};
}

// XOR is its own inverse, so the same call puts the sequence into a plain block before enciphering
// and takes it out after deciphering. Only the first two bytes change: sequence 0x0102 turns 21 05
// into 20 07.
void mix(uint8_t* block, uint16_t sequence) {
    block[0] ^= static_cast<uint8_t>(sequence >> 8);
    block[1] ^= static_cast<uint8_t>(sequence);
}

// Reads exactly 16 bytes from `at`, so the caller must first know that a whole block has arrived.
// The sequence stays mixed into the result.
AesBlock decipher(const HaiPanelSim::Key& key, const uint8_t* at) {
    return aes128_block(key, std::span<const uint8_t, 16>(at, 16), AesDirection::Decrypt);
}

uint16_t crc_arc(const uint8_t* at, size_t count) { return crc_16({at, count}, 0); }

}  // namespace

HaiPanelSim::HaiPanelSim(const Key& private_key, const SessionId& session_id, Session session)
    : private_key_(private_key), session_id_(session_id), session_(session) {
    // Port 0 lets the kernel pick a free port, which getsockname() then reads back for port().
    listener_.reset(make_internet_socket(0, 4, "127.0.0.1"));
    EXPECT_TRUE(listener_.valid()) << "the panel simulator has no listening socket";
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (listener_ && getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        port_ = ntohs(bound.sin_port);
    // Started last, since serve() uses the listener at once and port_ is read without the mutex
    // from here on.
    thread_ = std::thread([this] { serve(); });
}

// Ends the thread from whichever call it blocks in: shutting the connection down ends recv(),
// shutting the listener down ends accept4(). The mutex is released before the join because serve()
// needs it to see stopping_.
HaiPanelSim::~HaiPanelSim() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
    }
    // Wakes the accept.
    if (listener_) shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
}

HaiPanelSim::Key HaiPanelSim::session_key() const {
    Key key = private_key_;
    // The five session id bytes fold into key bytes 11 to 15; the first eleven stay those of the
    // private key.
    for (size_t i = 0; i < session_id_.size(); ++i) key[11 + i] ^= session_id_[i];
    return key;
}

// Replaces an earlier script for the type. A responder set for the same type still wins.
void HaiPanelSim::answer(uint8_t type, std::vector<PanelMessage> replies) {
    const std::lock_guard lock(mutex_);
    answers_[type] = std::move(replies);
}

void HaiPanelSim::respond(uint8_t type, Responder responder) {
    const std::lock_guard lock(mutex_);
    responders_[type] = std::move(responder);
}

bool HaiPanelSim::push(const PanelMessage& message) {
    const std::lock_guard lock(mutex_);
    if (connection_ < 0) return false;
    // The mutex is held from taking the number to the end of the send, so no other sender can come
    // between them. serve() resets the counter for each connection, so the first message goes out
    // under 1. packet() takes no lock itself and may be called here.
    const PanelBytes bytes = packet(message, ++sequence_);
    trace_.push_back({true, accepted_, message.type, message.data});
    return send_whole(connection_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::vector<PanelTraceEntry> HaiPanelSim::trace() const {
    const std::lock_guard lock(mutex_);
    return trace_;
}

// Builds start, length, type, data and CRC, pads with zeros to whole blocks, then mixes and
// enciphers each block on its own. Two data bytes give length 3 and 7 bytes with the CRC, so one
// block; 12 data bytes give 17, so two.
PanelBytes HaiPanelSim::packet(const PanelMessage& message, uint16_t sequence, Spoil spoil) const {
    PanelBytes plain(3 + message.data.size());  // sized first, as the codec builds it
    plain[0] = spoil == Spoil::Start ? static_cast<uint8_t>(kStart + 1) : kStart;
    // The length counts the type byte along with the data, but neither the start byte nor the CRC.
    plain[1] = static_cast<uint8_t>(message.data.size() + 1);
    plain[2] = message.type;
    std::copy(message.data.begin(), message.data.end(), plain.begin() + 3);
    // The CRC covers length, type and data, so a spoilt start byte leaves it correct and each
    // spoil shows one fault alone.
    uint16_t crc = crc_arc(plain.data() + 1, plain.size() - 1);
    // Flips one bit of the high byte, which is the second CRC byte on the wire.
    if (spoil == Spoil::Crc) crc ^= 0x0100;
    plain.push_back(static_cast<uint8_t>(crc));
    plain.push_back(static_cast<uint8_t>(crc >> 8));
    plain.resize((plain.size() + kBlock - 1) / kBlock * kBlock, 0);

    PanelBytes out = header(sequence, spoil == Spoil::PacketType ? 33 : 32);
    const Key key = session_key();
    for (size_t at = 0; at < plain.size(); at += kBlock) {
        mix(plain.data() + at, sequence);
        const AesBlock cipher =
            aes128_block(key, std::span<const uint8_t, 16>(plain.data() + at, 16), AesDirection::Encrypt);
        out.insert(out.end(), cipher.begin(), cipher.end());
    }
    return out;
}

// Sends the bytes as they are: they take no sequence number and leave no trace entry. It locks the
// mutex, so a caller must not hold it already.
bool HaiPanelSim::send(const PanelBytes& bytes) {
    const std::lock_guard lock(mutex_);
    if (connection_ < 0) return false;
    return send_whole(connection_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Drops the result, since the link may have gone before its answer is sent.
void HaiPanelSim::reply(const PanelBytes& bytes) { send(bytes); }

bool HaiPanelSim::wait_taken(std::chrono::milliseconds timeout) {
    uint16_t link_port;
    {
        const std::lock_guard lock(mutex_);
        link_port = link_port_;
    }
    // Lines of /proc/net/tcp: "sl local rem st tx_queue:rx_queue ...", the
    // addresses as hex "0100007F:PORT". The panel's end has nothing left
    // unacknowledged (so the bytes reached the link's end: a send on loopback
    // may return before they do), and the link's end has nothing left unread.
    const auto queues = [&](uint16_t local_port, uint16_t remote_port) -> std::pair<unsigned long, unsigned long> {
        // Read afresh at each try, as the file is a snapshot of the moment it is read.
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, counts;
            fields >> slot >> local >> remote >> state >> counts;
            const auto port_of = [](const std::string& address) {
                // The port is hexadecimal: "0100007F:1F90" gives 8080.
                return static_cast<uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
            };
            if (local.empty() || remote.empty() || port_of(local) != local_port || port_of(remote) != remote_port)
                continue;
            return {std::stoul(counts.substr(0, counts.find(':')), nullptr, 16),
                    std::stoul(counts.substr(counts.find(':') + 1), nullptr, 16)};
        }
        // A connection not in the table counts as not drained, so the wait goes on to its
        // deadline.
        return {1, 1};
    };
    return wait_until([&] { return queues(port_, link_port).first == 0 && queues(link_port, port_).second == 0; },
                      timeout);
}

// Only shuts the socket down; serve() still owns the descriptor and closes it once recv() has
// returned, so closed() may rise a little later.
void HaiPanelSim::drop() {
    const std::lock_guard lock(mutex_);
    if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
}

std::vector<PanelPacket> HaiPanelSim::packets() const {
    const std::lock_guard lock(mutex_);
    return packets_;
}

bool HaiPanelSim::wait_packets(size_t count, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return packets().size() >= count; }, timeout);
}

int HaiPanelSim::connections() const {
    const std::lock_guard lock(mutex_);
    return accepted_;
}

int HaiPanelSim::closed() const {
    const std::lock_guard lock(mutex_);
    return ended_;
}

bool HaiPanelSim::wait_closed(int count, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return closed() >= count; }, timeout);
}

void HaiPanelSim::serve() {
    for (;;) {
        UniqueFd conn(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        {
            const std::lock_guard lock(mutex_);
            // Checked before the accept's result, because the destructor's wake-up makes the
            // accept fail. Under the same mutex, either this sees stopping_ or the destructor sees
            // connection_ and shuts it down.
            if (stopping_) return;
            if (!conn) continue;
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            getpeername(conn.get(), reinterpret_cast<sockaddr*>(&peer), &length);
            link_port_ = ntohs(peer.sin_port);
            connection_ = conn.get();
            ++accepted_;
            sequence_ = 0;
        }
        serve_connection(conn.get());
        // Declared after `conn`, this lock is released before the descriptor closes; by then
        // connection_ is -1 and no send can reach it.
        const std::lock_guard lock(mutex_);
        connection_ = -1;
        ++ended_;
    }
}

// The buffer lives as long as the connection, so a packet cut off by its end never runs into the
// next connection's bytes.
void HaiPanelSim::serve_connection(int fd) {
    PanelBytes buffer;
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n;
        do n = recv(fd, chunk, sizeof chunk, 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return;
        buffer.insert(buffer.end(), chunk, chunk + n);
        // Bytes that cannot be cut into packets are thrown away, or they would block everything
        // after them; the connection stays open.
        if (!take_packets(buffer)) buffer.clear();
    }
}

bool HaiPanelSim::take_packets(PanelBytes& buffer) {
    const Key key = session_key();
    while (buffer.size() >= kHeader) {
        PanelPacket p;
        p.sequence = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
        p.type = buffer[2];
        size_t size = kHeader;
        std::vector<PanelMessage> replies;
        if (p.type == 1 || p.type == 5) {
            p.raw.assign(buffer.begin(), buffer.begin() + kHeader);
        } else if (p.type == 3 || p.type == 32) {
            size = kHeader + kBlock;
            // An incomplete packet stays in the buffer untouched and is parsed from its header
            // again after the next recv().
            if (buffer.size() < size) return true;
            if (p.type == 32) {
                AesBlock first = decipher(key, buffer.data() + kHeader);
                mix(first.data(), p.sequence);
                // The first block must be deciphered to learn the size. The 4 stands for start,
                // length and two CRC bytes: length 12 fills one block, length 13 needs two.
                size = kHeader + (size_t{first[1]} + 4 + kBlock - 1) / kBlock * kBlock;
                if (buffer.size() < size) return true;
            }
            p.raw.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            for (size_t at = kHeader; at < size; at += kBlock) {
                const AesBlock block = decipher(key, buffer.data() + at);
                p.deciphered.insert(p.deciphered.end(), block.begin(), block.end());
            }
            if (p.type == 32) {
                PanelBytes plain = p.deciphered;
                for (size_t at = 0; at < plain.size(); at += kBlock) mix(plain.data() + at, p.sequence);
                p.start = plain[0];
                p.length = plain[1];
                if (p.length > 0) {
                    p.message_type = plain[2];
                    // The length includes the type byte, so length 3 means data at offsets 3 and 4
                    // and the CRC at 5 and 6.
                    p.data.assign(plain.begin() + 3, plain.begin() + 2 + p.length);
                }
                const uint16_t crc = crc_arc(plain.data() + 1, size_t{p.length} + 1);
                // Only recorded: a message with a failing CRC is still traced and answered.
                p.crc_ok = plain[2 + p.length] == static_cast<uint8_t>(crc) &&
                           plain[3 + p.length] == static_cast<uint8_t>(crc >> 8);
            }
        } else {
            // With an unknown type the size is unknown too, so the record takes all that is
            // buffered.
            p.raw = buffer;
            const std::lock_guard lock(mutex_);
            packets_.push_back(std::move(p));
            return false;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));

        PanelBytes answer;
        Responder responder;
        {
            const std::lock_guard lock(mutex_);
            p.connection = accepted_;
            // Recorded before any answer goes out, so a test that has seen the answer also finds
            // the request in packets().
            packets_.push_back(p);
            if (p.type == 32) {
                trace_.push_back({false, accepted_, p.message_type, p.data});
                const auto made = responders_.find(p.message_type);
                const auto found = answers_.find(p.message_type);
                if (made != responders_.end()) responder = made->second;
                else if (found != answers_.end()) replies = found->second;
            }
        }
        // Called on a copy and without the mutex, so a responder may itself call push(), trace()
        // or respond() without a deadlock.
        if (responder) replies = responder(p);
        switch (p.type) {
            case 1:
                if (session_ == Session::Silent) break;
                if (session_ == Session::RefuseNew) {
                    reply(header(1, kRefusal));
                    break;
                }
                // Bytes 4 and 5 (a protocol version on a real panel) are not read by the link.
                answer = header(1, 2);
                answer.insert(answer.end(), {0x00, 0x01});
                answer.insert(answer.end(), session_id_.begin(), session_id_.end());
                reply(answer);
                break;
            case 3:
                if (session_ == Session::Silent) break;
                if (session_ == Session::RefuseSecure) {
                    reply(header(2, kRefusal));
                    break;
                }
                answer = header(2, 4);
                // The ciphered block goes back exactly as it came, under a header of type 4.
                answer.insert(answer.end(), p.raw.begin() + kHeader, p.raw.end());
                reply(answer);
                break;
            default:
                break;
        }
        for (const PanelMessage& message : replies) {
            uint16_t sequence;
            {
                const std::lock_guard lock(mutex_);
                sequence = ++sequence_;
                trace_.push_back({true, accepted_, message.type, message.data});
            }
            // Outside the locked block above, because reply() takes the mutex again through
            // send().
            reply(packet(message, sequence));
        }
    }
    return true;
}

}  // namespace hvratest
