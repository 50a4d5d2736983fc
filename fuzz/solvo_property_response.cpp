// The hex text of a property-value response from a device on the Solvo bus.
#include "Solvoutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    const auto read = convert_hexstringtosolvopropertyreadparameters(text.c_str());
    if (!read) return 0;
    // The element data is the text after its eight characters of coordinates, never more than 255.
    FUZZ_CHECK(text.size() >= 10 && text.size() - 8 <= 255);
    FUZZ_CHECK(read->data == text.substr(8));
    FUZZ_CHECK(read->length == static_cast<int>(read->data.size()));
    return 0;
}
