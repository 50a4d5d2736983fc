// The ECHOBUS poller: loads the modules marked for polling, gives each a
// first poll time spread over 45 seconds, and at each loop time-out asks the
// core to read every module whose time has come (SERVICE_RUNONELEMENT
// GETVALUE); its socket serves REFRESHPOLLINGLIST, which loads and schedules
// anew. No children, no device. Fatal: a handler or the socket that cannot
// be set up (status 1).
//
// Where it differs from the poller as first described: the schedule holds
// every polled card (up to 256, where 128 entries were kept for 256 cards).
#pragma once

#include <sys/types.h>

#include <cstdint>

extern int32_t fsmceprequest_number;

[[noreturn]] void perform_FSMCoreEchobusPoller(pid_t parent, int process_id);
