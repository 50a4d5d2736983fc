// What the gateway writes into a TECHNOLIFEdom speaker's pipe, in reads the
// input cuts: each whole line gives seven non-empty fields or names the one
// missing, the text never passes 4095 bytes, and a line's fields build a
// datagram or a refusal, never anything else.
#include <algorithm>

#include "fuzz_support.h"
#include "technolifedom_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 128;
    tldom::SpeakerText text;
    for (size_t at = 1; at < size; at += step) {
        const size_t count = std::min({step, size - at, text.room()});
        text.append({reinterpret_cast<const char*>(data + at), count});
        if (text.room() == 0) text.drop();
        for (;;) {
            const tldom::SpeakerText::Next n = text.next();
            if (n.kind == tldom::SpeakerText::Next::Kind::None) break;
            if (n.kind == tldom::SpeakerText::Next::Kind::Missing) {
                FUZZ_CHECK(text.text().empty());
                break;
            }
            for (const std::string& f : n.fields) FUZZ_CHECK(!f.empty() && f.find('\n') == std::string::npos);
            const tldom::Built built =
                tldom::build({n.fields[1], n.fields[2], n.fields[3], n.fields[4], n.fields[5], n.fields[6]});
            if (built.ok()) FUZZ_CHECK(built.bytes[0] != 0);
        }
        FUZZ_CHECK(text.text().size() < tldom::SpeakerText::kBytes);
    }
    return 0;
}
