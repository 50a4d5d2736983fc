// The eibd listener of the EIB gateway on its notify stream: any bytes, cut
// at any place into receives, give lines to the gateway that are whole
// listener lines (six fields, the first RECDGRAM, one line feed at the end,
// a known frame type), never more lines than frames.
#include <string>
#include <string_view>

#include "EIBModules.h"
#include "eibd_notify_stream.h"
#include "fuzz_support.h"
#include "pipe_lines.h"

namespace {

constexpr std::string_view kFrameTypes[] = {
    "MULTICASTGROUP",      "UNICASTPROPERTY",          "UNICASTFUNCTION",          "PHYSICALADDRESSREAD",
    "PHYSICALADDRESSWRITE", "PHYSICALADDRESSRESPONSE", "DEVICEDESCRIPTORREAD",     "DEVICEDESCRIPTORRESPONSE",
    "RESTART"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string head = "fuzz";
    NotifyStreamReader reader(head);
    const size_t step = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < stream.size(); at += step) {
        for (const std::string& frame : reader.take(stream.substr(at, step))) {
            const auto line = eibd_listener_line(head, frame);
            if (!line) continue;
            FUZZ_CHECK(!line->empty() && line->back() == '\n');
            const std::string_view body(line->data(), line->size() - 1);
            FUZZ_CHECK(body.find('\n') == std::string_view::npos);
            const auto fields = pipelines::split_fields(body);
            FUZZ_CHECK(fields.size() == 6);
            FUZZ_CHECK(fields[0] == "RECDGRAM");
            bool known = false;
            for (const auto type : kFrameTypes) known = known || fields[3] == type;
            FUZZ_CHECK(known);
            FUZZ_CHECK(!fields[5].empty() && fields[5].size() % 2 == 0);
        }
    }
    return 0;
}
