// A small SAI plant for the panel fuzzers: partializations 1 to 3 (states
// 1, 2, 3), zones 11 and 12 of numbers 2 and 3; group addresses 1/0/1 status
// response, 1/0/2 DPTSAIEnable (zones, where, enable, eight code characters),
// 1/0/3 enabled/disabled events, 1/0/4 intrusion alarms, 1/0/5 alarm reset.
#pragma once

#include <string>
#include <vector>

#include "SAIGatewayutil.h"

namespace saifuzz {

inline t_saidptfield field(const std::string& dpt, const std::string& name, int32_t offset, int32_t bits) {
    t_saidptfield f;
    f.Dpt = dpt;
    f.DptFieldName = name;
    f.Offset = offset;
    f.BitLength = bits;
    f.IsValid = 1;
    return f;
}

inline t_saigroupaddress group(int32_t address, const std::string& dpt, int32_t bits, std::vector<t_saidptfield> fields) {
    t_saigroupaddress g;
    g.IsValid = 1;
    g.Address = address;
    g.Dpt = dpt;
    g.BitLen = bits;
    g.FieldCount = static_cast<int32_t>(fields.size());
    g.Fields = std::move(fields);
    return g;
}

inline SaiPlantImage plant() {
    SaiPlantImage p;
    for (int32_t n = 1; n <= 3; ++n) {
        t_saipartialization a;
        a.IsValid = 1;
        a.Partialization_Id = 4 + n;
        a.Partialization_Number = n;
        a.Partialization_Status_Value = n;
        p.partializations.push_back(a);
    }
    for (int32_t n : {11, 12}) {
        t_saizone z;
        z.IsValid = 1;
        z.Zone_Number = n;
        z.Partialization_Number = n - 9;
        p.zones.push_back(z);
    }
    const std::string s = "DPTSAIStatusResponse";
    const std::string e = "DPTSAIEnable";
    std::vector<t_saidptfield> pin = {field(e, "zone_1", 0, 1), field(e, "zone_2", 1, 1), field(e, "zone_3", 2, 1),
                                      field(e, "where", 4, 4), field(e, "enable", 8, 8)};
    for (int32_t i = 1; i <= 8; ++i) pin.push_back(field(e, "code_char_" + std::to_string(i), 12 + 4 * i, 4));
    const auto event = [&](const std::string& dpt) {
        return std::vector<t_saidptfield>{field(dpt, "time", 0, 32), field(dpt, "address", 32, 16),
                                          field(dpt, "type", 48, 8), field(dpt, "zone", 56, 8)};
    };
    p.groupaddresses = {
        group(0x0801, s, 16, {field(s, "zone_1", 0, 4), field(s, "zone_2", 4, 4), field(s, "zone_3", 8, 4)}),
        group(0x0802, e, 56, pin),
        group(0x0803, "DPTEventSAIEnabledDisabled", 64, event("DPTEventSAIEnabledDisabled")),
        group(0x0804, "DPTEventSAIIntrusionAlarm", 64, event("DPTEventSAIIntrusionAlarm")),
        group(0x0805, "DPTSAIAlarmReset", 1, {}),
    };
    p.partializations_num = 3;
    p.zones_num = 2;
    p.groupaddresses_num = 5;
    return p;
}

}  // namespace saifuzz
