// A peer on a loopback TCP port that records what its clients send and
// answers a scripted reply: a neighbour box's request port as the clients of
// this box see it. Each connection is read up to the end of a plain request
// (its closing empty line) or until the client stops sending, recorded, and
// answered with the reply chunks, one send each; then the connection is
// closed, or kept open until the client goes when the peer is told to hold it.
//
// Every accepted connection leaves one record, also when nothing arrived on
// it, so a test can tell "no connection" from "an empty request". Records are
// kept in one file, each ended by a zero byte (a request text never holds one).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

class RecordingTcpPeer {
public:
    struct Script {
        std::vector<std::string> chunks;  // the reply, one send per chunk
        bool hold = false;                // keep the connection open after the reply
    };

    RecordingTcpPeer() = default;

    static RecordingTcpPeer start(int port, const std::string& record_path, Script script) {
        RecordingTcpPeer peer;
        peer.port_ = port;
        peer.record_path_ = record_path;
        write_file(record_path, "");
        peer.process_ = Process::start_body("recording TCP peer", [port, record_path, script] {
            return serve(port, record_path, script);
        });
        EXPECT_TRUE(peer.process_.ready(prints("recording TCP peer listening")));
        return peer;
    }

    // The recorded request texts, one per accepted connection, in order.
    std::vector<std::string> received() const {
        std::vector<std::string> out;
        const std::string all = read_file(record_path_);
        size_t at = 0;
        for (size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', at)) {
            out.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    void stop() { process_.stop(); }
    int port() const { return port_; }

private:
    static bool request_ended(const std::string& text) {
        // The closing empty line of a plain request; a value line that is
        // empty is followed by further lines, so only the end counts.
        return text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0;
    }

    static int serve(int port, const std::string& record_path, const Script& script) {
        const UniqueFd listener(make_internet_socket(port, 8, "127.0.0.1"));
        if (!listener) return 1;
        std::printf("recording TCP peer listening\n");
        std::fflush(stdout);
        for (;;) {
            const UniqueFd conn(accept(listener.get(), nullptr, nullptr));
            if (!conn) continue;
            std::string received;
            char buffer[2048];
            // A short bound: a client that stops sending has sent all it will.
            const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!request_ended(received)) {
                const ssize_t n = recv_before(conn.get(), buffer, sizeof buffer, deadline);
                if (n <= 0) break;
                received.append(buffer, static_cast<size_t>(n));
            }
            {
                std::ofstream record(record_path, std::ios::app | std::ios::binary);
                record << received << '\0';
            }
            for (const auto& chunk : script.chunks) send_whole(conn.get(), chunk);
            if (script.hold)
                while (recv_before(conn.get(), buffer, sizeof buffer,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(60)) > 0) {
                }
        }
    }

    int port_ = 0;
    std::string record_path_;
    Process process_;
};

}  // namespace hvratest
