// A runner daemon's request as it arrives in segments: the assembly's room
// and stop, then the parse and the slots of what it kept. The input is a
// series of segments, each a length byte and that many bytes (the last one
// cut short by the input's end); a first byte of 0xFF ends the stream after
// the segments (a client that closes early).
#include <string>

#include "fuzz_support.h"
#include "gtw_request_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool closes = data[0] == 0xFF;
    const pellix::Edition& edition = data[0] % 2 == 0 ? pellix::kEdition006 : pellix::kEdition004;
    gtwcodec::RequestAssembly assembly(edition);
    size_t at = 1;
    while (at < size && assembly.room() > 0) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const size_t room = assembly.room();
        const size_t before = assembly.text().size();
        assembly.take(std::string_view(reinterpret_cast<const char*>(data + at + 1), length));
        // A segment is taken up to the room there was, never beyond it.
        FUZZ_CHECK(assembly.text().size() == before + std::min(length, room));
        at += 1 + length;
    }
    if (closes) {
        assembly.end_of_stream();
        FUZZ_CHECK(assembly.room() == 0);
    }
    const std::string& text = assembly.text();
    // A plain text keeps to its block; a framed one to its header (read
    // within the block) and the assembly buffer.
    FUZZ_CHECK(text.size() <= gtwcodec::kPlainBlock || gtwcodec::is_framed(text));
    FUZZ_CHECK(text.size() <= gtwcodec::kPlainBlock + gtwcodec::kFramedBodyMax);
    if (!assembly.refusal().empty()) {
        FUZZ_CHECK(gtwcodec::is_framed(text));
        FUZZ_CHECK(assembly.room() == 0);
        return 0;
    }
    const gtwcodec::CoreRequest request = gtwcodec::parse_core_request(text, edition);
    if (!request.ok) return 0;
    fsmcodec::Slots slots{};
    const std::string refused = gtwcodec::fill_slots(request, slots.data(), edition);
    if (refused.empty())
        for (size_t i = 0; i < request.params.size(); ++i) FUZZ_CHECK(slots[i].view() == request.params[i]);
    return 0;
}
