// The EIBD gateway's section loader over manager replies: the section rows
// (before the first zero byte) and the property rows of each section.
#include <vector>

#include "eibd_sections.h"
#include "fuzz_support.h"
#include "gateway_skeleton.h"
#include "manager_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ManagerReplies manager("HVRAD_COMMUNICATION_SECTION");
    manager.set_input(data, size);
    std::vector<gwskel::Section> sections(3);
    int count = -7;
    parse_eibd_table("HVRA_EIBD_CONFIGURATION", sections, count, 5);
    FUZZ_CHECK(count <= 3);
    for (int i = 0; i < count; ++i) {
        const auto& section = sections[static_cast<size_t>(i)];
        FUZZ_CHECK(!section.Name.empty());
        FUZZ_CHECK(section.PropertiesNum >= 1 && section.PropertiesNum <= static_cast<int>(section.Properties.size()));
    }
    return 0;
}
