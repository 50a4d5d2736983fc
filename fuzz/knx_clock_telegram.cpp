// read_knx_clock_telegram over the payload text the EIB gateway sends for a
// clock group: the first byte picks the kind (time, date, date and time),
// the rest is the payload.
#include "fuzz_support.h"
#include "knx_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto kind = static_cast<KnxClockKind>(data[0] % 3);
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    // A fixed moment: the outcome must not depend on when the fuzzer runs.
    const time_t now = 1800000000;
    const KnxClockChange change = read_knx_clock_telegram(kind, payload, now);
    if (change.outcome != KnxClockChange::Outcome::Set) return 0;
    // A moment the clock is set to always formats into the script's two arguments.
    std::string date, time;
    FUZZ_CHECK(format_knx_clock(change.next, date, time));
    FUZZ_CHECK(date.size() >= 10 && time.size() == 8);
    return 0;
}
