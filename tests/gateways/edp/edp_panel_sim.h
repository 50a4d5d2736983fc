// A Siemens panel speaking EDP, played on loopback TCP for the EDP gateway:
// it connects to the gateway's port (from a chosen source address), sends
// datagrams whole, split or several in one write, and takes apart what the
// gateway sends. Its frames and checksum are written here from the
// protocol's layout, apart from the gateway's codec, so that a fault in the
// codec shows as a datagram the panel refuses.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace edpsim {

using Bytes = std::vector<uint8_t>;

inline uint16_t checksum(const Bytes& frame) {
    // Over the bytes from the protocol ID to the end, the checksum's own two skipped.
    uint16_t r = 0xFFFF;
    for (size_t i = 2; i < frame.size(); ++i) {
        if (i == 19 || i == 20) continue;
        const bool top = r & 0x8000;
        r = static_cast<uint16_t>(r << 1);
        r = static_cast<uint16_t>((r & 0xFF00) | ((r + frame[i]) & 0xFF));
        if (top) r ^= 0xA097;
    }
    return r;
}

struct Frame {
    uint8_t flags = 0;
    uint32_t sequence = 0, source = 0, destination = 0;
    uint8_t major = 0, minor = 0;
    Bytes payload;
    bool checksum_ok = false;
};

inline Bytes datagram(uint8_t major, uint8_t minor, uint32_t sequence, const Bytes& payload, uint32_t source = 1,
                      uint32_t destination = 2) {
    Bytes f(23 + payload.size(), 0);
    const auto le = [&f](size_t at, uint32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    le(0, static_cast<uint32_t>(21 + payload.size()), 2);
    f[2] = 0x45;
    f[3] = 2;
    f[4] = 8;
    le(5, sequence, 4);
    le(9, source, 4);
    le(13, destination, 4);
    f[17] = major;
    f[18] = minor;
    le(21, static_cast<uint32_t>(payload.size()), 2);
    std::copy(payload.begin(), payload.end(), f.begin() + 23);
    le(19, checksum(f), 2);
    return f;
}

// A status answer: return code, text, a closing zero.
inline Bytes status(uint8_t code, const std::string& text) {
    Bytes p(text.size() + 2, 0);
    p[0] = code;
    for (size_t i = 0; i < text.size(); ++i) p[i + 1] = static_cast<uint8_t>(text[i]);
    return p;
}

class Panel {
public:
    // Connects to the gateway on 127.0.0.1:`port`, from `from` when given.
    bool connect(int port, const char* from = nullptr) {
        return hvratest::wait_until([&] {
            link_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (from != nullptr) {
                sockaddr_in local{};
                local.sin_family = AF_INET;
                inet_pton(AF_INET, from, &local.sin_addr);
                if (bind(link_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            got_.clear();
            return ::connect(link_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
        });
    }
    void hang_up() { link_.reset(); }
    bool send(const Bytes& bytes) const {
        return link_ && send_whole(link_.get(), std::string(bytes.begin(), bytes.end()));
    }

    // The next datagram from the gateway.
    std::optional<Frame> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const IoDeadline deadline = std::chrono::steady_clock::now() + limit;
        while (!whole()) {
            char bytes[512];
            const ssize_t n = link_ ? recv_before(link_.get(), bytes, sizeof bytes, deadline) : -1;
            if (n <= 0) {
                closed_ = n == 0;
                return std::nullopt;
            }
            got_.insert(got_.end(), bytes, bytes + n);
        }
        const size_t size = 2 + (got_[0] | got_[1] << 8);
        const Bytes f(got_.begin(), got_.begin() + static_cast<std::ptrdiff_t>(size));
        got_.erase(got_.begin(), got_.begin() + static_cast<std::ptrdiff_t>(size));
        const auto le = [&f](size_t at, size_t n) {
            uint32_t v = 0;
            for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(f[at + i]) << (8 * i);
            return v;
        };
        Frame out;
        out.flags = f[4];
        out.sequence = le(5, 4);
        out.source = le(9, 4);
        out.destination = le(13, 4);
        out.major = f[17];
        out.minor = f[18];
        out.payload.assign(f.begin() + 23, f.end());
        out.checksum_ok = le(19, 2) == checksum(f) && f[2] == 0x45 && f[3] == 2 && le(21, 2) + 23 == f.size();
        return out;
    }
    // True once the gateway has closed the connection.
    bool closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        next(limit);
        return closed_;
    }

private:
    UniqueFd link_;
    Bytes got_;
    bool closed_ = false;
    bool whole() const { return got_.size() >= 2 && got_.size() >= 2u + (got_[0] | got_[1] << 8); }
};

}  // namespace edpsim
