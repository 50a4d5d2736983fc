// Device addresses of the KNX device monitor's table, read by the Solvo
// address rules (separators repeated or leading are skipped).
#include "Solvoutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const int32_t address = convert_hexstringtosolvophysicaladdress(text.c_str());
    FUZZ_CHECK(address >= -1 && address <= 65535);
    return 0;
}
