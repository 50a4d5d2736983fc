// A scripted bus-monitor stream for the listener children of the KNX line
// gateways: exact frames as the stream's hex text, sent in chosen segments,
// and the lines a listener writes to its pipe. Header only.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

// Bytes as upper-case hex pairs, each followed by a space (for comparing APDUs).
inline std::string spaced_hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    return out;
}

// A standard frame from `source` with its check octet, as the stream's text:
// to `destination` (a group when `group`), the 10-bit service code, the data
// bytes after the service byte.
inline std::string stream_frame(bool group, uint16_t destination, uint16_t service, const std::vector<uint8_t>& data,
                                uint16_t source = 0x1101) {
    std::vector<uint8_t> bytes = {0xBC,
                                  static_cast<uint8_t>(source >> 8),
                                  static_cast<uint8_t>(source & 0xFF),
                                  static_cast<uint8_t>(destination >> 8),
                                  static_cast<uint8_t>(destination & 0xFF),
                                  static_cast<uint8_t>((group ? 0x80 : 0x00) | 0x60 | (data.size() + 1)),
                                  static_cast<uint8_t>(service >> 8),
                                  static_cast<uint8_t>(service & 0xFF)};
    for (const uint8_t b : data) bytes.push_back(b);
    uint8_t x = 0;
    for (const uint8_t b : bytes) x ^= b;
    bytes.push_back(static_cast<uint8_t>(~x));
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

// An extended frame (control field 00xx xxxx) of `data_bytes` bytes of data, with its check octet.
inline std::string extended_stream_frame(size_t data_bytes) {
    std::vector<uint8_t> bytes = {0x3C, 0xE0, 0x11, 0x01, 0x08, 0x01, static_cast<uint8_t>(data_bytes + 1), 0x00, 0x80};
    bytes.insert(bytes.end(), data_bytes, 0x55);
    uint8_t x = 0;
    for (const uint8_t b : bytes) x ^= b;
    bytes.push_back(static_cast<uint8_t>(~x));
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

// Plays the bus-monitor stream: takes one client, hands it `sends`, each in a
// send of its own once the file stream_go_file(n) exists (the test makes it
// when the listener has taken the send before), then holds the connection (or
// closes it, with `close_after`). It waits for a go file as long as the test
// may run: its own clock starts at the send before, earlier than the test's
// wait for that send's effect, so a shorter bound of its own would give up
// while the test still waits on a slow machine (under qemu).
inline std::string stream_go_file(size_t n) { return "/tmp/stream-go-" + std::to_string(n); }

inline int scripted_stream(const std::vector<std::string>& sends, bool close_after, int port) {
    const UniqueFd server(make_internet_socket(port, 4, "127.0.0.1"));
    if (!server) return 1;
    std::printf("stream server listens\n");
    std::fflush(stdout);
    const UniqueFd client(accept(server.get(), nullptr, nullptr));
    if (!client) return 1;
    for (size_t i = 0; i < sends.size(); ++i) {
        if (i > 0 && !wait_until([&] { return path_exists(stream_go_file(i)); }, std::chrono::minutes(10))) return 1;
        const std::string& s = sends[i];
        if (send(client.get(), s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size())) return 1;
    }
    if (close_after) return 0;
    for (;;) pause();
}

// The lines a listener wrote, read until `wanted` arrived or ten seconds passed.
inline std::vector<std::string> read_pipe_lines(int fd, size_t wanted) {
    std::vector<std::string> lines;
    std::string held;
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char bytes[1024];
    while (lines.size() < wanted) {
        const ssize_t n = read_before(fd, bytes, sizeof bytes, deadline);
        if (n <= 0) break;
        held.append(bytes, static_cast<size_t>(n));
        for (size_t nl; (nl = held.find('\n')) != std::string::npos; held.erase(0, nl + 1))
            lines.push_back(held.substr(0, nl + 1));
    }
    return lines;
}

inline size_t occurrences_of(const std::string& text, const std::string& fragment) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(fragment, at)) != std::string::npos; at += fragment.size()) ++n;
    return n;
}

}  // namespace hvratest
