// What a Securforce panel's link brings to the listener, cut into reads at
// places the input chooses: framed, unstuffed as on the TCP link, decoded.
#include <algorithm>

#include "fuzz_support.h"
#include "securforce_codec.h"

using namespace sfcodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the read size and the link kind.
    const size_t step = 1 + (data[0] & 0x7F) % 96;
    const bool tcp = (data[0] & 0x80) != 0;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    Framer framer;
    for (size_t at = 0; at < bytes.size(); at += step) {
        const auto piece = bytes.subspan(at, std::min(step, bytes.size() - at));
        const Framer::Fed fed = framer.feed(piece);
        if (fed.overflow) {
            FUZZ_CHECK(framer.fill() + piece.size() > kFramerBytes);
            framer.clear();
            continue;
        }
        for (const Framer::Event& e : fed.events) {
            if (e.kind != Framer::Event::Kind::Datagram) {
                FUZZ_CHECK(e.bytes.size() == 4 && e.bytes[0] == kStart);
                continue;
            }
            FUZZ_CHECK(e.bytes.size() >= 4 && e.bytes.front() == kStart && e.bytes.back() == kEnd);
            const std::vector<uint8_t> plain = tcp ? unstuff(e.bytes) : e.bytes;
            FUZZ_CHECK(plain.size() <= e.bytes.size());
            const Answer a = decode_answer(plain);
            if (a.fault == AnswerFault::None) {
                FUZZ_CHECK(a.payload.size() == 2 * (plain.size() > 6 ? plain.size() - 6 : 0));
                FUZZ_CHECK(stuff(plain).size() <= 2 * plain.size());
                FUZZ_CHECK(unstuff(stuff(plain)) == plain);
            }
        }
        FUZZ_CHECK(framer.fill() <= kFramerBytes);
    }
    return 0;
}
