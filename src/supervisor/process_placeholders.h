// Stand-in bodies for the processes that are not built yet, so that a process
// table naming them runs: each says so once and waits for SIGTERM, like a
// process that has nothing to do. A row of the process-kind table points here
// until the process's own body exists; then the row points at the real body
// and the stand-in goes.
#pragma once

#include <sys/types.h>

#include <string_view>

// Any process: one console line, then it waits until a signal ends it.
int placeholder_body(std::string_view label, int custom_process_id);

// The database managers' stand-ins also give the watchdog the signs of life
// the managers give (SIGRTMAX-2): the main one at start and then once every
// HVRA_DATABASE_SERVICE_TIMEOUT seconds, as its select loop would; the track
// one once, before it would first wait. Without them no pass gets past its
// start. They serve no query: the process table then reads as empty.
int placeholder_DBManager(pid_t watchdog_process, int custom_process_id);
int placeholder_DBManagerTrack(pid_t watchdog_process, int custom_process_id);
