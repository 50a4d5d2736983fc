// What the PESS children's tests share: a child run alone as its gateway runs
// it, with the test holding the other end of its pipe, and the lines that
// end brings.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PESSModules.h"
#include "deadline_io.h"
#include "logging.h"
#include "process_under_test.h"
#include "unique_fd.h"

namespace pesstest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

inline const std::string kCommOk = "COMMOK|FFFFFFFF|4|NO-VALUE\n";
inline const std::string kCommError = "COMMERROR|FFFFFFFF|4|NO-VALUE\n";

inline gwskel::Section section(const std::vector<std::pair<std::string, std::string>>& properties) {
    gwskel::Section s;
    s.Section_Id = 7;
    s.Name = "PESSSERIAL1";
    for (const auto& [name, value] : properties) {
        s.Properties[static_cast<size_t>(s.PropertiesNum)] = {name, value};
        ++s.PropertiesNum;
    }
    return s;
}

// A child with the test's end of its pipe: a listener's lines come out of it,
// a speaker's lines go into it.
struct Child {
    hvratest::Process process;
    UniqueFd end;
    std::string lines;  // what a listener wrote so far

    // Reads until `text` has arrived (or the time is up); true when it has.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const IoDeadline deadline = std::chrono::steady_clock::now() + limit;
        while (lines.find(text) == std::string::npos) {
            char bytes[512];
            const ssize_t n = read_before(end.get(), bytes, sizeof bytes, deadline);
            if (n <= 0) return false;
            lines.append(bytes, static_cast<size_t>(n));
        }
        return true;
    }
    bool say(const std::string& line) const { return write_whole(end.get(), line); }
};

// Runs `body` with its pipe end in a forked child that keeps, beside its
// standard descriptors and that end, only `keep`: a copy of the panel's own
// end (the pseudo-terminal's master, the peer's socket) left in the child
// would hide the panel's hang-up from it.
inline Child start(const std::string& name, const std::function<void(int)>& body, bool listener,
                   std::vector<int> keep = {}) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    const int childs = listener ? ends[1] : ends[0];
    const int tests = listener ? ends[0] : ends[1];
    hvratest::Process p = hvratest::Process::start_body(name, [=]() mutable -> int {
        keep.push_back(childs);
        for (int fd = 3; fd < 1024; ++fd)
            if (std::find(keep.begin(), keep.end(), fd) == keep.end()) close(fd);
        gverbose = 1;
        ghvra_log_level = 3;
        body(childs);
        return 2;
    });
    close(childs);
    return {std::move(p), UniqueFd(tests), {}};
}

inline Child serial_listener(const gwskel::Section& gateway) {
    return start("pess serial listener", [gateway](int end) { perform_module_pesslistener_serial(end, gateway); },
                 true);
}
inline Child serial_speaker(const gwskel::Section& gateway) {
    return start("pess serial speaker", [gateway](int end) { perform_module_pessspeaker_serial(end, gateway); },
                 false);
}

}  // namespace pesstest
