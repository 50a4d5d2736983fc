// A frame of the bus-monitor stream as the Solvo audio listener takes it: the
// parser, then the RECDGRAM line of an accepted frame.
#include <string>

#include "fuzz_support.h"
#include "solvo_bus_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    t_solvoaudiodatagram record;
    if (buildsolvoaudiostructfromSolvoAUDIOdatagram(static_cast<int>(size), data, &record) != 0) return 0;
    FUZZ_CHECK(size >= 8);
    FUZZ_CHECK(record.RawPayloadLength == static_cast<int32_t>(record.RawPayload.size()));
    FUZZ_CHECK(record.RawPayloadLength >= 1 && record.RawPayloadLength <= 14);
    const auto line = solvoaudio_listener_line("fuzz", record, "");
    if (!line) return 0;
    FUZZ_CHECK(line->rfind("RECDGRAM|", 0) == 0 && line->back() == '\n');
    size_t bars = 0;
    for (const char c : *line) bars += c == '|';
    FUZZ_CHECK(bars == 5);
    // The audio line writes its lengths and addresses without blanks.
    FUZZ_CHECK(line->find(' ') == std::string::npos);
    return 0;
}
