// sai_decode_property_payload over a property value frame's data as the SAI
// gateway takes it: the first byte chooses the start index, the rest is the
// payload's hexadecimal text.
#include <string>
#include <vector>

#include "SAIutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int kStarts[] = {1, 6, 16, 26};
    const int start = data[0] < 4 ? kStarts[data[0]] : data[0];
    const std::string payload = fuzz::c_text(data + 1, size - 1);
    int count = -1;
    std::vector<std::string> out;
    const int rc = sai_decode_property_payload(1, 206, start, 1, static_cast<int>(payload.size()), payload.c_str(),
                                               &count, out);
    if (rc > 0) {
        FUZZ_CHECK(count == static_cast<int>(out.size()));
        for (const std::string& text : out) FUZZ_CHECK(text.size() <= 8);
    }
    return 0;
}
