// alarmbusd's runner row (the object's OPTIONALP, written by the web front
// end) into the settings, and the verbose echo of the same row, which must
// never show a secret whatever the quoting.
#include "alarmbusd_settings_codec.h"
#include "fuzz_support.h"

using namespace alarmbusd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string row = fuzz::c_text(data, size);
    Settings settings = DefaultSettings();
    ApplyRunnerRow(settings, row);
    FUZZ_CHECK(settings.size() == SettingRows().size());
    FUZZ_CHECK(settings.at("TIMER").number == 1000);

    // Read back, the echo sets every secret to the mask or leaves it unset.
    Settings echoed = DefaultSettings();
    ApplyRunnerRow(echoed, MaskedRunnerRow(row));
    for (const char* key : {"PASSWORD", "MODBUSPASSWORD", "ETRLANPASSWORD"}) {
        const std::string& shown = echoed.at(key).text;
        FUZZ_CHECK(shown.empty() || shown == "********");
    }
    return 0;
}
