// A way into a running gateway's listener pipe, for the tests that hand a
// gateway lines its listener would never write: the write end its listener
// child holds, opened again through /proc.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

// The first pipe a child of `gateway` holds, opened for writing; invalid
// when there is none.
inline UniqueFd into_gateway_pipe(pid_t gateway) {
    for (const auto& p : process_table()) {
        if (p.ppid != gateway) continue;
        const std::string proc = "/proc/" + std::to_string(p.pid);
        for (int fd = 0; fd < 64; ++fd) {
            char link[64] = {};
            if (readlink((proc + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1) <= 0 ||
                std::string(link).rfind("pipe:", 0) != 0)
                continue;
            UniqueFd end(open((proc + "/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC));
            if (end) return end;
        }
    }
    return UniqueFd();
}

}  // namespace hvratest
