// What a LINTRONIC unit's line brings to the listener, cut into reads at
// places the input chooses, and a speaker line taken apart.
#include "fuzz_support.h"
#include "lintronic_codec.h"

using namespace lintronic;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the read size, as a serial line cuts its bytes anywhere.
    const size_t step = size > 0 ? 1 + data[0] % 64 : 1;
    FrameReader reader;
    size_t kept = 0;
    for (size_t at = 0; at < text.size(); at += step) {
        const FrameReader::Fed fed = reader.feed(text.substr(at, step));
        for (const std::string& frame : fed.frames) {
            FUZZ_CHECK(!frame.empty() && frame.back() == '>' && frame.size() <= kFrameCharacters);
            for (size_t i = 0; i + 1 < frame.size(); ++i) FUZZ_CHECK(frame[i] != '>');
            for (const char c : frame) FUZZ_CHECK((c >= '0' && c <= '9') || c == '<' || c == '>');
            FUZZ_CHECK(code_of(frame).size() + 2 == frame.size() || frame.size() < 2);
            kept += frame.size();
        }
        kept += fed.dropped;
        FUZZ_CHECK(reader.held() < kFrameCharacters);
    }
    (void)kept;
    const CommandRead read = read_command(text);
    if (read.fault == CommandFault::None) {
        const std::string again = speaker_line(read.command.device, read.command.command, read.command.payload);
        FUZZ_CHECK(again.rfind(read.command.device + "|" + read.command.command + "|", 0) == 0);
        const std::string frame = build_frame(read.command.device, read.command.command, read.command.payload);
        FUZZ_CHECK(frame.front() == '<' && frame.back() == '>');
    }
    return 0;
}
