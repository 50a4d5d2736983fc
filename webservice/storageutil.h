// Files of fixed 512-byte records, and one record as an entry in memory.
// The codec (storageutil) is pure; the file side (filesystemutil) opens,
// reads and writes whole records and logs its failures.
//
// Record: five unsigned 32-bit big-endian numbers (number 2 is the count of
// valid entries of the file), then four zero-padded texts of 64, 64, 128 and
// 128 bytes, then 108 zero bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hvraws {

inline constexpr size_t kStorageRecordSize = 512;
inline constexpr size_t kStorageTextSizes[] = {64, 64, 128, 128};
using StorageRecord = std::array<unsigned char, kStorageRecordSize>;

struct storage_entry {
    bool IsValid = false;
    std::array<std::uint32_t, 5> numbers{};
    std::array<std::string, 4> texts;
};

// Decodes one record; a text runs to its first zero byte or fills its field.
void retrieve_storage_entry(const StorageRecord& record, storage_entry& entry);
// Encodes one entry; -1 (record untouched) when a text does not fit its
// field with a closing zero: a text is never cut.
int store_strorage_entry(const storage_entry& entry, StorageRecord& record);

// ---- filesystemutil ----------------------------------------------------------------------

// Read and write, created with mode 0700; the descriptor or -1.
int open_storage(const std::string& path);
// Write only, emptied, created with mode 0700; the descriptor or -1.
int open_clean_storage(const std::string& path);
// One whole record: its size, 0 at the end of the file, -1 on an error (a
// record cut short by the end of the file included).
int get_file_record(int fd, StorageRecord& record);
int put_file_record(int fd, const StorageRecord& record);

// The whole file: as many records as the first record's number 2 says (the
// records after them are not read), each marked valid. 0, or -1 when the
// file cannot be opened or a record cannot be read.
int storage2ram(const std::string& path, std::vector<storage_entry>& entries);
// Writes the valid entries in order into the emptied file, each with number
// 2 set to the count of valid entries. 0 or -1.
int ram2storage(const std::string& path, std::vector<storage_entry>& entries);

}  // namespace hvraws
