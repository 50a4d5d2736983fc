// Physical address texts from the section settings (the gateway's own
// address, the devices it programs).
#include "EIButil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const int32_t address = convert_hexstringtoeibphysicaladdress(text.c_str());
    FUZZ_CHECK(address >= -1 && address <= 65535);
    if (address >= 0) {
        const std::string back = convert_eibphysicaladdresstohexstring(static_cast<uint16_t>(address));
        FUZZ_CHECK(convert_hexstringtoeibphysicaladdress(back.c_str()) == address);
    }
    return 0;
}
