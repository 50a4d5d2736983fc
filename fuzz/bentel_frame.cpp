// The Bentel frame identifier over whatever the listener cut from the line,
// and the management-answer readers over its hex payload.
#include "bentel_codec.h"
#include "fuzz_support.h"

using namespace bentel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> frame(data, size);
    const Identified id = identify_frame(frame);
    if (id.fault == FrameFault::None) {
        FUZZ_CHECK(id.row != nullptr && size == id.row->length);
        FUZZ_CHECK(id.payload.size() == 2 * (size - id.row->payload_from));
        FUZZ_CHECK(id.data_length == std::to_string(size - id.row->payload_from));
        const ManagementAnswer out = output_answer("5;1", id.payload);
        FUZZ_CHECK(out.result == -1 || out.result == 0 || out.result == 85);
        const ManagementAnswer area = partition_answer("3;1", id.payload);
        FUZZ_CHECK(area.result != 0 || (area.number == 3 && area.status == 2));
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    output_answer(text, text);
    partition_answer(text, text);
    return 0;
}
