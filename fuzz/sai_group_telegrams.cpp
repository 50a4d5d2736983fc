// The SAI panel's group telegrams over a small plant: lines of
// "source|destination|datalen|payload" handed to the group-telegram handling
// with recording reports. Every state it reports is one of the partialization
// states, every grants text nine characters of "0" and "1".
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pipe_lines.h"
#include "sai_fuzz_plant.h"
#include "sai_group_telegrams.h"

namespace {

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
    SaiPlantImage p = saifuzz::plant();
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
