// The core's request reader and its clients' reply reader over any bytes a
// peer can send: the first byte picks the reader, the rest is the text.
#include "fuzz_support.h"
#include "request_codec.h"

using namespace fsmcodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0:
        case 1: {
            // The plain form, with and without the neighbours' missing wait time.
            const auto parsed = parse_request(text, RequestForm::Plain, data[0] % 4 == 0);
            if (parsed.ok()) {
                FUZZ_CHECK(parsed.request.params.size() == static_cast<size_t>(std::max(parsed.request.param_count, 0)));
                FUZZ_CHECK(parsed.request.params.size() <= static_cast<size_t>(kSlotCount));
                FUZZ_CHECK(to_slots(parsed.request.params) != nullptr);
            }
            break;
        }
        case 2: {
            // A length-managed text as the core assembles it: the header, then the body.
            const auto header = read_length_header(text);
            const std::string_view body = header.body_offset < text.size() ? text.substr(header.body_offset) : text;
            const auto parsed = parse_request(body, RequestForm::LengthManaged);
            if (parsed.ok())
                FUZZ_CHECK(parsed.request.params.size() ==
                           static_cast<size_t>(std::max(parsed.request.param_count, 0)));
            break;
        }
        case 3: {
            const auto header = read_reply_length_header(text);
            const std::string_view body = header.body_offset < text.size() ? text.substr(header.body_offset) : text;
            parse_reply(body);
            break;
        }
    }
    return 0;
}
