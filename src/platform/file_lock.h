// A lock on a file, taken in one step: the kernel grants it to one holder at
// a time and gives it up when the holder's descriptor is closed, so also
// when the holding process ends, however it ends (flock on an open file).
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "unique_fd.h"

// The lock on `path` (the file is made when missing), held while the
// descriptor lives; an empty descriptor when it is not taken, with errno
// EWOULDBLOCK when another holder has it.
inline UniqueFd take_file_lock(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fd;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    const int reason = errno;
    fd.reset();
    errno = reason;
    return fd;
}
