// The notify-stream reader (see eibd_notify_stream.h).
#include "eibd_notify_stream.h"

#include <unistd.h>

#include <algorithm>

#include "hex_text.h"
#include "sockets.h"
#include "textconv.h"
#include "logging.h"

namespace {

// Bytes before the length field and after the TPDU, by frame kind.
constexpr size_t kStandardLengthAt = 5;
constexpr size_t kStandardOverhead = 8;
constexpr size_t kExtendedLengthAt = 6;
constexpr size_t kExtendedOverhead = 9;

// The byte at `index` of a frame text whose digits the caller has checked.
int checked_byte(std::string_view text, size_t index) { return hextext::byte_at(text, index).value_or(0); }

bool check_octet_holds(std::string_view text, size_t bytes) {
    int x = 0;
    for (size_t i = 0; i + 1 < bytes; ++i) x ^= checked_byte(text, i);
    return checked_byte(text, bytes - 1) == (~x & 0xFF);
}

}  // namespace

std::vector<uint8_t> notify_frame_bytes(std::string_view hex) {
    std::vector<uint8_t> out;
    if (hex.size() % 2 != 0) return out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        const std::optional<uint8_t> b = hextext::byte_at(hex, i);
        if (!b) return {};
        out.push_back(*b);
    }
    return out;
}

size_t NotifyStreamReader::frame_at_head(size_t& drop) const {
    drop = 0;
    const std::string_view text = held_;
    // Text up to the first character that is no digit can hold a whole frame
    // at most; if it does not, it is dropped with that character.
    for (size_t i = 0; i < text.size(); ++i) {
        if (hextext::digit(text[i]) < 0) {
            // A digit pair cut by it is lost too; what follows may start a frame.
            drop = i + 1;
            break;
        }
    }
    const size_t clean = drop == 0 ? text.size() : drop - 1;
    if (clean < 2) return 0;
    const int control = checked_byte(text, 0);
    size_t length_at = 0;
    size_t overhead = 0;
    if ((control & 0xC0) == 0x80) {
        length_at = kStandardLengthAt;
        overhead = kStandardOverhead;
    } else if ((control & 0xC0) == 0x00) {
        length_at = kExtendedLengthAt;
        overhead = kExtendedOverhead;
    } else {
        drop = 2;
        return 0;
    }
    if (clean < 2 * (length_at + 1)) return 0;
    const int length_byte = checked_byte(text, length_at);
    const size_t bytes = (length_at == kStandardLengthAt ? (length_byte & 0x0F) : length_byte) + overhead;
    if (clean < 2 * bytes) return 0;
    if (!check_octet_holds(text, bytes)) {
        // Its length is known all the same: the next frame starts after it.
        drop = 2 * bytes;
        return 0;
    }
    drop = 0;
    return 2 * bytes;
}

std::vector<std::string> NotifyStreamReader::take(std::string_view bytes) {
    std::vector<std::string> frames;
    // Taken in pieces that fit beside the unfinished frame held: the buffer
    // stays bounded whatever one receive brings.
    constexpr size_t kCapacity = 4 * kNotifyFrameMaxBytes;
    while (!bytes.empty()) {
        const size_t room = kCapacity - held_.size();
        const size_t piece = std::min(room, bytes.size());
        held_.append(bytes.substr(0, piece));
        bytes.remove_prefix(piece);
        for (;;) {
            size_t drop = 0;
            const size_t frame = frame_at_head(drop);
            if (frame > 0) {
                frames.push_back(held_.substr(0, frame));
                held_.erase(0, frame);
                continue;
            }
            if (drop == 0) break;
            // Shown as far as a frame could go: the rest is as little use in a log line.
            const std::string shown =
                printable_text(std::string_view(held_).substr(0, std::min(drop, 2 * kNotifyFrameMaxBytes)));
            warning("%s dropped %zu characters '%s' from the notify stream: they cannot start a frame", who_.c_str(),
                    drop, shown.c_str());
            held_.erase(0, drop);
        }
    }
    return frames;
}

int notify_stream_connect(const std::string& address, int port, const char* failure_line, int failure_code,
                          int& connection) {
    const int fd = make_internettcpclient_socket(address, port);
    if (fd < 0) {
        error("%s", failure_line);
        return failure_code;
    }
    connection = fd;
    return 0;
}

int notify_stream_disconnect(int connection) {
    if (connection >= 0) close(connection);
    return 0;
}
