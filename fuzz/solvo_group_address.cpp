// Group address texts of Solvo requests, pipe lines and plant rows: the
// 2- and 3-level text and the hexadecimal number.
#include "Solvoutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const int32_t address = convert_hexstringtosolvogroupaddress(text.c_str());
    FUZZ_CHECK(address >= -1 && address <= 65535);
    // A number with a text form reads back from it.
    if (address >= 0 && address < 32768) {
        const auto back = convert_solvogroupaddresstohexstring(static_cast<uint16_t>(address), "3-Level");
        FUZZ_CHECK(back && convert_hexstringtosolvogroupaddress(back->c_str()) == address);
    }
    const int32_t number = convert_hexnumstringtosolvogroupaddress(text.c_str());
    FUZZ_CHECK(number >= -1 && number <= 65535);
    return 0;
}
