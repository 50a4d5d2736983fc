// The cloud service's answers: the enrolment answer, the VPN configuration
// answers with the decryption of their message, the heartbeat answer.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "qhnnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const EnrolmentAnswer enrolment = readEnrolmentAnswer(text);
    FUZZ_CHECK(enrolment.parsed || (!enrolment.token && !enrolment.opkey));
    const VpnConfigAnswer config = readVpnConfigAnswer(text);
    const std::string salt(64, 'a');
    const std::string plain = decrypt(saltKey(salt), config.message.value_or(std::string(text)), saltIv(salt));
    FUZZ_CHECK(plain.size() <= text.size());
    heartbeatAnswerError(text);
    return 0;
}
