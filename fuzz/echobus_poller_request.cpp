// What a client writes to the ECHOBUS poller's socket: one receive of up to
// 1023 bytes, read as the poller reads it.
#include "echobus_polling.h"
#include "fuzz_support.h"

using namespace echobus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, std::min(size, kPollerRequestBytes));
    const PollerRequest r = read_poller_request(text);
    if (r.fault == PollerFault::None) {
        FUZZ_CHECK(text.rfind("Request: ", 0) == 0);
        FUZZ_CHECK(r.word.find('\n') == std::string::npos);
    }
    FUZZ_CHECK(r.tag.size() <= text.size());
    return 0;
}
