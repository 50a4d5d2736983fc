// The readers of the panel's status answers: zone and area texts and the
// panel flag text, over any hexadecimal text and length.
#include "EDPutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text = fuzz::c_text(data + 1, size - 1);
    const int length = data[0] % 2 == 0 ? static_cast<int>(text.size() / 2) : data[0];
    std::vector<t_edpstatusentry> entries;
    const int zones = edpzone_infofromdatagram(length, text.c_str(), entries);
    FUZZ_CHECK(zones <= static_cast<int>(edpcodec::kMaxZoneEntries) && zones == (zones < 0 ? -1 : int(entries.size())));
    const int areas = edparea_infofromdatagram(length, text.c_str(), entries);
    FUZZ_CHECK(areas <= static_cast<int>(edpcodec::kMaxAreaEntries));
    const int flag = edppanelflag_infofromdatagram(length, text.c_str(), "ARM");
    FUZZ_CHECK(flag >= -1 && flag <= 9);
    return 0;
}
