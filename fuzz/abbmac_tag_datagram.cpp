// ABB tag datagrams as the bus intake hands them on, room-status texts, and a
// tag programmer's two answers to a tag read (the input split at its first
// newline: D8 before it, D9 after it).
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

    const size_t newline = text.find('\n');
    const std::string_view d8 = text.substr(0, newline);
    const std::string_view d9 = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    const AbbTagData read = abbmac_decode_tagdata(d8, d9);
    if (read.short_at == AbbTagField::None) {
        FUZZ_CHECK(read.tag_number >= 0 && read.tag_number <= 0xFFFF);
        FUZZ_CHECK(read.plant_code >= 0 && read.plant_code <= 0xFFFFFF);
        FUZZ_CHECK(read.year >= 2000 && read.year <= 2255);
        for (const int byte : {read.month, read.day, read.hour, read.minute}) FUZZ_CHECK(byte >= 0 && byte <= 0xFF);
        FUZZ_CHECK(read.blank == (read.type == "NO-VALUE"));
        FUZZ_CHECK(read.expiry().size() >= 19);
    }
    return 0;
}
