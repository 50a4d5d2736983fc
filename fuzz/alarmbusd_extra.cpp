// alarmbusd's EXTRA options (a runner row value, upper-cased): the sector
// digest list, the partial-exclusion rule and the log level.
#include "alarmbusd_settings_codec.h"
#include "fuzz_support.h"

using namespace alarmbusd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ExtraOptions options = ReadExtraOptions(fuzz::c_text(data, size));
    if (options.sector_digest) {
        FUZZ_CHECK(options.sector_digest->at(0) == 0);
        FUZZ_CHECK(options.sector_digest->at(256) == 256);
    }
    if (options.log_mask) FUZZ_CHECK(*options.log_mask & 1);
    return 0;
}
