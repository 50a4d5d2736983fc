// buildinfosfromedpdatagram over whatever bytes a frame length cut: the
// checksum and the payload never read past the bytes given.
#include "EDPutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    t_edpcommand c;
    c.Priority = 7;
    if (buildinfosfromedpdatagram(static_cast<int>(size), data, &c) == 0) {
        FUZZ_CHECK(size >= edpcodec::kHeaderBytes - 2 + c.PayloadLen);
        FUZZ_CHECK(c.Payload.size() == 2u * c.PayloadLen);
        FUZZ_CHECK(c.ProtocolID == edpcodec::kProtocolId && c.FrameVersion == edpcodec::kFrameVersion);
        FUZZ_CHECK(c.Priority == 7);
    }
    return 0;
}
