// The SAI panel's group telegrams over a small plant: lines of
// "source|destination|datalen|payload" handed to the group-telegram handling
// with recording reports. Every state it reports is one of the partialization
// states, every grants text nine characters of "0" and "1".
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pipe_lines.h"
#include "sai_group_telegrams.h"

namespace {

t_saidptfield field(const std::string& dpt, const std::string& name, int32_t offset, int32_t bits) {
    t_saidptfield f;
    f.Dpt = dpt;
    f.DptFieldName = name;
    f.Offset = offset;
    f.BitLength = bits;
    f.IsValid = 1;
    return f;
}

t_saigroupaddress group(int32_t address, const std::string& dpt, int32_t bits, std::vector<t_saidptfield> fields) {
    t_saigroupaddress g;
    g.IsValid = 1;
    g.Address = address;
    g.Dpt = dpt;
    g.BitLen = bits;
    g.FieldCount = static_cast<int32_t>(fields.size());
    g.Fields = std::move(fields);
    return g;
}

// Partializations 1 to 3, zones 11 and 12; 1/0/1 status, 1/0/2 PIN answers,
// 1/0/3 enabled/disabled events, 1/0/4 intrusion alarms.
SaiPlantImage plant() {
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
    };
    p.partializations_num = 3;
    p.zones_num = 2;
    p.groupaddresses_num = 4;
    return p;
}

const SaiTelegramEffects& effects() {
    static const SaiTelegramEffects fx{
        [](const t_saipartialization&, int32_t state) {
            FUZZ_CHECK(state >= kSaiPartializationInactive && state <= kSaiPartializationAlarm);
            return 0;
        },
        [](std::string_view grants, int accepted) {
            FUZZ_CHECK(grants.size() == 9 && grants.find_first_not_of("01") == std::string_view::npos);
            FUZZ_CHECK(accepted == 0 || accepted == 1);
            return 0;
        },
        [](int64_t time, int32_t type, int zone, const char* address) {
            FUZZ_CHECK(time >= 0 && type >= 0 && zone >= -1 && zone < 2 && address != nullptr && *address != '\0');
            return 0;
        }};
    return fx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaiPlantImage p = plant();
    SaiLastTelegram last;
    bool open = true;
    pipelines::Reassembly lines(262144);
    if (!lines.append(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    while (const auto line = lines.next_line()) {
        const std::vector<std::string_view> fields = pipelines::split_fields(*line);
        if (fields.size() < 4) continue;
        sai_group_telegram({p, last, 0x11FA, open, effects()},
                           {fields[0], fields[1], "MULTICASTGROUP", fields[2], fields[3]});
        // The flag turns with each line, so that both of its rules are reached.
        open = !open;
    }
    return 0;
}
