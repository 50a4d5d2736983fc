// Every decoder of the PESS panel's messages over a hex payload and a payload
// length of the listener's choosing: each reads only inside both, and the
// items it writes carry their own number and a value of their field.
#include "PESSutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int length = static_cast<int16_t>(data[0] | (data[1] << 8));
    const std::string hex(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<t_pessobject> areas(16), alarms(16), functions(16), inputs(256), outputs(100);
    std::vector<t_pesspanelflag> flags(16);
    int serial = 0, ethernet = 0, valid = 0;
    t_pesslogrecord record;
    pess_connectionstartresponse_infofromdatagram(length, hex, &serial, &ethernet);
    pess_passwordcheckresponse_infofromdatagram(length, hex, &valid);
    pess_globalstatus_infofromdatagram(length, hex, areas, alarms, functions, flags);
    pess_inputstatus_infofromdatagram(length, hex, inputs);
    pess_outputstatus_infofromdatagram(length, hex, outputs);
    pess_h24alarmenablestatus_infofromdatagram(length, hex, alarms);
    pess_logrecordstatus_infofromdatagram(length, hex, &record);
    for (size_t i = 0; i < areas.size(); ++i) {
        FUZZ_CHECK(areas[i].Number == 0 || (areas[i].Number == static_cast<int>(i) + 1 && areas[i].Value <= 0x0F));
        FUZZ_CHECK(functions[i].Number == 0 || functions[i].Value <= 0x03);
        FUZZ_CHECK(flags[i].Value <= 1);
    }
    for (const t_pessobject& o : inputs) FUZZ_CHECK(o.Value <= 0x1F);
    for (const t_pessobject& o : outputs) FUZZ_CHECK(o.Value <= 1);
    return 0;
}
