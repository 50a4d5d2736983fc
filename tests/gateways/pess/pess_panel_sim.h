// A PESS panel as the gateway meets it, on a loopback TCP port or a serial
// line (panel_test_kit's TcpPanelPeer and PanelLine): frames written from the
// panel's own framing (FF 02, id, payload, 16-bit sum of id and payload high
// byte first, FF 03, every FF between the markers doubled), and the frames
// read back from what the gateway sent. What the panel answers (0x81 to
// 0x01, a verdict or silence, status and log pushes) is the test's script.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pesssim {

using Bytes = std::vector<uint8_t>;

inline Bytes frame(uint8_t id, const Bytes& payload) {
    uint16_t sum = id;
    for (const uint8_t b : payload) sum = static_cast<uint16_t>(sum + b);
    Bytes inner = payload;
    inner.push_back(static_cast<uint8_t>(sum >> 8));
    inner.push_back(static_cast<uint8_t>(sum & 0xFF));
    Bytes out = {0xFF, 0x02, id};
    for (const uint8_t b : inner) {
        out.push_back(b);
        if (b == 0xFF) out.push_back(0xFF);
    }
    out.push_back(0xFF);
    out.push_back(0x03);
    return out;
}

struct Frame {
    uint8_t id = 0;
    Bytes payload;
    bool checksum_ok = false;
};

// The whole frames in `bytes`, in order.
inline std::vector<Frame> frames(const Bytes& bytes) {
    std::vector<Frame> out;
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0x02) {
            ++i;
            continue;
        }
        Bytes body;
        size_t j = i + 2;
        bool closed = false;
        while (j < bytes.size()) {
            if (bytes[j] == 0xFF && j + 1 < bytes.size() && bytes[j + 1] == 0xFF && j > i + 2) {
                body.push_back(0xFF);
                j += 2;
            } else if (bytes[j] == 0xFF && j + 1 < bytes.size() && bytes[j + 1] == 0x03) {
                closed = true;
                j += 2;
                break;
            } else {
                body.push_back(bytes[j++]);
            }
        }
        if (!closed) break;
        if (body.size() >= 3) {
            Frame f;
            f.id = body[0];
            f.payload.assign(body.begin() + 1, body.end() - 2);
            uint16_t sum = f.id;
            for (const uint8_t b : f.payload) sum = static_cast<uint16_t>(sum + b);
            f.checksum_ok = body[body.size() - 2] == (sum >> 8) && body.back() == (sum & 0xFF);
            out.push_back(f);
        }
        i = j;
    }
    return out;
}

// The first frame of `id` that `peer` (TcpPanelPeer or PanelLine) got after
// the `skip` frames already seen; none within `limit`.
template <class Peer>
std::optional<Frame> next_of(Peer& peer, uint8_t id, size_t& seen,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<Frame> all = frames(peer.received(0, std::chrono::milliseconds(0)));
        for (; seen < all.size(); ++seen)
            if (all[seen].id == id) return all[seen++];
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        const size_t have = peer.received(0, std::chrono::milliseconds(0)).size();
        peer.received(have + 1, std::chrono::milliseconds(200));
    }
}

}  // namespace pesssim
