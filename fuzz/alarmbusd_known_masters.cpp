// alarmbusd's known ModBus masters as read from their file at a start (the
// box's lasting storage, where a cut write or a damaged flash leaves any
// bytes): a text is either none known or a set that writes back as the same
// text, within the back-off's room, and the back-off keeps it in its order.
#include <string_view>

#include "fuzz_support.h"
#include "modbus_masters_codec.h"
#include "modbus_password_backoff.h"

using namespace alarmbusd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<std::string>> masters = decode_known_masters(text);
    if (!masters) return 0;
    FUZZ_CHECK(encode_known_masters(*masters) == text);
    FUZZ_CHECK(masters->size() <= PasswordBackoff::kMasters);
    FUZZ_CHECK(PasswordBackoff(*masters).known() == *masters);
    return 0;
}
