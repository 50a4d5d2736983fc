// Whether this test program runs under the emulator of a cross build (see
// target_argv in process_under_test.h). What the kernel shows of an emulated
// process (/proc/<pid>/syscall, its pending signals, the limits it applies)
// is then the emulator's, not the program's: tests that read those skip with
// their reason.
#pragma once

#include <chrono>

namespace hvratest {

bool under_emulation();

// A wait for a sign, stretched under the emulator (wait_until and
// Process::ready apply it to every deadline): qemu-user translates a
// program's code as it first runs it, so a start or a handler's first run
// takes several times as long as on the host.
std::chrono::milliseconds emulation_stretched(std::chrono::milliseconds wait);

// qemu-user keeps the top real-time signals for itself: an emulated program
// cannot send SIGRTMAX-1 (the watchdog's sign of life) or SIGRTMAX.
inline constexpr const char* kNoTopRealtimeSignals =
    "qemu-user cannot send SIGRTMAX-1 or SIGRTMAX from an emulated program";

// qemu-user refuses the IP_MULTICAST_IF socket option (ENOPROTOOPT): an
// emulated program cannot send to a multicast group.
// qemu-user takes TCP_INFO for an int option and gives 4 bytes of the
// record: an emulated program cannot read how long ago a request arrived.
inline constexpr const char* kNoTcpInfo = "qemu-user gives 4 bytes of TCP_INFO, without tcpi_last_data_recv";

// /proc/<pid>/syscall of an emulated program is the emulator's call for it,
// with the emulator's own arguments where the program's had to be
// translated: a test that reads a request's arguments cannot.
inline constexpr const char* kNoSyscallOfChildren =
    "/proc/<pid>/syscall under qemu-user shows the emulator's system call, not the program's";

inline constexpr const char* kNoMulticastIf = "qemu-user does not support the IP_MULTICAST_IF socket option";

// qemu-user runs an emulated program's blocking connect its own way (a
// signal does not cut it as the kernel does), and qemu-i386 aborts in an
// accept made from a second thread while the first waits.
// qemu-i386 keeps one thread-pointer descriptor for all the threads of an
// emulated program: a daemon that starts threads then sees its main thread
// take a worker's identity (pthread_self alike), so joining that worker at
// shutdown fails with EDEADLK and aborts. The armhf emulator and the box
// are not affected.
inline constexpr const char* kNoI386Threads =
    "qemu-i386 gives an emulated daemon's threads one thread pointer: its joins at shutdown abort";
inline bool i386_emulated() {
#if defined(__i386__)
    return under_emulation();
#else
    return false;
#endif
}

inline constexpr const char* kNoCutConnect =
    "qemu-user neither cuts a blocking connect with a signal as the kernel does nor survives this test's accept";

}  // namespace hvratest
