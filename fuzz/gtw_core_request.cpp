// A script-runner daemon's command port over any bytes a client can send:
// when the read stops, and how the text is taken (both editions: the first
// byte picks one).
#include "fuzz_support.h"
#include "gtw_request_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const pellix::Edition& edition = data[0] % 2 == 0 ? pellix::kEdition006 : pellix::kEdition004;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t limit = gtwcodec::read_limit(text);
    FUZZ_CHECK(limit >= gtwcodec::kPlainBlock || gtwcodec::is_framed(text));
    FUZZ_CHECK(limit <= gtwcodec::kPlainBlock + gtwcodec::kFramedBodyMax + text.size());
    gtwcodec::request_whole(text, edition);
    const auto request = gtwcodec::parse_core_request(text, edition);
    if (request.ok) {
        FUZZ_CHECK(request.params.size() == static_cast<size_t>(std::max(request.count, 0)));
        if (!request.framed) FUZZ_CHECK(request.params.size() <= static_cast<size_t>(fsmcodec::kSlotCount));
    } else {
        FUZZ_CHECK(!request.error.empty());
    }
    return 0;
}
