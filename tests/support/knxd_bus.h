// A real KNX daemon for the KNX tests: Debian's knxd on a dummy bus, started
// inside the sandbox with the suite's default local socket ("local:/tmp/eib")
// and its TCP client port on the loopback ("ip:127.0.0.1", port 6720), and a
// small bus monitor of our own on the daemon's virtual bus monitor: every
// frame the daemon hands to the bus is recorded, so a test sees what its
// sender put on the wire. (For a look by hand: knxtool vbusmonitor1 URL.)
//
// Header only: the test programs that use it link the KNX daemon's client
// library through the KNX gateway library; the test support library does not.
#pragma once

#include <eibclient.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "knx_link.h"
#include "process_under_test.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

inline constexpr const char* kKnxdSocket = "/tmp/eib";
using ::kKnxdLocalUrl;
inline constexpr const char* kKnxdIpUrl = "ip:127.0.0.1";
inline constexpr int kKnxdTcpPort = 6720;
// The daemon's own address, and the range it gives its clients as sources.
inline constexpr uint16_t kKnxdAddress = 0x0001;

// One frame the bus monitor saw, taken apart as a TP1 standard frame.
struct BusFrame {
    std::vector<uint8_t> raw;
    uint16_t source = 0;
    uint16_t destination = 0;
    bool group = false;          // the destination is a group address
    std::vector<uint8_t> apdu;   // from the transport control byte on, without the check octet
};

inline std::optional<BusFrame> take_apart(const std::vector<uint8_t>& raw) {
    // control, source (2), destination (2), address kind and length, TPCI, check octet
    if (raw.size() < 8) return std::nullopt;
    BusFrame frame;
    frame.raw = raw;
    frame.source = static_cast<uint16_t>(raw[1] << 8 | raw[2]);
    frame.destination = static_cast<uint16_t>(raw[3] << 8 | raw[4]);
    frame.group = (raw[5] & 0x80) != 0;
    const size_t length = (raw[5] & 0x0F) + 1u;
    if (raw.size() != 6 + length + 1) return std::nullopt;
    frame.apdu.assign(raw.begin() + 6, raw.begin() + 6 + static_cast<std::ptrdiff_t>(length));
    return frame;
}

class KnxdBus {
public:
    // Starts knxd and the bus monitor; each test gets a daemon of its own in
    // its sandbox. Ready once both client endpoints accept and the monitor
    // has opened the virtual bus monitor.
    void start() {
        ASSERT_TRUE(installed("knxd", "knxd"));
        knxd_ = Process::start_program("knxd", {"knxd", "-e", "0.0.1", "-E", "0.0.2:8", "-u", kKnxdSocket,
                                                "-i", std::to_string(kKnxdTcpPort), "-b", "dummy:"});
        ASSERT_TRUE(knxd_.ready(accepts(kKnxdSocket)));
        ASSERT_TRUE(knxd_.ready(when("its TCP port accepts", [] {
            const UniqueFd probe(make_internettcpclient_socket("127.0.0.1", kKnxdTcpPort));
            return static_cast<bool>(probe);
        })));
        record_ = "/tmp/knxd-busmonitor.frames";
        write_file(record_, "");
        const std::string record = record_;
        monitor_ = Process::start_body("knx bus monitor", [record] { return monitor(record); });
        ASSERT_TRUE(monitor_.ready(prints("bus monitor open")));
    }

    bool running() { return knxd_.running() && monitor_.running(); }
    // Ends the daemon: afterwards its URLs reach nothing.
    void stop() {
        monitor_.stop();
        knxd_.stop();
    }

    // The frames seen so far, in order.
    std::vector<BusFrame> frames() const {
        std::vector<BusFrame> out;
        const std::string all = read_file(record_);
        size_t at = 0;
        while (at < all.size()) {
            const size_t eol = all.find('\n', at);
            if (eol == std::string::npos) break;
            std::vector<uint8_t> raw;
            for (size_t i = at; i + 1 < eol; i += 2)
                raw.push_back(static_cast<uint8_t>(std::stoul(all.substr(i, 2), nullptr, 16)));
            if (auto frame = take_apart(raw)) out.push_back(std::move(*frame));
            at = eol + 1;
        }
        return out;
    }
    // Waits until at least `count` frames were seen; the frames.
    std::vector<BusFrame> wait_for_frames(size_t count, std::chrono::milliseconds timeout = 10s) const {
        wait_until([&] { return frames().size() >= count; }, timeout);
        return frames();
    }

private:
    static int monitor(const std::string& record) {
        const KnxdConnection connection(kKnxdLocalUrl);
        if (!connection.open() || EIBOpenVBusmonitor(connection.get()) == -1) {
            std::printf("bus monitor cannot open the virtual bus monitor\n");
            return 1;
        }
        std::printf("bus monitor open\n");
        std::fflush(stdout);
        uint8_t packet[300];
        for (;;) {
            const int n = EIBGetBusmonitorPacket(connection.get(), sizeof packet, packet);
            if (n <= 0) return 1;
            std::string line;
            char hex[3];
            for (int i = 0; i < n; ++i) {
                std::snprintf(hex, sizeof hex, "%02X", packet[i]);
                line += hex;
            }
            // One appended write per frame: a reader never sees half a line
            // as a whole one, and earlier frames are never rewritten.
            line += "\n";
            const UniqueFd out(open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            if (!out || write(out.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
        }
    }

    Process knxd_;
    Process monitor_;
    std::string record_;
};

}  // namespace hvratest
