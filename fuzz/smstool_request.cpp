// A request on the SMS spool gateway's command socket as its grammar reads
// it, and the speaker's line made of what it served.
#include "command_request.h"
#include "fuzz_support.h"
#include "smstool_codec.h"

using namespace smstool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gwrequest::Parse parse = gwrequest::parse_request(text, grammar());
    if (parse.ok()) {
        const bool sending = parse.request.name == kSendWord;
        FUZZ_CHECK(sending || parse.request.name == kReceiveWord);
        FUZZ_CHECK(parse.request.values.size() == (sending ? 3u : 2u));
        if (sending) {
            // What the speaker gets back is what was asked for: no value adds a field or a line.
            std::string line = speaker_line(parse.request.values[1], parse.request.values[2]);
            FUZZ_CHECK(line.back() == '\n');
            line.pop_back();
            const Message m = read_line(line);
            if (!parse.request.values[1].empty()) {
                FUZZ_CHECK(m.fault == LineFault::None);
                FUZZ_CHECK(m.number == parse.request.values[1] && m.text == parse.request.values[2]);
            }
        }
    }
    const Message m = read_line(text);
    if (m.fault == LineFault::None) FUZZ_CHECK(!m.number.empty() && m.number.find('|') == std::string::npos);
    return 0;
}
