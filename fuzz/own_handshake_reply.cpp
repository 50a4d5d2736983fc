// What an OpenWebNet gateway says while a session opens: the greeting, the
// reply to a start frame (a nonce among them), the verdict on a password,
// and the password code computed from a nonce the gateway chose.
#include "fuzz_support.h"
#include "own_handshake_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const auto greeting = own_handshake::read_reply(received);
    const auto start = own_handshake::read_start_reply(received);
    // The start reply knows every greeting kind but Other, which may be a nonce.
    FUZZ_CHECK(greeting == start || (greeting == own_handshake::Reply::Other && start == own_handshake::Reply::Nonce));
    if (start == own_handshake::Reply::Nonce) {
        const std::string nonce = own_handshake::nonce_text(received);
        FUZZ_CHECK(!nonce.empty() && (nonce == "0" || nonce[0] != '0'));
        const std::string answer = own_handshake::password_answer("12345", nonce);
        FUZZ_CHECK(answer.size() >= 5 && answer.size() <= 14);
    }
    own_handshake::password_code(std::string(received.substr(0, 12)), received);
    return 0;
}
