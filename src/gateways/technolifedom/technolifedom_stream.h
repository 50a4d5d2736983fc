// What the TECHNOLIFEdom children cut out of their streams, apart from the
// reads and writes: the listener's assembly buffer, which finds five-byte
// datagrams by their start bytes in what the bus brings, and the speaker's
// text, which takes the gateway's command lines apart into their seven
// fields. Pure: no I/O, no logging; the children write the lines.
//
// Where this differs from the children as first described: a speaker text
// that fills its 4095 bytes without a line feed is dropped (the caller logs
// it) rather than read on with no room, which would have read as the end of
// the pipe and ended the speaker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "technolifedom_codec.h"

namespace tldom {

// The listener's 4096 bytes with a fill index and a scan index. The bytes
// are never moved: the buffer empties only when a search has used it all.
class ListenerBuffer {
public:
    static constexpr size_t kBytes = 4096;
    // Serial: a search that finds no start byte drops what it searched.
    // Ethernet: such bytes stay (and count) until a start byte follows them.
    enum class Mode : uint8_t { Serial, Ethernet };

    explicit ListenerBuffer(Mode mode) : mode_(mode) {}

    bool fits(size_t count) const { return count <= kBytes - fill_; }
    // The caller checked fits(); the bytes go in at the fill index.
    void append(std::span<const uint8_t> bytes);

    struct Step {
        enum class Kind : uint8_t {
            Wait,      // nothing more to take before the next read
            Taken,     // `datagram` taken
            Partial,   // a start byte at `at` with only `length` bytes after it: wait for the rest
        };
        Kind kind = Kind::Wait;
        Datagram datagram{};
        int length = 0;
        size_t at = 0;
        size_t end = 0;  // the fill index
    };
    // One step of the search; call again after Taken.
    Step next();

    size_t fill() const { return fill_; }
    size_t scan() const { return scan_; }
    void clear() { fill_ = scan_ = 0; }

private:
    Mode mode_;
    std::array<uint8_t, kBytes> bytes_{};
    size_t fill_ = 0;
    size_t scan_ = 0;
};

// The speaker's text: what the last pipe reads brought, at most 4095 bytes.
class SpeakerText {
public:
    static constexpr size_t kBytes = 4096;
    static constexpr size_t kFields = 7;
    // The fields by the names their absence is logged with.
    static constexpr std::string_view kFieldNames[kFields] = {
        "Request", "DeviceType", "DeviceNumber", "CommandType", "ChannelNumber", "PropertyAddress", "Value"};

    // How much the next read may bring.
    size_t room() const { return kBytes - 1 - text_.size(); }
    void append(std::string_view bytes) { text_.append(bytes.substr(0, room())); }
    const std::string& text() const { return text_; }
    void drop() { text_.clear(); }

    struct Next {
        enum class Kind : uint8_t {
            None,     // no whole line
            Line,     // `fields` hold the seven fields
            Missing,  // field `missing` (a name of kFieldNames) was not there; the text was dropped
        };
        Kind kind = Kind::None;
        std::array<std::string, kFields> fields;
        std::string_view missing;
    };
    // The next whole line, taken out of the text.
    Next next();

private:
    std::string text_;
};

}  // namespace tldom
