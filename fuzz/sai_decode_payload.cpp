// sai_decode_payload over what the SAI listener hands on: the first bytes
// choose the type code and the field list (count, then bit length and offset
// of each field), the rest is the payload's hexadecimal text. The encoder
// takes the same fields back.
#include <string>
#include <vector>

#include "SAIutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Codes 1150 to 1299: every SAI type and a little on either side.
    const int code = 1150 + (data[0] << 8 | data[1]) % 150;
    const size_t count = data[2] % 9;
    size_t at = 3;
    std::vector<t_saidptfield> fields;
    for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2) {
        t_saidptfield field;
        field.Dpt = "fuzz";
        field.DptFieldName = "f";
        field.BitLength = static_cast<int8_t>(data[at]);
        field.Offset = static_cast<int8_t>(data[at + 1]);
        field.CurrentValue = 0xA5A5A5A5u;
        fields.push_back(field);
    }
    const std::string payload = fuzz::c_text(data + at, size - at);
    int out_count = -1;
    std::vector<std::string> out;
    if (sai_decode_payload(code, fields, static_cast<int>(fields.size()), static_cast<int>(payload.size()),
                           payload.c_str(), &out_count, out) == 0) {
        FUZZ_CHECK(out_count >= 0 && static_cast<size_t>(out_count) <= fields.size());
        FUZZ_CHECK(out.size() >= static_cast<size_t>(out_count));
    }
    const std::string encoded = sai_concat_encode_fields_payload(code, fields, static_cast<int>(fields.size()));
    const size_t bytes = static_cast<size_t>(sai_get_bytedatalengthfromdatapointtype(code));
    FUZZ_CHECK(encoded.size() == 2 * (bytes == 0 ? 1 : bytes));
    return 0;
}
