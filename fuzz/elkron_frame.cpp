// What an Elkron panel's line brings to the listener in one read: the
// polling, ACK and NAK tests and the checksum, on any bytes.
#include "ELKRONModules.h"
#include "elkron_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> frame(data, size);
    const int length = static_cast<int>(size);
    const int polling = is_elkronpollingframe(data, length);
    const int ack = is_elkronackframe(data, length);
    const int nak = is_elkronnakframe(data, length);
    FUZZ_CHECK(polling + ack + nak <= 1);
    if (polling) {
        FUZZ_CHECK(size == elkron::kPollingLength && data[5] == calculate_elkronframe_checksum(data, length, true));
    }
    if (ack || nak) FUZZ_CHECK(size == 1);
    for (const bool from_master : {true, false}) {
        const uint8_t chk = elkron::checksum(frame, from_master);
        FUZZ_CHECK((chk & 0x30) == 0x30 && chk < 0x80);
    }
    return 0;
}
