// The Vivaldi gateway's command socket reader: three common lines, then the
// value lines the Command value calls for; lines after them are not read.
#include "VIVALDIGatewayutil.h"
#include "command_request.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, vivaldi_gateway_traits().grammar);
    if (!parse.ok()) return 0;
    const std::vector<std::string>& values = parse.request.values;
    FUZZ_CHECK(values.size() >= 3 && values.size() == parse.tags.size());
    const std::string& command = values[2];
    const size_t expected = command == "1" ? 12 : (command >= "2" && command <= "5" && command.size() == 1) ? 4 : 3;
    FUZZ_CHECK(values.size() == expected);
    for (const std::string& v : values)
        for (const char c : v) FUZZ_CHECK(c != '|' && static_cast<unsigned char>(c) >= 0x20);
    return 0;
}
