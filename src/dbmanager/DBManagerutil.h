// The main database manager process (its clients: dbmanager_clients.h).
//
// Process: perform_DBManager serves the three endpoints in one ServerLoop
// until SIGTERM; a start failure, a failed swap or a fatal signal ends it with
// status 1, after which the watchdog starts the suite again.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "dbmanager_clients.h"
#include "dbmanager_codec.h"
#include "process_kit.h"

// ---- The process -------------------------------------------------------------------------
// Never returns.
[[noreturn]] void perform_DBManager(pid_t watchdog_pid);
void dbmanager_sigterm_handler(int signo);
void dbmanager_sigsegv_handler(int signo);
void dbmanager_sigabrt_handler(int signo);
// The fatal signals: the endpoints closed, then the line.
inline constexpr prockit::FatalSignal kDBManagerFatalSignals[] = {
    {SIGSEGV, "DBManager has received a 'Segmentation Fault' signal: check code", dbmanager_sigsegv_handler},
    {SIGABRT, "DBManager has received an 'Abort' signal: check code, probably memory corruption",
     dbmanager_sigabrt_handler},
};
void dbmanager_sigpipe_handler(int signo);
void dbmanager_close_endpoints();
long get_db_request_id();
