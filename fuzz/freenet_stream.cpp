// What the FreeNET line brings to the link: the first byte picks the device
// generation, the rest is cut into frames as an exchange cuts them, and each
// frame (and the whole stream) goes through the classifier and every parser.
#include "freenet_frame_codec.h"
#include "fuzz_support.h"

using namespace freenet_codec;

namespace {

void judge(Generation g, std::span<const uint8_t> bytes) {
    const Detect kind = detect(g, bytes.data(), bytes.size());
    const auto status = parse_status(g, bytes, 0x81);
    const auto write = parse_status(g, bytes, 0x82);
    const auto text = parse_text(g, bytes);
    const auto usb = parse_internal_usb(g, bytes);
    // A parser accepts only what the classifier calls its kind.
    if (status) FUZZ_CHECK(kind == Detect::Query);
    if (write) FUZZ_CHECK(kind == Detect::Write);
    if (text) FUZZ_CHECK(kind == Detect::GetString && text->text.size() + 6 <= bytes.size());
    if (usb) FUZZ_CHECK(kind == Detect::InternalUsb && usb->cd < 0x80 && usb->track < 0x80 && usb->play < 0x80);
    FUZZ_CHECK(detect_code(kind) <= 4 || detect_code(kind) == 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Generation g = (data[0] & 1) != 0 ? Generation::MK3 : Generation::MK2;
    std::span<const uint8_t> stream(data + 1, size - 1);
    judge(g, stream);
    while (!stream.empty()) {
        const Search found = search_response(g, stream);
        if (!found.complete) break;
        const size_t used = ((size_t{stream[1]} & 0x1F) << 8 | stream[2]) + 3;
        FUZZ_CHECK(used <= stream.size());
        if (found.frame) {
            FUZZ_CHECK(found.frame->size() == used);
            judge(g, *found.frame);
        }
        stream = stream.subspan(used);
    }
    return 0;
}
