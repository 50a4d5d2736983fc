// The MondoT gateway's command socket reader and the SET table behind it: a
// request that reads whole has values a pipe line can carry, and a frame
// planned from its numbers has the link's length and fields that fit.
#include "TUTONDOMondoTGatewayutil.h"
#include "command_request.h"
#include "fuzz_support.h"
#include "line_protocol.h"
#include "whole_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, tutondo_mondot_gateway_traits().grammar);
    if (!parse.ok()) return 0;
    const bool set = lineproto::equals_nocase(parse.request.name, "SENDTUTONDOSETDATAGRAM");
    FUZZ_CHECK(parse.request.values.size() == (set ? 4u : 3u));
    for (const std::string& v : parse.request.values)
        for (const char c : v) FUZZ_CHECK(c != '|' && static_cast<unsigned char>(c) >= 0x20);
    const NumberRead command = whole_number(parse.request.values[1], NumberRule::Strtol32);
    const NumberRead zone = whole_number(parse.request.values[2], NumberRule::Strtol32);
    const NumberRead payload = set ? whole_number(parse.request.values[3], NumberRule::Strtol32) : NumberRead{};
    if (!command || !zone || !payload) return 0;
    for (const mondot::Link link : {mondot::Link::Serial, mondot::Link::Network}) {
        const mondot::SetPlan plan = mondot::plan_set(static_cast<int>(command.value), static_cast<int>(zone.value),
                                                      static_cast<int32_t>(payload.value), link);
        if (plan.outcome != mondot::SetPlan::Outcome::Queue) continue;
        FUZZ_CHECK(plan.frame.length == mondot::frame_bytes(link));
        if (link == mondot::Link::Serial) {
            const auto& b = plan.frame.bytes;
            FUZZ_CHECK(b[0] == 'w' && b[4] == ',' && b[8] == ',' && b[12] == '\r');
            for (size_t i : {1u, 2u, 3u, 5u, 6u, 7u, 9u, 10u, 11u}) FUZZ_CHECK(b[i] >= '0' && b[i] <= '9');
        }
        FUZZ_CHECK(!plan.follow_up || plan.follow_up->length == plan.frame.length);
    }
    return 0;
}
