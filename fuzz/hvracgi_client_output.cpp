// What the GET CGI reads of the command-line client's standard output: the
// result code of its last line and a status value.
#include <string_view>

#include "fuzz_support.h"
#include "hvracgi_output_codec.h"
#include "hvracgi_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto code = hvracgi::client_result_code(output);
    const std::string value = hvracgi::client_current_value(output);
    FUZZ_CHECK(value.size() <= hvracgi::kClientFieldMax);
    FUZZ_CHECK(value.find('\33') == std::string::npos);
    const std::string page =
        hvracgi::status_page("SERVICE_GETELEMENTSTATUS", "7", hvracgi::cgi_result_text(code.value_or(28)), value);
    FUZZ_CHECK(page.size() <= hvracgi::kPageMax);
    return 0;
}
