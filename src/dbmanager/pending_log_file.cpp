// No fsync anywhere here: the file lives on the RAM disk (tmpfs), whose
// pages are the kernel's memory. What write() put there survives the death
// of the process at once; only a reboot or a power loss takes it, and those
// take the RAM-disk database it is meant for as well.
#include "pending_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "deadline_io.h"
#include "pending_log_codec.h"

namespace {

constexpr mode_t kMode = 0600;

// O_NOFOLLOW: a link planted at the fixed name must not lead the manager's
// writes (and its replay) to another file. O_NONBLOCK: a FIFO planted there
// must not hold the open.
constexpr int kOpenFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool trusted(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 && (st.st_mode & 077) == 0;
}

bool read_whole(int fd, off_t size, std::string& text) {
    text.resize(static_cast<size_t>(size));
    size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    text.resize(have);
    return true;
}

}  // namespace

bool PendingLogFile::open(const std::string& path, size_t max_entry, std::vector<std::string>& replayed,
                          bool& distrusted) {
    path_ = path;
    replayed.clear();
    distrusted = false;
    fd_.reset(::open(path.c_str(), kOpenFlags | O_CREAT, kMode));
    if (!fd_) {
        // A symbolic link (ELOOP) or anything else in the way that is not
        // ours to read: removed, and the file made anew below.
        if (errno != ELOOP) return false;
        distrusted = true;
    } else {
        struct stat st {};
        if (fstat(fd_.get(), &st) != 0) return false;
        if (!trusted(st)) {
            distrusted = true;
            fd_.reset();
        } else {
            std::string text;
            if (!read_whole(fd_.get(), st.st_size, text)) return false;
            pendinglog::Decoded decoded = pendinglog::decode_entries(text, max_entry);
            if (decoded.intact < text.size() && ftruncate(fd_.get(), static_cast<off_t>(decoded.intact)) != 0)
                return false;
            replayed = std::move(decoded.entries);
            size_ = static_cast<off_t>(decoded.intact);
            return true;
        }
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    fd_.reset(::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kMode));
    size_ = 0;
    return fd_.valid();
}

bool PendingLogFile::append(std::string_view statement) {
    if (!fd_) {
        errno = EBADF;
        return false;
    }
    const std::string record = pendinglog::encode_entry(statement);
    if (!write_whole(fd_.get(), record)) {
        const int err = errno;
        // A part left behind would make every later entry unreadable: when
        // it cannot be cut off, no later entry goes in after it.
        if (ftruncate(fd_.get(), size_) != 0) fd_.reset();
        errno = err;
        return false;
    }
    size_ += static_cast<off_t>(record.size());
    return true;
}

bool PendingLogFile::clear() {
    if (!fd_) return true;
    if (ftruncate(fd_.get(), 0) != 0) return false;
    size_ = 0;
    return true;
}

bool PendingLogFile::rewrite(const std::vector<std::string>& entries) {
    if (!fd_) return true;
    std::string text;
    for (const std::string& entry : entries) text += pendinglog::encode_entry(entry);
    std::string temporary = path_ + ".XXXXXX";
    UniqueFd fresh(mkostemp(temporary.data(), O_APPEND | O_CLOEXEC));
    if (!fresh) return false;
    if (!write_whole(fresh.get(), text) || rename(temporary.c_str(), path_.c_str()) != 0) {
        const int err = errno;
        unlink(temporary.c_str());
        errno = err;
        return false;
    }
    fd_ = std::move(fresh);
    size_ = static_cast<off_t>(text.size());
    return true;
}
