// The login manager's answer to a session check, as hvraws reads it: only a
// whole "Response Status: LGMG-<n>" line gives a number.
#include "LoginManagerutil.h"
#include "fuzz_support.h"
#include "line_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const hvraws::LoginAnswer read = hvraws::read_login_answer(text);
    if (read.fault != hvraws::LoginAnswerFault::None) {
        FUZZ_CHECK(read.code == 0);
    } else {
        FUZZ_CHECK(lineproto::starts_with_nocase(text, "Response Status: LGMG-"));
        FUZZ_CHECK(text.find('\n') != std::string_view::npos);
    }
    return 0;
}
