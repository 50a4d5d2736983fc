// The newer edition's database request reading a manager's reply: any bytes
// as the reply text, read for the statement kind the first byte picks.
#include "db_request_strings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Port 0 is refused before anything is sent: a request that only reads.
    libenvdb::db_request request(0, "");
    request.last_error.clear();
    request.typeofquery = static_cast<int32_t>(data[0] % 5);
    request.read_reply(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!request.last_error.empty()) {
        FUZZ_CHECK(request.mapselectresults.empty() && request.selectresults.empty());
        FUZZ_CHECK(request.selectresultheaders.empty());
    } else if (request.typeofquery == 4) {
        FUZZ_CHECK(request.rows_num >= 0 && request.fields_num >= 0);
        FUZZ_CHECK(request.mapselectresults.size() == static_cast<size_t>(request.rows_num));
        FUZZ_CHECK(request.rows_num > 0 || request.selectresults.empty());
    } else {
        FUZZ_CHECK(request.rows_num == -1 && request.mapselectresults.empty());
    }
    return 0;
}
