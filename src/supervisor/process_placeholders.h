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
