// The energy-guard database manager.
//
// Process: serves the energy-guard database (HVRAD_QEG_TRACK) over the TCP
// request protocol only: DDL-SQL and DML-SQL run at once, DB-SWAP. Its query
// socket and FIFO exist but are refused. Started by
// start_DBManagerQuessaEnergyGuard, which no process of this build calls.
#pragma once

#include <sys/types.h>

#include <string>

#include "process_kit.h"

// ---- The process -------------------------------------------------------------------------
// Never returns.
[[noreturn]] void perform_DBManagerQuessaEnergyGuard(pid_t watchdog_pid);
void dbmanager_quessaenergyguard_sigterm_handler(int signo);
void dbmanager_quessaenergyguard_sigsegv_handler(int signo);
void dbmanager_quessaenergyguard_sigabrt_handler(int signo);
// The fatal signals: the endpoints closed, then the line.
inline constexpr prockit::FatalSignal kDBManagerQuessaEnergyGuardFatalSignals[] = {
    {SIGSEGV, "DBManagerQEG has received a 'Segmentation Fault' signal: check code",
     dbmanager_quessaenergyguard_sigsegv_handler},
    {SIGABRT, "DBManagerQEG has received an 'Abort' signal: check code, probably memory corruption",
     dbmanager_quessaenergyguard_sigabrt_handler},
};
void dbmanager_quessaenergyguard_sigpipe_handler(int signo);
void dbmanager_quessaenergyguard_close_endpoints();
long get_dbqeg_request_id();
