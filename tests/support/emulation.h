// Whether this test program runs under the emulator of a cross build (see
// target_argv in process_under_test.h). What the kernel shows of an emulated
// process (/proc/<pid>/syscall, its pending signals, the limits it applies)
// is then the emulator's, not the program's: tests that read those skip with
// their reason.
#pragma once

namespace hvratest {

bool under_emulation();

}  // namespace hvratest
