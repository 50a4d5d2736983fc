// The swapper's record of the last swap as read back at a start (a file on
// the RAM disk that a cut write or a crash may leave with any bytes): a text
// is either no record or one whose line, written again and read back, is the
// same record.
#include <string>

#include "fuzz_support.h"
#include "swap_record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<swaprec::Record> record = swaprec::parse_record(text);
    if (!record) return 0;
    FUZZ_CHECK(swaprec::parse_record(swaprec::record_text(*record)) == record);
    return 0;
}
