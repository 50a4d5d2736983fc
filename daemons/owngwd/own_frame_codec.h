// Cutting OpenWebNet frames out of a byte stream: a frame runs from a "*"
// through the first "##" after it. Pure: bytes in, frames out, no logging.
// The link's ExtractOWNString logs and calls `extract`; its reading threads
// keep their unextracted bytes in a FrameCutter; the fuzz target drives
// both with byte runs cut at random.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace own_frames {

// A reading thread's frame buffer holds frames of at most this many bytes.
inline constexpr size_t kFrameCapacity = 255;
// The bytes a reading thread keeps between reads.
inline constexpr size_t kAccumulation = 1024;
// What one read of a connection takes at most.
inline constexpr size_t kReadSize = 256;

// One step over `buffer` holding `count` bytes. With the first "##" found
// and a "*" before it, the bytes from that "*" through the "##" are the
// frame: copied into `frame` (which holds `length` bytes; `length` becomes
// the frame's length). Bytes before the "*" go with it; with no "*" before
// the "##" only bytes are dropped (`length` 0). true when bytes through the
// "##" were removed from the buffer. false without a "##" (`length` 0), with
// 2 bytes or fewer (nothing changes), and when the frame would not fit
// (`length` 0, the buffer unchanged: the caller decides).
bool extract(size_t& count, char* buffer, size_t& length, char* frame);

using Extractor = bool (*)(size_t& count, char* buffer, size_t& length, char* frame);

// A reading thread's accumulation buffer. Frames that never fit are not
// left to block the buffer for good: a frame longer than kFrameCapacity is
// dropped whole, and when a read would overflow a buffer that holds no
// "##", its oldest bytes are dropped up to the next "*" (a frame's possible
// start) that makes room. Either way the caller logs one line.
class FrameCutter {
public:
    explicit FrameCutter(Extractor extractor = extract) : extract_(extractor) {}

    struct Cut {
        std::vector<std::string> frames;
        size_t dropped = 0;  // bytes thrown away to make progress
    };
    // Appends `bytes` (taken kReadSize at a time, as reads bring them) and
    // cuts every complete frame.
    Cut feed(std::string_view bytes);
    std::string_view pending() const { return {buffer_, count_}; }

private:
    Extractor extract_;
    char buffer_[kAccumulation] = {};
    size_t count_ = 0;

    void drop_front(size_t n);
    void cut(Cut& out);
};

}  // namespace own_frames
