// decode_tp1_header over any frame: the data it hands out lies inside the
// frame and is as long as the length field says.
#include "fuzz_support.h"
#include "knx_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> frame(data, size);
    const Tp1Header h = decode_tp1_header(frame);
    constexpr KnxFrameLog kWording = {"fuzz", KnxLineLevel::Warning, KnxTruncatedWording::NeededBytes, "multicast"};
    const KnxFrameRead read = tp1_fault_verdict(h);
    (void)knx_frame_verdict_text(kWording, read, size);
    FUZZ_CHECK((read.verdict == KnxFrameVerdict::Accepted) == (h.fault == Tp1Fault::None));
    if (h.fault == Tp1Fault::Poll || h.fault == Tp1Fault::Short) return 0;
    FUZZ_CHECK(h.needed <= size);
    FUZZ_CHECK(h.short_form == h.data.empty());
    FUZZ_CHECK(h.data.empty() || (h.data.data() == data + kTp1FixedBytes && h.data.size() + kTp1FixedBytes == h.needed));
    return 0;
}
