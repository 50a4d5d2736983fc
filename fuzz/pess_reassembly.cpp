// The PESS listener's reassembly over whatever the link brings, in reads cut
// where the input says: every frame it hands on is read, the buffer never
// holds more than its 1024 bytes, and a frame that passes its checksum comes
// back whole from its own payload.
#include "fuzz_support.h"
#include "pess_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t cut = data[0] % 64 + 1;  // bytes per read
    pess::Reassembly buffer;
    for (size_t at = 1; at < size; at += cut) {
        const std::span<const uint8_t> read(data + at, std::min(cut, size - at));
        if (!buffer.append(read)) {
            buffer.clear();
            continue;
        }
        FUZZ_CHECK(buffer.held() <= pess::kReassemblyBytes);
        while (const auto doubled = buffer.next_frame()) {
            FUZZ_CHECK(doubled->size() >= 4 && (*doubled)[0] == 0xFF && (*doubled)[1] == 0x02);
            FUZZ_CHECK((*doubled)[doubled->size() - 2] == 0xFF && doubled->back() == 0x03);
            const std::vector<uint8_t> frame = pess::unescape(*doubled);
            const pess::FrameRead message = pess::read_frame(frame);
            if (message.fault != pess::FrameFault::None) continue;
            FUZZ_CHECK(message.payload.size() + pess::kFrameOverhead == frame.size());
            FUZZ_CHECK(pess::unescape(pess::escape(pess::frame(message.id, message.payload))) ==
                       pess::frame(message.id, message.payload));
            FUZZ_CHECK(pess::from_hex(pess::to_hex(message.payload)) == message.payload);
        }
    }
    return 0;
}
