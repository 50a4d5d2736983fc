// The EIBD gateway's communication sections (see eibd_sections.h).
#include "eibd_sections.h"

#include <vector>

void parse_eibd_table(const std::string& tablename, std::span<gwskel::Section> sections, int& count,
                      int process_id) {
    std::vector<gwskel::Section> found;
    const gwskel::SectionQuery query{"EIBD", "parse_eibd_table", sections.size(), process_id};
    count = gwskel::load_sections(query, tablename, found);
    for (size_t i = 0; i < found.size(); ++i) sections[i] = std::move(found[i]);
}
