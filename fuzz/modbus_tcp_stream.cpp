// What a master's TCP connection delivers to alarmbusd's slave, cut into
// ADUs the way the reader cuts them: by the MBAP length, or for RTU frames
// on TCP by the function code and byte count. The first byte chooses the
// framing. Every cut must lie inside the bytes, make progress, and stay
// within the framing's longest ADU unless it drops the buffer as garbage.
#include <span>

#include "fuzz_support.h"
#include "modbus_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const modbus::Framing framing = data[0] % 2 == 0 ? modbus::Framing::Tcp : modbus::Framing::RtuOverTcp;
    std::span<const uint8_t> rest(data + 1, size - 1);
    while (!rest.empty()) {
        const modbus::Cut cut = modbus::next_adu(framing, rest);
        if (cut.kind == modbus::Cut::Kind::Partial) break;
        FUZZ_CHECK(cut.length > 0 && cut.length <= rest.size());
        if (cut.kind == modbus::Cut::Kind::Whole) {
            FUZZ_CHECK(cut.length <= modbus::kMaxTcpAdu + 4);
            (void)modbus::decode_request(framing, rest.first(cut.length), 1);
        }
        rest = rest.subspan(cut.length);
    }
    return 0;
}
