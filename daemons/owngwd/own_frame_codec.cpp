#include "own_frame_codec.h"

#include <algorithm>
#include <cstring>

namespace own_frames {

namespace {

// Index of the first "##" in the bytes, or npos.
size_t find_end_pair(std::string_view bytes) { return bytes.find("##"); }

}  // namespace

bool extract(size_t& count, char* buffer, size_t& length, char* frame) {
    if (count <= 2) return false;
    const std::string_view bytes(buffer, count);
    const size_t pair = find_end_pair(bytes);
    if (pair == std::string_view::npos) {
        length = 0;
        return false;
    }
    const size_t end = pair + 1;  // the pair's second "#"
    const size_t start = bytes.find('*');
    if (start < end) {
        const size_t frame_length = end - start + 1;
        if (frame_length > length) {
            length = 0;
            return false;
        }
        memset(frame, 0, length);
        memcpy(frame, buffer + start, frame_length);
        length = frame_length;
    } else {
        length = 0;
    }
    count -= end + 1;
    memmove(buffer, buffer + end + 1, count);
    return true;
}

void FrameCutter::drop_front(size_t n) {
    n = std::min(n, count_);
    memmove(buffer_, buffer_ + n, count_ - n);
    count_ -= n;
}

void FrameCutter::cut(Cut& out) {
    char frame[kFrameCapacity + 1];
    for (;;) {
        size_t length = kFrameCapacity;
        if (extract_(count_, buffer_, length, frame)) {
            if (length > 0) out.frames.emplace_back(frame, length);
            continue;
        }
        // A "##" that extraction left in place ends a frame too long to
        // hold: it goes whole, up to where the next frame may begin.
        const size_t pair = count_ > 2 ? find_end_pair(pending()) : std::string_view::npos;
        if (pair == std::string_view::npos) return;
        out.dropped += pair + 2;
        drop_front(pair + 2);
    }
}

FrameCutter::Cut FrameCutter::feed(std::string_view bytes) {
    Cut out;
    while (!bytes.empty()) {
        const std::string_view slice = bytes.substr(0, kReadSize);
        bytes.remove_prefix(slice.size());
        if (count_ + slice.size() > kAccumulation) {
            // No "##" in here (cut() leaves none): make room by dropping the
            // oldest bytes up to the first "*" past the room needed.
            const size_t need = count_ + slice.size() - kAccumulation;
            const size_t star = pending().find('*', need);
            const size_t drop = star == std::string_view::npos ? count_ : star;
            out.dropped += drop;
            drop_front(drop);
        }
        memcpy(buffer_ + count_, slice.data(), slice.size());
        count_ += slice.size();
        cut(out);
    }
    return out;
}

}  // namespace own_frames
