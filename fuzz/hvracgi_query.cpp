// The GET CGI's query string as a web client sends it: each parameter looked
// up and decoded, and the page made from what was found.
#include <string_view>

#include "fuzz_support.h"
#include "hvracgi_page.h"
#include "hvracgi_query_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The web server hands the query over as an environment text.
    const std::string query = fuzz::c_text(data, size);
    std::string values[4];
    const char* names[] = {"function", "id", "action", "payload"};
    for (int i = 0; i < 4; ++i) {
        if (const auto value = hvracgi::get_query_parameter(query, names[i])) {
            // Decoding never makes a text longer than its coded form.
            FUZZ_CHECK(value->size() <= query.size());
            values[i] = *value;
        }
    }
    const std::string page = hvracgi::run_page(values[0], values[1], values[2], values[3], "HVCGI-0000");
    FUZZ_CHECK(page.size() <= hvracgi::kPageMax);
    FUZZ_CHECK(std::string_view(page).ends_with(". Result: HVCGI-0000</h3>\n</body></html>\n"));
    FUZZ_CHECK(page.find('<', hvracgi::kPageHead.size() + 4) == page.size() - 21);
    return 0;
}
