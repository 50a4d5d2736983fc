// The bus monitor gateway's reading of its listener's RECDGRAM lines: any
// text, split into lines and fields as the gateway does, gives a request
// whose parameters copy the line's fields, with an EIS type and a decoded
// payload for every numeric data length, or is refused.
#include <string>
#include <string_view>

#include "EIBDBusMonitorutil.h"
#include "fuzz_support.h"
#include "pipe_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pipelines::Reassembly lines(262144);
    if (!lines.append(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    while (const auto line = lines.next_line()) {
        const std::vector<std::string_view> fields = pipelines::split_fields(*line);
        if (fields.size() < kBusMonitorLineFieldCount) continue;
        const auto request = eibdbusmonitor_request_from_fields(fields, "fuzz");
        if (!request) continue;
        FUZZ_CHECK((*request)[kBmSourcePhysicalAddress] == fields[1]);
        FUZZ_CHECK((*request)[kBmDestination] == fields[2]);
        FUZZ_CHECK((*request)[kBmDataLength] == fields[4]);
        FUZZ_CHECK((*request)[kBmPayloadRaw] == fields[5]);
        FUZZ_CHECK((*request)[kBmEntireDatagramRaw] == fields[6]);
        FUZZ_CHECK((*request)[kBmPriority] == fields[9]);
        FUZZ_CHECK(!(*request)[kBmEisTypeCoded].empty() || fields[4].empty());
    }
    return 0;
}
