// The Tutondo gateway's command socket reader: the SET form's four lines for
// any spelling of its word, the GET form's three for every other word.
#include "TUTONDOGatewayutil.h"
#include "command_request.h"
#include "fuzz_support.h"
#include "line_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, tutondo_gateway_traits().grammar);
    if (!parse.ok()) return 0;
    const bool set = lineproto::equals_nocase(parse.request.name, "SENDTUTONDOSETDATAGRAM");
    FUZZ_CHECK(parse.request.values.size() == (set ? 4u : 3u));
    for (const std::string& v : parse.request.values)
        for (const char c : v) FUZZ_CHECK(c != '|' && static_cast<unsigned char>(c) >= 0x20);
    return 0;
}
