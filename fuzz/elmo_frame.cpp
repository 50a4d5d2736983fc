// What an El.Mo. panel (or anything on its line) sends to alarmbusd's link:
// the byte stream in pieces whose sizes the input's first four bytes choose,
// kept in a 512-byte receive buffer as the link keeps it (cut to the last
// STX when a piece does not fit), frames searched, unstuffed and checked.
// A frame that passes keeps its promises: its length matches its length
// field, it survives stuffing, and its extended form passes too.
#include <algorithm>
#include <span>

#include "elmo_codec.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kSizes = 4;
constexpr size_t kReceiveLimit = 512;

void check_found(const elmo::Bytes& message) {
    FUZZ_CHECK(message.size() >= 2 && message.front() == elmo::kStx && message.back() == elmo::kEtx);
    FUZZ_CHECK(std::count(message.begin(), message.end(), elmo::kStx) == 1);
    FUZZ_CHECK(std::count(message.begin(), message.end(), elmo::kEtx) == 1);
    elmo::Bytes frame;
    FUZZ_CHECK(elmo::unstuff(message, frame) == elmo::UnstuffFault::None);
    FUZZ_CHECK(frame.size() <= message.size() - 2);
    if (elmo::check_message(frame).fault != elmo::FrameFault::None) return;

    const elmo::FrameLayout& layout = elmo::layout_of(frame);
    FUZZ_CHECK(frame.size() >= layout.overhead);
    FUZZ_CHECK(frame.size() - layout.overhead <= layout.max_payload);
    elmo::Bytes back;
    FUZZ_CHECK(elmo::unstuff(elmo::stuff(frame), back) == elmo::UnstuffFault::None);
    FUZZ_CHECK(back == frame);
    elmo::Bytes extended = frame;
    FUZZ_CHECK(elmo::to_extended(extended));
    FUZZ_CHECK(elmo::check_message(extended).fault == elmo::FrameFault::None);
    FUZZ_CHECK(extended.size() == frame.size() - layout.overhead + elmo::kExtended.overhead);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSizes) return 0;
    const std::span<const uint8_t> stream(data + kSizes, size - kSizes);
    elmo::Bytes receive;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t piece = std::min<size_t>(data[i % kSizes] + 1u, stream.size() - at);
        const auto bytes = stream.subspan(at, piece);
        at += piece;
        if (!elmo::append_to_buffer(bytes, receive, kReceiveLimit)) {
            elmo::trim_receive_buffer(receive, 0);
            if (!elmo::append_to_buffer(bytes, receive, kReceiveLimit)) receive.clear();
        }
        FUZZ_CHECK(receive.size() <= kReceiveLimit);
        for (;;) {
            elmo::Bytes message;
            const size_t before = receive.size();
            if (!elmo::search_message(receive, message)) {
                FUZZ_CHECK(receive.size() == before);
                break;
            }
            FUZZ_CHECK(receive.size() + message.size() <= before);
            check_found(message);
        }
    }
    // What is left never holds a whole frame; trimming keeps a suffix.
    elmo::Bytes kept = receive;
    elmo::trim_receive_buffer(kept, 1);
    FUZZ_CHECK(kept.empty());
    elmo::trim_receive_buffer(receive, 0);
    FUZZ_CHECK(receive.empty() || receive.front() == elmo::kStx);
    return 0;
}
