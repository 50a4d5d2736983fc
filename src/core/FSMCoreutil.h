// The state-machine core process (log texts "FSMCoreutil->perform_FSMCore"):
// one loop on the core's request socket that answers the cheap requests
// itself and forks one servant for every other; its trash process, in whose
// process group finished servants wait until the next checkpoint ends them.
//
// Fatal at start: signal set-up, a missing trash process, a failed start-up
// clean-up, an unreadable resource-monitor pid file (exit 1). SIGTERM ends the
// core (exit 0) together with its trash process and the parked servants.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "process_kit.h"

#include "process_launcher.h"

// The core process body. Never returns.
[[noreturn]] void perform_FSMCore(pid_t supervisor);

// Fatal signals of the core (its trash process is sent SIGTERM first), of the
// trash process (the parked servants are sent SIGTERM first) and of a
// servant, whose lines name the request it serves: the request's name and its
// first parameter.
inline constexpr prockit::FatalSignal kFSMCoreFatalSignals[] = {
    {SIGSEGV, "FSMCore has received a 'Segmentation Fault' signal: check code"},
    {SIGABRT, "FSMCore has received an 'Abort' signal: check code, probably memory corruption"},
};
inline constexpr prockit::FatalSignal kFSMCoreTrashFatalSignals[] = {
    {SIGSEGV, "FSMCoreTrash has received a 'Segmentation Fault' signal: check code"},
    {SIGABRT, "FSMCoreTrash has received an 'Abort' signal: check code, probably memory corruption"},
};
// The servant's SIGSEGV and SIGABRT lines, made without the heap: a servant
// makes them for every request, and every heap page it writes is a copy of
// the core's.
class FSMCoreServantFatalLines {
public:
    // At most kContextMax characters of each are shown.
    static constexpr size_t kContextMax = 63;
    FSMCoreServantFatalLines(std::string_view function, std::string_view objects);
    std::string_view operator[](size_t index) const { return {text_[index].data(), length_[index]}; }

private:
    std::array<std::array<char, 256>, 2> text_{};
    std::array<size_t, 2> length_{};
};

// The trash launcher's row; start_FSMCoreTrash launches with it.
inline constexpr LauncherRow kFSMCoreTrashLauncher{
    .name = "start_FSMCoreTrash", .shape = LauncherShape::Trash, .wait = std::chrono::microseconds(500)};

// The trash process: forked by the core with the core's pid, leader of its
// own process group. Its body never returns; the launcher gives 0 when the
// fork fails, else the trash process's pid.
pid_t start_FSMCoreTrash(pid_t fsmcore_process);
[[noreturn]] void perform_FSMCoreTrash(pid_t fsmcore_process);

// The checkpoint run after every FSMCKEEPALIVE: the trash process ends the
// parked servants, and the ones already ended are reaped.
void fsmcoresuiteterm();
// SIGTERM to the trash process, which ends the parked servants with it.
void fsmcoresuitekill();
// In the trash process: end the servants parked in its group.
void fsmcoretrashsuitequit();
void fsmcoretrashsuiteterm();

// The core's own answer to FSMCKEEPALIVE: FSMC-000, no parameters.
int fsmcore_keepalive(int connection);

// In a servant: whether SIGCONT resumed it since the last call. The handler
// only records the signal; this writes its log line.
bool fsmcore_servant_take_cont();
