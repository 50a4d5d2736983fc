// solvoaudio_decode_payload over what the audio listener hands on: the first
// bytes choose the type code and the field list (count, then bit length and
// offset of each field), the rest is the payload's hexadecimal text.
#include "SolvoAUDIOutil.h"
#include "fuzz_support.h"

// "value" and "frequency" choose the frequency rule's units; "action" is the memory field.
static const char* const kNames[] = {"value", "frequency", "action", "memory"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Codes 1000 to 1299: the whole table and a little on either side.
    const int code = 1000 + (data[0] << 8 | data[1]) % 300;
    const size_t count = data[2] % 9;
    size_t at = 3;
    std::vector<knx2systemelementsolvoobject> fields;
    for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2) {
        knx2systemelementsolvoobject field;
        field.Dpt = "fuzz";
        field.DptFieldName = kNames[i % std::size(kNames)];
        field.BitLength = std::to_string(static_cast<int8_t>(data[at]));
        field.Offset = std::to_string(data[at + 1]);
        fields.push_back(field);
    }
    const std::string payload = fuzz::c_text(data + at, size - at);
    const auto entries = solvoaudio_decode_payload(code, fields, payload.c_str());
    if (entries) FUZZ_CHECK(entries->size() == fields.size());
    return 0;
}
