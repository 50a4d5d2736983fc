// Group address texts from the object model and the section settings, and
// the numbers of received telegrams back to text.
#include <cstring>

#include "EIButil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const int32_t address = convert_hexstringtoeibgroupaddress(text.c_str());
    FUZZ_CHECK(address >= -1 && address <= 65535);
    if (address >= 0) {
        // What was read is written and read back in both notations.
        for (const char* notation : {"3-Level", "2-Level"}) {
            const auto back = convert_eibgroupaddresstohexstring(static_cast<uint32_t>(address), notation);
            FUZZ_CHECK(back && convert_hexstringtoeibgroupaddress(back->c_str()) == address);
        }
    }
    // Any number and a notation text.
    if (size >= 4) {
        uint32_t number = 0;
        memcpy(&number, data, sizeof number);
        const std::string notation = fuzz::c_text(data + 4, size - 4);
        const auto back = convert_eibgroupaddresstohexstring(number, notation.c_str());
        FUZZ_CHECK(!back || number <= 65535);
    }
    return 0;
}
