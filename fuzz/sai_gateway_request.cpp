// The head of a request to the SAI gateway: its three tag lines read, and
// the text as it may be logged. No Pin value survives into the printable text.
#include "fuzz_support.h"
#include "line_protocol.h"
#include "sai_request_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SaiRequestHeader h = sai_read_request_header(text);
    if (h.fault != SaiHeaderFault::None) FUZZ_CHECK(h.pin.empty());
    const std::string shown = sai_request_printable(text);
    std::string_view rest = shown;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (lineproto::starts_with_nocase(line, "Pin: ")) FUZZ_CHECK(line.substr(5) == "NOTPRINTED");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return 0;
}
