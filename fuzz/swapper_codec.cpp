// The SQLite swapper's request reader and its clients' reply reader.
#include "fuzz_support.h"
#include "sqliteswapper_codec.h"

using namespace sqlscodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Request request;
    std::string offending;
    if (parse_request(text, request, offending) == RequestError::None) {
        // What was read is written back as a request the reader takes again.
        Request again;
        const std::string written = request_text(request.name, request.payload);
        if (written.size() <= kBlock && request.name.find('\n') == std::string::npos)
            FUZZ_CHECK(parse_request(written, again, offending) == RequestError::None && again.name == request.name);
    }
    int code = 0;
    parse_reply(text, code);
    return 0;
}
