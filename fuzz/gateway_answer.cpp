// A gateway's answer to one command, as the gateway client reads it.
#include "fuzz_support.h"
#include "gateway_request_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = gwclient::read_answer(gwclient::kEibGateway, text);
    if (read.fault != gwclient::AnswerFault::None) FUZZ_CHECK(read.code == 0);
    return 0;
}
