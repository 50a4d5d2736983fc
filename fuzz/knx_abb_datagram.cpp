// buildeibgroupfromABBeibdatagram over any datagram a host of the LAN may
// send to the ABB IP gateway's group.
#include "fuzz_support.h"
#include "knx_telegrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the datagram is one past the allocation.
    const std::vector<uint8_t> datagram(data, data + size);
    t_eibgroup group;
    if (buildeibgroupfromABBeibdatagram(datagram, &group) != 0) return 0;
    // What the listener formats: datalen bytes, or the one value byte.
    FUZZ_CHECK(group.Data.dataBuf.size() == (group.Data.datalen == 0 ? 1u : group.Data.datalen));
    FUZZ_CHECK(size >= 15u + group.Data.datalen);
    return 0;
}
