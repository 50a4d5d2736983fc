// A listener line as the IBS gateway's loop takes it, against a plant with
// one module (1.5) of every kind of channel list: each report names one of
// the module's channels with a decimal value, and no channel list outgrows
// what the module was loaded with.
#include <string>
#include <string_view>
#include <vector>

#include "IBSGatewayutil.h"
#include "fuzz_support.h"

namespace {

ibsplant& seeded() {
    static ibsplant plant = [] {
        ibsplant p;
        ibsmodule& m = p.at(1, 5);
        m.Enabled = true;
        m.ModuleNum = "1.5";
        m.RemoteControllerEnabled = true;
        for (int32_t ch = 1; ch <= 8; ++ch) {
            const ibschannel digital{ch, 100 + ch, 0, 0, 1, "NO-VALUE", 1};
            m.InputChannels.push_back(digital);
            m.OutputChannels.push_back(digital);
            m.InputDigitalChannels.push_back(digital);
            m.OutputDigitalChannels.push_back(digital);
        }
        const ibschannel analog{64, 200, 2, 0, 255, "NO-VALUE", 2};
        m.InputChannels.push_back(analog);
        m.OutputChannels.push_back(analog);
        m.InputAnalogChannels.push_back(analog);
        m.OutputAnalogChannels.push_back(analog);
        m.RemoteController.push_back({1, 300, 5, 4, 7, "NO-VALUE", 1});
        return p;
    }();
    return plant;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line = fuzz::c_text(data, size);
    std::vector<std::string_view> fields;
    for (size_t at = 0; fields.size() < 5;) {
        const size_t bar = line.find('|', at);
        if (bar == std::string::npos) return 0;
        fields.emplace_back(line.data() + at, bar - at);
        at = bar + 1;
        if (fields.size() == 5) fields.emplace_back(line.data() + at, line.size() - at);
    }
    ibs_listener_line(seeded(), fields, [](int64_t object_id, const std::string& value) {
        FUZZ_CHECK((object_id > 100 && object_id <= 108) || object_id == 200 || object_id == 300);
        FUZZ_CHECK(!value.empty() && value.find_first_not_of("0123456789") == std::string::npos);
        return 0;
    });
    const ibsmodule& m = seeded().at(1, 5);
    FUZZ_CHECK(m.InputChannels.size() == 9 && m.RemoteController.size() == 1);
    return 0;
}
