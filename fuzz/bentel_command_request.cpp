// The Bentel gateway's command parser: its request over the one reader of
// command sockets, then the payload and user-code readers and the frame
// builder on the values it let through. The user code never shows in what
// may be logged.
#include "bentel_codec.h"
#include "command_request.h"
#include "fuzz_support.h"
#include "line_protocol.h"

using namespace gwrequest;

namespace {
constexpr TagRow kBentelTags[] = {{"SectionName: ", "Section"},
                                  {"UserCode: ", "UserCode", true},
                                  {"Command: ", "Command"},
                                  {"Payload: ", "Payload"}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Parse parse = parse_request(text, Grammar{kBentelTags});
    if (!parse.ok()) {
        for (const std::string_view line :
             lineproto::split_lines(parse.offending, lineproto::EmptyLines::Skip, lineproto::ZeroByte::Data))
            if (lineproto::starts_with_nocase(line, "UserCode: "))
                FUZZ_CHECK(line.substr(10) == kNotPrinted);
        return 0;
    }
    const auto& v = parse.request.values;
    const bentel::Built built = bentel::build_frame(v[1], v[2], v[3]);
    if (built.fault == bentel::BuildFault::None) {
        FUZZ_CHECK(built.frame.size() == 6 || built.frame.size() == 14 || built.frame.size() == 40);
        FUZZ_CHECK(built.frame[5] == bentel::checksum(built.frame));
    }
    for (const auto kind : {bentel::Management::Zone, bentel::Management::Output, bentel::Management::Partition}) {
        const bentel::ManagementPayload p = bentel::parse_management(v[3], kind);
        if (p.fault == bentel::PayloadFault::None) FUZZ_CHECK(!bentel::management_bytes(p, kind).empty());
        bentel::extract_number(v[3], kind);
    }
    return 0;
}
