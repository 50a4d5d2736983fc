// A record of a 512-byte record file as the web service's record-file unit
// decodes it: any bytes give an entry whose texts fit their fields, and an
// entry decoded from a record encodes back to a record that decodes the same.
#include <cstring>

#include "fuzz_support.h"
#include "storageutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hvraws::StorageRecord record{};
    std::memcpy(record.data(), data, std::min(size, record.size()));
    hvraws::storage_entry entry;
    hvraws::retrieve_storage_entry(record, entry);
    for (size_t i = 0; i < entry.texts.size(); ++i) FUZZ_CHECK(entry.texts[i].size() <= hvraws::kStorageTextSizes[i]);

    hvraws::StorageRecord again{};
    const bool fits = [&] {
        for (size_t i = 0; i < entry.texts.size(); ++i)
            if (entry.texts[i].size() >= hvraws::kStorageTextSizes[i]) return false;
        return true;
    }();
    FUZZ_CHECK((hvraws::store_strorage_entry(entry, again) == 0) == fits);
    if (fits) {
        hvraws::storage_entry back;
        hvraws::retrieve_storage_entry(again, back);
        FUZZ_CHECK(back.numbers == entry.numbers && back.texts == entry.texts);
    }
    return 0;
}
