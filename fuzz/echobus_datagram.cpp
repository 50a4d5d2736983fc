// What an ECHOBUS line brings to the listener, cut into reads at places the
// input chooses: every datagram taken begins with a start byte, the buffer
// never holds more than a begun datagram and one read, and each decoded
// record's event lines are well formed.
#include <algorithm>

#include "echobus_codec.h"
#include "fuzz_support.h"

using namespace echobus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 16;
    ListenerBuffer buffer;
    for (size_t at = 1; at < size; at += step) {
        const std::span<const uint8_t> part(data + at, std::min(step, size - at));
        const ListenerBuffer::Fed fed = buffer.feed(part);
        FUZZ_CHECK(!fed.overflow);
        FUZZ_CHECK(buffer.held() < kDatagramBytes);
        for (const Datagram& d : fed.datagrams) {
            FUZZ_CHECK(std::find(std::begin(kStartBytes), std::end(kStartBytes), d[0]) != std::end(kStartBytes));
            const Decoded decoded = decode_datagram(d);
            FUZZ_CHECK(decoded.slots_scanned >= 0 && decoded.slots_scanned <= kRecordSlots);
            FUZZ_CHECK(decoded.count >= 0 && decoded.count <= kRecordSlots);
            for (int i = 0; i < decoded.slots_scanned; ++i) {
                const Record& r = decoded.records[static_cast<size_t>(i)];
                if (r.PortNumber == kEmptySlot) continue;
                const auto lines = event_lines(r);
                if (!lines) continue;
                FUZZ_CHECK(lines->lines == 1 || lines->lines == 2);
                FUZZ_CHECK(std::count(lines->text.begin(), lines->text.end(), '~') == lines->lines - 1);
                for (int n = 0; n < lines->lines; ++n) {
                    const auto line = extract_payloadfrommultiple(lines->text, n);
                    FUZZ_CHECK(line && std::count(line->begin(), line->end(), '|') == 5);
                }
            }
        }
    }
    // The speaker's side: any five texts either build a datagram or are refused.
    const std::string text = fuzz::c_text(data, size);
    std::string_view fields[5];
    std::string_view rest = text;
    for (std::string_view& f : fields) {
        const size_t bar = rest.find('|');
        f = rest.substr(0, bar);
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    const Built built = build_datagram(fields[0], fields[1], fields[2], fields[3], fields[4]);
    if (built.fault == BuildFault::None) FUZZ_CHECK(!decode_datagram(built.bytes).name.empty());
    const Scaled scaled = echobus_encode_payload(fields[0], fields[1], fields[2]);
    FUZZ_CHECK((scaled.fault == ScaleFault::None) == !scaled.text.empty());
    return 0;
}
