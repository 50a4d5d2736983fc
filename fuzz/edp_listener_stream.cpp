// The EDP listener's framing of the panel's byte stream, fed as a listener
// receives (never more than the room left), and every frame it cuts decoded.
#include <algorithm>

#include "edp_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = 1 + data[0] % 64;
    edpcodec::Framer framer;
    for (size_t at = 1; at < size;) {
        const size_t n = std::min({chunk, size - at, framer.room()});
        FUZZ_CHECK(n > 0);
        FUZZ_CHECK(framer.append(std::span(data + at, n)));
        at += n;
        for (;;) {
            const auto step = framer.next();
            if (step != edpcodec::Framer::Step::Frame) break;
            const auto frame = framer.frame();
            FUZZ_CHECK(frame.size() <= edpcodec::kAssemblyBytes);
            t_edpcommand c;
            if (edpcodec::decode_datagram(frame, c).fault != edpcodec::DecodeFault::None) continue;
            FUZZ_CHECK(c.Payload.size() == 2u * c.PayloadLen);
            FUZZ_CHECK(edpcodec::pipe_line(c).back() == '\n');
            // A frame the gateway could send itself rebuilds to the same bytes.
            if (c.Flags == edpcodec::kSentFlags && frame.size() == edpcodec::kHeaderBytes - 2 + c.PayloadLen &&
                frame.size() + 2 <= edpcodec::kBuildBytes) {
                const auto rebuilt = edpcodec::build_datagram(c);
                FUZZ_CHECK(rebuilt && std::equal(rebuilt->begin() + 2, rebuilt->end(), frame.begin(), frame.end()));
            }
        }
        FUZZ_CHECK(framer.room() > 0);
    }
    return 0;
}
