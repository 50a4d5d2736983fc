// Five bytes heard on the TECHNOLIFEdom bus: a datagram that decodes gives
// 1, 8 or 16 records, each record at most one text of six fields (two parts
// only for the status response), and every part it gives has six fields.
#include <algorithm>

#include "fuzz_support.h"
#include "technolifedom_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < tldom::kDatagramBytes) return 0;
    tldom::Datagram d{};
    std::copy(data, data + d.size(), d.begin());
    const tldom::Decoded decoded = tldom::decode(d);
    if (!decoded.known) return 0;
    FUZZ_CHECK(decoded.count == 1 || decoded.count == 8 || decoded.count == 16);
    for (int i = 0; i < decoded.count; ++i) {
        const t_technolifedomdata& r = decoded.records[static_cast<size_t>(i)];
        FUZZ_CHECK(r.ChannelNumber >= -1 && r.ChannelNumber <= 255);
        const tldom::RecordText text = tldom::text_of(r);
        if (!text.text) continue;
        FUZZ_CHECK(text.parts == -1 || text.parts == 1 || text.parts == 2);
        for (int part = 0; part < 2; ++part) {
            const auto p = tldom::part_of(*text.text, part);
            if (!p) continue;
            FUZZ_CHECK(std::count(p->begin(), p->end(), '|') == 5);
            FUZZ_CHECK(p->find('~') == std::string::npos);
        }
    }
    return 0;
}
