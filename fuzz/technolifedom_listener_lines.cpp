// Listener lines handed to the TECHNOLIFEdom gateway over a small plant, the
// core's answers taken from the input's first bytes: whatever the lines say,
// every report has its three parameters and every line for a speaker (polls,
// remote-control answers) is one line of seven fields.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pipe_lines.h"
#include "technolifedom_fuzz_plant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const std::string answers(reinterpret_cast<const char*>(data), 4);
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    fuzzplant::Plant plant;
    size_t next = 0;
    TechnolifedomExchange exchange(fuzzplant::ports(answers, next), plant.devices, plant.devices_count, plant.zones,
                                   plant.zones_count);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::vector<std::string_view> fields = pipelines::split_fields(line);
        if (fields.size() >= tldg::kFieldCount) exchange.line(0, fields);
        if (line.empty()) exchange.send_cr_responses();
    }
    exchange.send_cr_responses();
    exchange.update_status();
    return 0;
}
