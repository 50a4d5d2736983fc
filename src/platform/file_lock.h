// A lock on a file, taken in one step: the kernel grants it to one holder at
// a time and gives it up when the holder's descriptor is closed, so also
// when the holding process ends, however it ends (flock on an open file).
//
// Only a regular file is a lock. Whoever may write the lock's folder can put
// something else at its path: a symbolic link, which an open would follow
// and so make or lock a file of that person's choosing; a folder or a FIFO,
// which no open for writing locks. Such a path is refused, never followed.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "unique_fd.h"

// Why a lock was not taken.
enum class LockMiss {
    Held,      // another holder has it (errno EWOULDBLOCK)
    NotAFile,  // the path holds something other than a regular file
    Failed,    // the file cannot be opened, made or locked (errno: ENOENT for a missing folder ...)
};

// The lock on `path` (the file is made when missing), held while the
// descriptor lives; an empty descriptor when it is not taken, with the reason
// in `miss` when given and the failing call's errno.
inline UniqueFd take_file_lock(const std::string& path, LockMiss* miss = nullptr) {
    // Opened for reading and writing, a FIFO does not wait for a peer (Linux),
    // so it is seen below instead of holding the caller.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    LockMiss why = LockMiss::Failed;
    int reason = 0;
    struct stat st{};
    if (!fd) {
        reason = errno;
        // ELOOP: a symbolic link; EISDIR: a folder; ENXIO: a socket.
        if (reason == ELOOP || reason == EISDIR || reason == ENXIO) why = LockMiss::NotAFile;
    } else if (fstat(fd.get(), &st) != 0) {
        reason = errno;
    } else if (!S_ISREG(st.st_mode)) {
        why = LockMiss::NotAFile;
        reason = EINVAL;
    } else if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return fd;
    } else {
        reason = errno;
        if (reason == EWOULDBLOCK) why = LockMiss::Held;
    }
    fd.reset();
    if (miss != nullptr) *miss = why;
    errno = reason;
    return fd;
}
