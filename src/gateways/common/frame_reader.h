// The frames of a byte stream that a start byte opens and whose length its
// first bytes tell, a read at a time: one reader for the buses whose framing
// differs only in those rules (Bentel's answers, ECHOBUS's datagrams,
// Technolife security's frames). The bus gives two rules: where a frame
// starts and how long it is, and how many bytes of a whole frame it used up.
// The reader owns the bounded buffer: a read that does not fit behind what
// is held is refused whole; every byte that begins no frame is let go at
// once, so that a line that never sends a start cannot fill the buffer; a
// frame still coming is held with what follows it; the bytes after a whole
// frame stay and are read for the next one. Pure: no I/O, no logging.
//
// Not for the framings that differ in substance: a length field before the
// start, delimiters with no length, escapes undone as the bytes come, or
// bytes in front of a start that stay held (and count against the bound)
// until a frame decides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gwframe {

// What the bus's start rule reads at one held byte.
struct Cut {
    enum class Kind : uint8_t {
        None,       // no frame starts at this byte: it is let go
        Undecided,  // a start whose length is told by bytes still to come
        Frame,      // a frame of `length` bytes starts here (whole or still coming)
    };
    Kind kind = Kind::None;
    size_t length = 0;

    static constexpr Cut none() { return {}; }
    static constexpr Cut undecided() { return {Kind::Undecided, 0}; }
    static constexpr Cut frame(size_t length) { return {Kind::Frame, length}; }
};

template <size_t Capacity>
class StartFrameReader {
public:
    static constexpr size_t kCapacity = Capacity;

    struct Fed {
        bool overflow = false;   // the bytes did not fit behind those held: nothing was taken
        size_t dropped = 0;      // bytes let go that began no frame
        bool undecided = false;  // a start waits for the bytes that tell its length
        bool waiting = false;    // a frame of known length waits for the rest of its bytes
    };

    // `cut(std::span<const uint8_t> from)` reads the held bytes from one byte
    // on (never empty) and gives a Cut. `take(std::span<const uint8_t> frame)`
    // gets each whole frame in order and returns how many of its bytes it
    // used up: its size, or less (at least its start byte) for a frame that
    // failed a check of the bus, whose bytes after those are read again.
    template <class CutRule, class Take>
    Fed feed(std::span<const uint8_t> bytes, CutRule&& cut, Take&& take) {
        Fed fed;
        if (bytes.size() > Capacity - held_.size()) {
            fed.overflow = true;
            return fed;
        }
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        size_t at = 0;
        while (at < held_.size()) {
            const std::span<const uint8_t> from = std::span<const uint8_t>(held_).subspan(at);
            const Cut c = cut(from);
            if (c.kind == Cut::Kind::None || (c.kind == Cut::Kind::Frame && c.length == 0)) {
                ++at;
                ++fed.dropped;
                continue;
            }
            if (c.kind == Cut::Kind::Undecided) {
                fed.undecided = true;
                break;
            }
            if (from.size() < c.length) {
                fed.waiting = true;
                break;
            }
            const size_t used = take(from.first(c.length));
            at += used < 1 ? 1 : used > c.length ? c.length : used;
        }
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
        return fed;
    }

    size_t held() const { return held_.size(); }
    void clear() { held_.clear(); }

private:
    std::vector<uint8_t> held_;
};

}  // namespace gwframe
