// A text the OpenWebNet link handed over, cut into bodies and each body
// parsed as the gateway class does: no body holds its closing pair, and a
// parsed message keeps the shape the WHO libraries rely on.
#include <string>

#include "fuzz_support.h"
#include "scs_message_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string buffer(reinterpret_cast<const char*>(data), size);
    for (const std::string& body : SCSClasses::SplitSCSFrames(buffer)) {
        FUZZ_CHECK(!body.empty());
        FUZZ_CHECK(body.find("##") == std::string::npos);
        if (SCSClasses::IsSCSAck(body) || SCSClasses::IsSCSNack(body) || SCSClasses::IsSCSReply3(body)) continue;
        SCSClasses::SCSMessage m;
        m.Parse(body);
        FUZZ_CHECK(m.ValueMark == (m.Values.empty() ? 0 : 2));
        FUZZ_CHECK(m.Values.empty() ? m.Dimension.empty() : m.Values.front().find(m.Dimension) != std::string::npos);
        FUZZ_CHECK(m.Level.empty() || m.Where.size() < body.size());
    }
    return 0;
}
