// Result-code texts as peers answer them, and the codes written back.
#include <cstring>

#include "fuzz_support.h"
#include "logging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    decode_result_string(text.c_str());
    if (size >= 4) {
        int32_t code = 0;
        memcpy(&code, data, sizeof code);
        // Every code the suite writes reads back as itself.
        if (code > 0) FUZZ_CHECK(decode_result_string(encode_return_value(code).c_str()) == code);
    }
    return 0;
}
