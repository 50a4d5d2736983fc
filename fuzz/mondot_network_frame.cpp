// What the MondoT-Net central sends to the network listener: datagrams of
// lengths the input chooses, framed by their marker. Whatever a datagram
// holds, a forwarded status is one pipe line of six fields: a supersource
// text never adds a field or a line.
#include <algorithm>

#include "fuzz_support.h"
#include "mondot_codec.h"

using namespace mondot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NetworkFramer framer;
    for (size_t at = 0; at < size;) {
        const size_t length = std::min<size_t>(1 + data[at] % 48, size - at - 1);
        ++at;
        const NetworkFramer::Fed fed = framer.feed({data + at, length});
        at += length;
        if (fed.overflow) return 0;
        for (const NetworkFramer::Framed& framed : fed.frames) {
            FUZZ_CHECK(framed.frame.size() >= 4);
            FUZZ_CHECK(framed.frame[3] == (framed.error_report ? '!' : '#'));
            if (framed.error_report) continue;
            const Status status = decode_network(framed.frame);
            const Class c = classify(status, Link::Network);
            if (c.name.empty()) continue;
            const std::string line = listener_line(c.name, status);
            FUZZ_CHECK(std::count(line.begin(), line.end(), '|') == 5);
            FUZZ_CHECK(std::count(line.begin(), line.end(), '\n') == 1 && line.back() == '\n');
            if (status.text) FUZZ_CHECK(!status.text->empty() && status.text->size() <= kSourceTextChars);
        }
        FUZZ_CHECK(framer.held() <= kNetworkAssemblyBytes);
    }
    return 0;
}
