// A request on the TECHNOLIFEdom gateway's command socket, read by the
// gateway's own grammar and resolved over a small plant: an answer of the
// gateway's codes only, and speaker lines of seven fields, one line each.
#include "TECHNOLIFEdomGatewayutil.h"
#include "command_request.h"
#include "fuzz_support.h"
#include "technolifedom_fuzz_plant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, technolifedom_gateway_traits().grammar);
    if (!parse.ok()) return 0;
    FUZZ_CHECK(parse.request.values.size() == tldg::kTagCount);
    fuzzplant::Plant plant;
    size_t next = 0;
    const std::string answers;
    TechnolifedomExchange exchange(fuzzplant::ports(answers, next), plant.devices, plant.devices_count, plant.zones,
                                   plant.zones_count);
    const int code = exchange.command(parse.request.name, parse.request.values);
    FUZZ_CHECK(code == 0 || code == tldg::kMalformed || code == tldg::kWordNotServed || code == tldg::kNoSection);
    return 0;
}
