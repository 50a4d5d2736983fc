// The keep-alive process (log texts "FSMCoreKeepAliveutil->..."): sends
// FSMCKEEPALIVE to the core every HVRA_FSMCOREKEEPALIVE_TIMER seconds, on a
// fixed beat that no signal pushes back, which drives the core's checkpoint
// that ends and reaps finished servants; answers SIGRTMAX-3 with
// PROCESSKEEPALIVERESPONSE. A failed set-up ends it with status 1, SIGTERM
// with status 0.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include "keepalive_answer.h"
#include "process_kit.h"

// Process body; the argument is not used. Never returns.
[[noreturn]] void perform_FSMCoreKeepAlive(pid_t supervisor);

inline constexpr KeepAliveAnswer kFSMCoreKeepAliveAnswer{"FSMCoreKeepAlive", "FSMCoreKeepAlive",
                                                         "FSMCoreKeepAliveutil->fsmcorekeepalive_sigkeep_handler"};
inline constexpr prockit::FatalSignal kFSMCoreKeepAliveFatalSignals[] = {
    {SIGABRT, "FSMCoreKeepalive has received an 'Abort' signal: check code, probably memory problem"},
    {SIGSEGV, "FSMCoreKeepalive has received a 'Segmentation Fault' signal: check code"},
};
