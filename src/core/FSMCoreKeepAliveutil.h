// The keep-alive process (log texts "FSMCoreKeepAliveutil->..."): sends
// FSMCKEEPALIVE to the core every HVRA_FSMCOREKEEPALIVE_TIMER seconds, which
// drives the core's checkpoint that ends and reaps finished servants; answers
// SIGRTMAX-3 with PROCESSKEEPALIVERESPONSE. A failed set-up ends it with
// status 1, SIGTERM with status 0.
#pragma once

#include <sys/types.h>

// Process body; the argument is not used. Never returns.
[[noreturn]] void perform_FSMCoreKeepAlive(pid_t supervisor);
