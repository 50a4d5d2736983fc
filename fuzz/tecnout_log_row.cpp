// A panel log row as the log download hands it over: split into its time
// and message, searched in a store and written into it.
#include "TECNOUTutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    const std::string row(reinterpret_cast<const char*>(data), size);
    int stamp = -7;
    std::string message;
    if (tecnoalarm_splitlogrow(row, stamp, message) == 0) {
        FUZZ_CHECK(stamp >= 0);
        FUZZ_CHECK(message.size() < row.size());
        FUZZ_CHECK(row.compare(row.size() - message.size(), message.size(), message) == 0);
    }
    // A small store: the search and the insert only ever touch its slots.
    static std::vector<t_tecnoutlogrecord> store(8);
    const int position = size % 9;  // 8 is outside the store
    int count = 0, next = 0;
    const int inserted = tecnoalarm_inserttolog(row, store, 0, position, count, next);
    FUZZ_CHECK(inserted == -1 || (count == 1 && next >= 0 && next < 8));
    const int found = tecnoalarm_searchforlog(row, store);
    FUZZ_CHECK(found == -1 || found == 0 || found == 16);
    return 0;
}
