// The SQLite swapper and its clients.
//
// While the suite runs, the main and the track database are worked on in
// copies on the RAM disk; their persistent copies live in flash. The swapper
// opens no database itself: it asks the database managers, over their TCP
// request ports, to swap a database between the two places (flash to RAM disk
// once at start; back to flash on demand, on the ticker's timers and on a
// schedule once the data changed), asks the track manager to flush, runs the
// configuration swap script, and keeps a file-system lock with which clients
// hold swaps off while they work on the database files.
//
// Process: perform_SQLiteSwapper serves its request socket in one ServerLoop
// until SIGTERM (status 0). Fatal: a failed start (handlers, socket, a
// start-up track swap that fails otherwise than by a time-out), SIGSEGV and
// SIGABRT (status 1); the watchdog decides about the restart.
//
// Its clients are in sqliteswapper_client.h.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "keepalive_answer.h"
#include "process_kit.h"

// The ticker's wake-up of a swapper waiting for its lock.
#define HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK (SIGRTMAX - 6)

// ---- The process ------------------------------------------------------------------------
// The argument is not used. Never returns.
[[noreturn]] void perform_SQLiteSwapper(pid_t process_id);

// Judges, for each database, which copy the next swapper's start-up swap
// takes (flash's or the RAM disk's; see the folder's README), before anything
// of the pass has written either: the watchdog calls it before it starts a
// pass's managers, which work on flash until their first swap, and the
// swapper it forks then inherits the choice.
void prepare_start_up_copies();

// Run in the child of a "configuration" ("configuration-touch") request:
// replaces the child by HVRA_SWAP_CONFIGURATION_SCRIPT with the argument
// "server" ("touch"); returns -1 only when that fails.
int swap_configuration_files();
int swap_configuration_files_touch();

// Wake-ups of the service loop so far (set back to 0 once it reached the
// largest 32-bit number).
long get_sqliteswapper_request_id();

void sqliteswapper_sigsegv_handler(int signo);
void sqliteswapper_sigabrt_handler(int signo);
inline constexpr prockit::FatalSignal kSQLiteSwapperFatalSignals[] = {
    {SIGABRT, "SQLiteSwapper has received an 'Abort' signal: check code, probably memory problem",
     sqliteswapper_sigabrt_handler},
    {SIGSEGV, "SQLiteSwapper has received a 'Segmentation Fault' signal: check code", sqliteswapper_sigsegv_handler},
};
void sqliteswapper_sigterm_handler(int signo);
// The keep-alive answer, run in the loop (and in the wait for the lock).
void sqliteswapper_sigkeep_handler(int signo);
inline constexpr KeepAliveAnswer kSQLiteSwapperKeepAlive{"SqliteSwapper", "SQLiteSwapper",
                                                         "SQLiteSwapperutil->sqliteswapper_sigkeep_handler"};
void sqliteswapper_sigunlock_handler(int signo);
