// The track database manager and its clients.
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
// Clients: dbmanager_track_socket_request routes "INSERT INTO HVRAD_TRACK ("
// statements to the privilege socket and everything else to the port;
// dbmanager_track_flush_request flushes either log or both.
#pragma once

#include <sys/types.h>

#include <string>

// ---- Clients ----------------------------------------------------------------------------
// DDL-SQL or DML-SQL: 0 and the four texts as dbmanager_socket_request, or 308
// to 311, or 328 when the connection attempt timed out.
int dbmanager_track_socket_request(int port, const std::string& request, const std::string& type,
                                   const std::string& statement_length, const std::string& statement,
                                   std::string& response_length, std::string& response_status,
                                   std::string& response_payload_length, std::string& response_payload);
// DB-SWAP: the reply's DBMG number, or 308 to 311, or 328.
int dbmanager_track_swap_request(int port, const std::string& request, const std::string& previous_file,
                                 const std::string& next_file, const std::string& attach_to_file,
                                 const std::string& remount);
// DB-FLUSH: mode 0 flushes the privilege process's log and then the track
// process's (50 ms apart) and returns the port's answer; 1 only the port, 2
// only the privilege socket. A failed exchange with the privilege socket
// returns at once. The DBMG number, or 308 to 311, or 328; 309 for another mode.
int dbmanager_track_flush_request(int port, const std::string& request, const std::string& remount, int mode);

// ---- The process -------------------------------------------------------------------------
// Never returns.
[[noreturn]] void perform_DBManagerTrack(pid_t watchdog_pid);
void dbmanager_track_sigterm_handler(int signo);
void dbmanager_track_sigsegv_handler(int signo);
void dbmanager_track_sigabrt_handler(int signo);
void dbmanager_track_sigpipe_handler(int signo);
void dbmanager_track_close_endpoints();
long get_dbtrk_request_id();
