// The result texts hvracmd reads back from the web service's answers, and
// the texts it prints for every number.
#include <cstring>

#include "fuzz_support.h"
#include "hvracmd_utility.h"
#include "logging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    hvracmd::decode_result_string(text.c_str());
    if (size >= 4) {
        int32_t code = 0;
        memcpy(&code, data, sizeof code);
        // Every text the client prints reads back as its number.
        if (code > 0)
            FUZZ_CHECK(hvracmd::decode_result_string(encode_return_value(code, ResultTable::CommandLine).c_str()) ==
                       code);
    }
    return 0;
}
