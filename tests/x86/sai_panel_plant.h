// A small SAI plant for the panel's telegrams and commands, and a recorder of
// what they report to the core.
//
// Partializations: ID 5 number 1, ID 6 number 2, ID 7 number 3 (status
// objects 105, 106, 107), all inactive; zone 11 belongs to number 2, zone 12
// to number 3. Group addresses:
//   1/0/1 DPTSAIStatusResponse, 16 bits: zone_1, zone_2, zone_3, zone_4 in
//         four bits each from bit 0;
//   1/0/2 DPTSAIEnable, 56 bits: zone_1..zone_3 bits 0-2, where bits 4-7,
//         enable byte 1, code_char_1..code_char_8 four bits each from bit 16;
//   1/0/3 DPTEventSAIEnabledDisabled and 1/0/4 DPTEventSAIIntrusionAlarm,
//         64 bits: time (32), address (16), type (8), zone (8);
//   1/0/5 DPTSAIAlarmReset, 1 bit; 1/0/6 a status response of 6 bits.
#pragma once

#include <string>
#include <vector>

#include "SAIGatewayutil.h"

namespace saipanel {

inline t_saidptfield field(const std::string& dpt, const std::string& name, int32_t offset, int32_t bits) {
    t_saidptfield f;
    f.Dpt = dpt;
    f.DptFieldName = name;
    f.Offset = offset;
    f.BitLength = bits;
    f.IsValid = 1;
    return f;
}

inline t_saigroupaddress group(int32_t address, const std::string& dpt, int32_t bits,
                               std::vector<t_saidptfield> fields) {
    t_saigroupaddress g;
    g.IsValid = 1;
    g.Address = address;
    g.Dpt = dpt;
    g.BitLen = bits;
    g.FieldCount = static_cast<int32_t>(fields.size());
    g.Fields = std::move(fields);
    return g;
}

inline std::vector<t_saidptfield> event_fields(const std::string& dpt) {
    return {field(dpt, "time", 0, 32), field(dpt, "address", 32, 16), field(dpt, "type", 48, 8),
            field(dpt, "zone", 56, 8)};
}

inline SaiPlantImage plant() {
    SaiPlantImage p;
    for (int32_t n = 1; n <= 3; ++n) {
        t_saipartialization a;
        a.IsValid = 1;
        a.Partialization_Id = 4 + n;
        a.Partialization_Number = n;
        a.Partialization_Name = "P" + std::to_string(n);
        a.Partialization_Status_Value = 1;
        a.Partialization_Status_Id = 104 + n;
        p.partializations.push_back(a);
    }
    for (const auto& [number, partialization] : {std::pair{11, 2}, std::pair{12, 3}}) {
        t_saizone z;
        z.IsValid = 1;
        z.Zone_Id = 200 + number;
        z.Zone_Number = number;
        z.Partialization_Number = partialization;
        z.Partialization_Index = partialization - 1;
        p.zones.push_back(z);
    }
    const std::string status = "DPTSAIStatusResponse";
    const std::string enable = "DPTSAIEnable";
    std::vector<t_saidptfield> enable_fields = {field(enable, "zone_1", 0, 1), field(enable, "zone_2", 1, 1),
                                                field(enable, "zone_3", 2, 1), field(enable, "where", 4, 4),
                                                field(enable, "enable", 8, 8)};
    for (int32_t i = 1; i <= 8; ++i)
        enable_fields.push_back(field(enable, "code_char_" + std::to_string(i), 12 + 4 * i, 4));
    p.groupaddresses = {
        group(0x0801, status, 16,
              {field(status, "zone_1", 0, 4), field(status, "zone_2", 4, 4), field(status, "zone_3", 8, 4),
               field(status, "zone_4", 12, 4)}),
        group(0x0802, enable, 56, enable_fields),
        group(0x0803, "DPTEventSAIEnabledDisabled", 64, event_fields("DPTEventSAIEnabledDisabled")),
        group(0x0804, "DPTEventSAIIntrusionAlarm", 64, event_fields("DPTEventSAIIntrusionAlarm")),
        group(0x0805, "DPTSAIAlarmReset", 1, {}),
        group(0x0806, status, 6, {field(status, "zone_1", 0, 4)}),
    };
    p.partializations_num = 3;
    p.zones_num = 2;
    p.groupaddresses_num = static_cast<int>(p.groupaddresses.size());
    return p;
}

inline t_saipartialization& by_id(SaiPlantImage& p, int32_t id) {
    for (t_saipartialization& a : p.partializations)
        if (a.Partialization_Id == id) return a;
    throw std::out_of_range("no partialization " + std::to_string(id));
}

// The reports as short texts: "state <id> <value>", "grants <text> <flag>",
// "event <time> <type> <zone index> <address>".
struct Reports {
    std::vector<std::string> done;

    void state(const t_saipartialization& p, int32_t value) {
        done.push_back("state " + std::to_string(p.Partialization_Id) + " " + std::to_string(value));
    }
};

}  // namespace saipanel
