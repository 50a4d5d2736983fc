// The file beside the RAM-disk database that holds a manager's pending
// transaction log: every statement the manager answered "DBMG-000" and has
// not flushed yet. The log itself lives in the process's memory; this copy
// is what lets the next process of the same kind take the log back after a
// crash (replayed at its start), so that an acknowledgement outlives the
// process that gave it.
//
// Every call returns false with errno set on failure and logs nothing: the
// manager logs with its own head.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

class PendingLogFile {
public:
    // Opens the file at `path`, making it (mode 0600) when there is none, and
    // hands back the entries an earlier process left in it, oldest first. A
    // torn last entry (a process killed in the middle of an append) was never
    // acknowledged and is cut off. A file that this user does not own alone
    // (another owner, other users' access, a second link) may carry anybody's
    // statements: it is not read but removed, and `distrusted` says so.
    bool open(const std::string& path, size_t max_entry, std::vector<std::string>& replayed, bool& distrusted);
    bool is_open() const { return fd_.valid(); }

    // One statement more, written before it is acknowledged. A failed write
    // leaves the file as it was.
    bool append(std::string_view statement);
    // A flush took the whole log.
    bool clear();
    // The log now holds `entries` and nothing else (a flush dropped some):
    // the file is replaced whole, so that a crash meanwhile finds the old one
    // or the new one.
    bool rewrite(const std::vector<std::string>& entries);

private:
    std::string path_;
    UniqueFd fd_;
    off_t size_ = 0;
};
