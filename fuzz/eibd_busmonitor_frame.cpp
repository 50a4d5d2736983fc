// buildeibdbusmonitorstructfromEIBDBusMonitordatagram and the line of what it accepts, over any notify-stream frame.
#include <string>

#include "EIBDBusMonitorutil.h"
#include "EIButil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> frame(data, data + size);
    t_eibdbusmonitordatagram d;
    if (buildeibdbusmonitorstructfromEIBDBusMonitordatagram(frame, &d) != 0) return 0;
    FUZZ_CHECK(d.DatagramType >= 1 && d.DatagramType <= 51);
    FUZZ_CHECK(d.RawPayloadLength == static_cast<int>(d.RawPayload.size()));
    FUZZ_CHECK(d.RawPayloadLength >= 1 && d.RawPayloadLength <= 14);
    // Exactly one destination may be set, and a negative value marks the unset one: a group
    // address of 0 with a physical address of -1 passes, two negatives or two non-negatives abort.
    FUZZ_CHECK((d.ToGroupAddress < 0) != (d.ToPhisycalAddress < 0));
    const auto line = eibdbusmonitor_line_from_datagram(d, convert_eibdatagramtohexstring(frame));
    // An empty result fails before it is dereferenced; rfind from position 0 can match only at the
    // start.
    FUZZ_CHECK(line && line->rfind("RECDGRAM|", 0) == 0 && line->back() == '\n');
    return 0;
}
