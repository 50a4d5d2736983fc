// The /proc/<pid>/stat reader behind the parent checks and the watchdog's
// sweep: the command name in it is whatever the process called itself.
#include <string_view>

#include "fuzz_support.h"
#include "proc_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto stat = prockit::parse_proc_stat(text);
    if (!stat) return 0;
    // The fields are read behind the name's last ')', so a name can add
    // nothing after it: any text put before the line reads the same.
    const std::string named = "1 (x) y) " + std::string(text);
    const auto again = prockit::parse_proc_stat(named);
    FUZZ_CHECK(again && again->state == stat->state && again->ppid == stat->ppid && again->pgrp == stat->pgrp &&
               again->session == stat->session);
    return 0;
}
