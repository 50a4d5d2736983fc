// The general database manager.
//
// Process: serves one database file over the TCP request protocol only, in
// the service type "RAM" (every statement at once, DB-SWAP served) or "DISK"
// (changing statements collected in an in-memory transaction log, which
// DB-FLUSH writes to the file through the flush script). Every setting is an
// argument of the entry point; no launcher starts it. The query socket and
// the FIFO exist but are refused.
#pragma once

#include <sys/types.h>

#include <string>

#include "box_places.h"
#include "process_kit.h"

// ---- The process -------------------------------------------------------------------------
// Built-in values meant for the entry point's arguments; no configuration key sets them.
inline constexpr const char* kGenericDatabaseFile = HVRA_CONF_DIR "/" HVRA_GENERAL_DB_NAME;
inline constexpr const char* kGenericFifo = HVRA_DBMANAGER_GEN_FIFO;
inline constexpr const char* kGenericSocketFile = HVRA_DBMANAGER_GEN_SOCKET;
inline constexpr int kGenericPort = 45501;

// Never returns. `service_port` is decimal text; `service_type` "DISK" or
// "RAM" (any case); `resource` is the storage that must be mounted.
[[noreturn]] void perform_DBManagerGeneric(pid_t watchdog_pid, const std::string& service_port,
                                           const std::string& service_type, const std::string& database,
                                           const std::string& fifo, const std::string& query_socket,
                                           const std::string& resource);
void dbmanager_generic_sigterm_handler(int signo);
void dbmanager_generic_sigsegv_handler(int signo);
void dbmanager_generic_sigabrt_handler(int signo);
inline constexpr prockit::FatalSignal kDBManagerGenericFatalSignals[] = {
    {SIGSEGV, "DBManagerGEN has received a 'Segmentation Fault' signal: check code", dbmanager_generic_sigsegv_handler},
    {SIGABRT, "DBManagerGEN has received an 'Abort' signal: check code, probably memory corruption",
     dbmanager_generic_sigabrt_handler},
};
void dbmanager_generic_sigpipe_handler(int signo);
long get_dbgen_request_id();
