// The file side of the record-file unit (see storageutil.h): whole records
// in, whole records out, each failure logged with its system error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storageutil.h"
#include "unique_fd.h"
#include "logging.h"

namespace hvraws {

int open_storage(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0700); }

int open_clean_storage(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
}

int get_file_record(int fd, StorageRecord& record) {
    size_t got = 0;
    while (got < record.size()) {
        const ssize_t n = read(fd, record.data() + got, record.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && got == 0) return 0;
        if (n <= 0) {
            error("filesystemutil->get_file_record error: read failed with return value %d and system error %s",
                  static_cast<int>(n), n < 0 ? strerror(errno) : "record cut short by the end of the file");
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<int>(got);
}

int put_file_record(int fd, const StorageRecord& record) {
    size_t put = 0;
    while (put < record.size()) {
        const ssize_t n = write(fd, record.data() + put, record.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error("filesystemutil->put_file_record error: write failed with return value %d and system error %s",
                  static_cast<int>(n), n < 0 ? strerror(errno) : "nothing written");
            return -1;
        }
        put += static_cast<size_t>(n);
    }
    return static_cast<int>(put);
}

int storage2ram(const std::string& path, std::vector<storage_entry>& entries) {
    entries.clear();
    const UniqueFd fd(open_storage(path));
    if (!fd) return -1;
    StorageRecord record{};
    const int first = get_file_record(fd.get(), record);
    if (first < 0) return -1;
    if (first == 0) return 0;
    storage_entry entry;
    retrieve_storage_entry(record, entry);
    // The count comes from the file: entries are added as records arrive, not
    // sized up front, so a wrong count costs no memory.
    const std::uint32_t count = entry.numbers[1];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            const int got = get_file_record(fd.get(), record);
            if (got < 0) return -1;
            if (got == 0) break;
            retrieve_storage_entry(record, entry);
        }
        entry.IsValid = true;
        entries.push_back(entry);
    }
    return 0;
}

int ram2storage(const std::string& path, std::vector<storage_entry>& entries) {
    std::uint32_t valid = 0;
    for (const storage_entry& e : entries) valid += e.IsValid ? 1 : 0;
    const UniqueFd fd(open_clean_storage(path));
    if (!fd) return -1;
    for (storage_entry& e : entries) {
        if (!e.IsValid) continue;
        e.numbers[1] = valid;
        StorageRecord record{};
        if (store_strorage_entry(e, record) != 0 || put_file_record(fd.get(), record) < 0) return -1;
    }
    return 0;
}

}  // namespace hvraws
