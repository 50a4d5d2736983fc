// A way into a running gateway's pipes from its children, for the tests that
// hand a gateway lines its listener would never write: the write end a child
// holds, opened again through /proc.
//
// - descriptor_of(): what a process holds open as one descriptor.
// - child_write_end(): the one pipe a child keeps once it has dropped its
//   gateway's descriptors.
// - into_gateway_pipe(): the same for a gateway whose one child is its
//   listener.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

// What `pid` holds open as descriptor `fd` ("/dev/pts/3", "pipe:[123]"); "" when nothing.
inline std::string descriptor_of(pid_t pid, long fd) {
    char link[256] = {};
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return readlink(path.c_str(), link, sizeof link - 1) > 0 ? std::string(link) : std::string();
}

// The pipe `child` holds beside its standard descriptors, opened for writing
// through /proc: a listener's way into its gateway. A child that has just
// been forked still holds every descriptor of its gateway (its pipes to the
// other children, its self-pipe) until it drops them, which a launcher's
// wait can put off; the first pipe found then could be any of them, and
// lines written into it would never reach the gateway's reading of this
// child. So the child is given until it holds one pipe only, not counting
// the pipes this process holds too (they came down from the test itself).
// Empty when it never comes to that.
inline UniqueFd child_write_end(pid_t child, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (child <= 0) return UniqueFd();
    // The pipes `pid` holds, by descriptor.
    const auto pipes_of = [](pid_t pid) {
        std::vector<std::pair<long, std::string>> pipes;
        for (long fd = 0; fd < 1024; ++fd)
            if (std::string name = descriptor_of(pid, fd); name.rfind("pipe:", 0) == 0) pipes.push_back({fd, name});
        return pipes;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto ours = pipes_of(getpid());
        std::vector<long> theirs;
        for (const auto& [fd, name] : pipes_of(child)) {
            if (fd <= 2) continue;
            bool shared = false;
            for (const auto& mine : ours) shared = shared || mine.second == name;
            if (!shared) theirs.push_back(fd);
        }
        if (theirs.size() == 1) {
            const std::string path = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(theirs[0]);
            return UniqueFd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
        }
        if (std::chrono::steady_clock::now() >= deadline) return UniqueFd();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The pipe the first child of `gateway` keeps (see child_write_end()),
// opened for writing; invalid when the gateway has no child or the child
// never comes down to one pipe.
inline UniqueFd into_gateway_pipe(pid_t gateway) {
    for (const auto& p : process_table())
        if (p.ppid == gateway) return child_write_end(p.pid);
    return UniqueFd();
}

}  // namespace hvratest
