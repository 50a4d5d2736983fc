// buildeibgroupfromSIEMENSeibdatagram over any datagram a host of the LAN may
// send to the Siemens IP router's group.
#include "fuzz_support.h"
#include "knx_telegrams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> datagram(data, data + size);
    t_eibgroup group;
    if (buildeibgroupfromSIEMENSeibdatagram(datagram, &group) != 0) return 0;
    FUZZ_CHECK(group.Data.dataBuf.size() == (group.Data.datalen == 0 ? 1u : group.Data.datalen));
    FUZZ_CHECK(size >= 17u + group.Data.datalen);
    return 0;
}
