// A request on the schedule manager's local socket, as one read brings it.
#include <cstring>

#include "fuzz_support.h"
#include "schedule_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const hsmg::Request request = hsmg::parse_request(bytes);
    FUZZ_CHECK(request.ok() || request.kind != hsmg::Kind::Other || request.fault == hsmg::Fault::RequestTag);
    FUZZ_CHECK(request.object_id.size() <= size && request.name.size() <= size);
    (void)hsmg::request_complete(bytes);
    return 0;
}
