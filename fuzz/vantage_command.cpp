// The Vantage controller's command reader: any block of bytes gives a fault
// or a command whose fields fit the controller's 15-character buffers.
#include "fuzz_support.h"
#include "vantage_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > vantage::kCommandBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vantage::Read r = vantage::read_command(text);
    if (r.fault != vantage::Fault::None) return 0;
    FUZZ_CHECK(r.command.identifier.size() <= vantage::kFieldChars);
    FUZZ_CHECK(r.command.value.size() <= vantage::kFieldChars);
    const vantage::Number n = vantage::read_number(r.command.value);
    (void)vantage::set_answer(0, r.command.identifier, r.command.value);
    (void)vantage::status_answer(r.command.identifier, n.so_far);
    (void)vantage::read_general_status(text);
    return 0;
}
