// The reader of the EIBD gateway's notify stream, for every client of it.
//
// The gateway sends each KNX frame as upper-case hexadecimal text, two digits
// a byte, with no prefix and no terminator, so the stream itself does not
// say where one frame ends: a receive may bring two frames, or one frame over
// two receives. The frame says it: a standard TP1 frame (control field 10xx
// xxxx) carries its TPDU length in the low four bits of its sixth byte and
// is that length + 8 bytes long; an extended frame (control field 00xx xxxx)
// carries it in its seventh byte and is that length + 9 bytes long. The
// reader splits the stream by that length, so each frame comes out once and
// whole, and checks its check octet.
//
// Text that cannot start a frame (not a hexadecimal digit, a control field
// of neither kind) is dropped up to the next place where a frame can start,
// and a frame whose check octet fails is dropped whole, each with a warning. The buffer is bounded:
// it never holds more than one unfinished frame (at most 528 characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The longest frame: an extended frame with 255 TPDU bytes.
inline constexpr size_t kNotifyFrameMaxBytes = 255 + 9;

class NotifyStreamReader {
public:
    // `who` heads the warning lines ("EIBModules->perform_module_eiblistener_eibd_tpuart").
    explicit NotifyStreamReader(std::string who) : who_(std::move(who)) {}

    // Takes what one receive brought; the frames it completes, each as its
    // hexadecimal text, in stream order.
    std::vector<std::string> take(std::string_view bytes);
    // Characters held of a frame not yet complete.
    size_t held() const { return held_.size(); }
    void clear() { held_.clear(); }

private:
    std::string who_;
    std::string held_;

    // How many characters at the head of held_ make up a frame: 0 while more
    // are needed, or, with `drop` set, how many to throw away.
    size_t frame_at_head(size_t& drop) const;
};

// The bytes of a frame's hexadecimal text (an even count of hexadecimal
// digits, any case); empty for anything else.
std::vector<uint8_t> notify_frame_bytes(std::string_view hex);

// The connection of a reader to the stream at `address`:`port` (TCP): 0 and
// the descriptor in `connection`, or `failure_code` after `failure_line` is
// logged. Each client keeps its own line and code.
int notify_stream_connect(const std::string& address, int port, const char* failure_line, int failure_code,
                          int& connection);
// Closes a descriptor of notify_stream_connect (nothing for a negative one); 0.
int notify_stream_disconnect(int connection);
