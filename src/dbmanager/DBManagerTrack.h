// The track database manager.
//
// Process: two processes on the track database (HVRAD_TRACK, HVRAD_BUSDATALOG),
// both in the "DISK" service type: every changing statement goes into an
// in-memory transaction log that a DB-FLUSH writes to the database through the
// flush script, in one transaction.
//  - the track process serves the TCP port on 127.0.0.1 (statements, SELECTs,
//    DB-SWAP, DB-FLUSH) and refuses its FIFO;
//  - the privilege process, forked by the track process, serves the request
//    protocol on the local socket HVRA_DATABASE_TRK_SOCKET_FILE: the core's
//    HVRAD_TRACK inserts go into a log of its own, flushed by its own DB-FLUSH.
// The track process starts a new privilege process when the running one ends,
// and stops it when it ends itself.
//
// Its clients are in dbmanager_clients.h.
#pragma once

#include <sys/types.h>

#include <string>

#include "process_kit.h"

// ---- The process -------------------------------------------------------------------------
// Never returns.
[[noreturn]] void perform_DBManagerTrack(pid_t watchdog_pid);
void dbmanager_track_sigterm_handler(int signo);
void dbmanager_track_sigsegv_handler(int signo);
void dbmanager_track_sigabrt_handler(int signo);
// The fatal signals of the track process (its privilege process stopped and
// the endpoints closed, then the line) and of the privilege process.
inline constexpr prockit::FatalSignal kDBManagerTrackFatalSignals[] = {
    {SIGSEGV, "DBManagerTRK has received a 'Segmentation Fault' signal: check code", dbmanager_track_sigsegv_handler},
    {SIGABRT, "DBManagerTRK has received an 'Abort' signal: check code, probably memory corruption",
     dbmanager_track_sigabrt_handler},
};
inline constexpr prockit::FatalSignal kDBManagerTrackPrivilegeFatalSignals[] = {
    {SIGSEGV, "DBManagerTRK-privilege has received a 'Segmentation Fault' signal: check code",
     dbmanager_track_sigsegv_handler},
    {SIGABRT, "DBManagerTRK-privilege has received an 'Abort' signal: check code, probably memory corruption",
     dbmanager_track_sigabrt_handler},
};
void dbmanager_track_sigpipe_handler(int signo);
void dbmanager_track_close_endpoints();
long get_dbtrk_request_id();
