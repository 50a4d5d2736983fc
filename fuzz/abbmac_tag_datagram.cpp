// ABB tag datagrams as the bus intake hands them on, and room-status texts.
#include <string>

#include "abbmacutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the bytes given, without a terminator behind them: a reader
    // that looked past the end would be caught here.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int type : {ABBMAC_READER, ABBMAC_POCKET}) {
        const int bit = get_macvalidationbit(text, type);
        FUZZ_CHECK(bit == 0 || bit == 1);
    }
    const int tag = get_mactagid(text);
    FUZZ_CHECK(tag >= -0xFFFF && tag <= 0xFFFF);
    int status = -1;
    if (abbmac_evaluate_currentroomstatus(text, status) == 0) FUZZ_CHECK(status >= 0 && status <= 5);
    return 0;
}
