// The record codec of the record-file unit (see storageutil.h).
#include "storageutil.h"

#include <cstring>

namespace hvraws {

namespace {

constexpr size_t kNumbersSize = 20;

size_t text_offset(size_t index) {
    size_t offset = kNumbersSize;
    for (size_t i = 0; i < index; ++i) offset += kStorageTextSizes[i];
    return offset;
}

}  // namespace

void retrieve_storage_entry(const StorageRecord& record, storage_entry& entry) {
    for (size_t i = 0; i < entry.numbers.size(); ++i) {
        const unsigned char* p = record.data() + 4 * i;
        entry.numbers[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                           std::uint32_t{p[3]};
    }
    for (size_t i = 0; i < entry.texts.size(); ++i) {
        const char* field = reinterpret_cast<const char*>(record.data() + text_offset(i));
        entry.texts[i].assign(field, strnlen(field, kStorageTextSizes[i]));
    }
}

int store_strorage_entry(const storage_entry& entry, StorageRecord& record) {
    for (size_t i = 0; i < entry.texts.size(); ++i)
        if (entry.texts[i].size() >= kStorageTextSizes[i]) return -1;
    record.fill(0);
    for (size_t i = 0; i < entry.numbers.size(); ++i) {
        const std::uint32_t n = entry.numbers[i];
        unsigned char* p = record.data() + 4 * i;
        p[0] = static_cast<unsigned char>(n >> 24);
        p[1] = static_cast<unsigned char>(n >> 16);
        p[2] = static_cast<unsigned char>(n >> 8);
        p[3] = static_cast<unsigned char>(n);
    }
    for (size_t i = 0; i < entry.texts.size(); ++i)
        std::memcpy(record.data() + text_offset(i), entry.texts[i].data(), entry.texts[i].size());
    return 0;
}

}  // namespace hvraws
