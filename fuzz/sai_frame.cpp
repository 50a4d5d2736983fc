// A frame of the bus-monitor stream as the SAI listener takes it: the parser
// with its lines, and the frame-type word of an accepted frame.
#include "SAIutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    t_saidatagram record;
    if (buildsaistructfromSAIdatagram(static_cast<int>(size), data, &record) != 0) return 0;
    FUZZ_CHECK(size >= 8 && size <= kSaiMaxFrameBytes);
    FUZZ_CHECK(record.RawPayloadLength == static_cast<int32_t>(record.RawPayload.size()));
    FUZZ_CHECK(record.RawPayloadLength >= 1 && record.RawPayloadLength <= 14);
    FUZZ_CHECK(!sai_frame_word(record.DatagramType).empty());
    FUZZ_CHECK((record.ToGroupAddress < 0) != (record.ToPhisycalAddress < 0));
    return 0;
}
