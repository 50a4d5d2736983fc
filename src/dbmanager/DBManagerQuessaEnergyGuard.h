// The energy-guard database manager and its clients.
//
// Process: serves the energy-guard database (HVRAD_QEG_TRACK) over the TCP
// request protocol only: DDL-SQL and DML-SQL run at once, DB-SWAP. Its query
// socket and FIFO exist but are refused. Started by
// start_DBManagerQuessaEnergyGuard, which no process of this build calls.
#pragma once

#include <sys/types.h>

#include <string>

// ---- Clients ----------------------------------------------------------------------------
// DDL-SQL or DML-SQL: 0 and the four texts as dbmanager_socket_request, or 308 to 311.
int dbmanager_quessaenergyguard_socket_request(int port, const std::string& request, const std::string& type,
                                               const std::string& statement_length, const std::string& statement,
                                               std::string& response_length, std::string& response_status,
                                               std::string& response_payload_length, std::string& response_payload);
// DB-SWAP: the reply's DBMG number, or 308 to 311.
int dbmanager_quessaenergyguard_swap_request(int port, const std::string& request, const std::string& previous_file,
                                             const std::string& next_file, const std::string& attach_to_file,
                                             const std::string& remount);

// ---- The process -------------------------------------------------------------------------
// Never returns.
[[noreturn]] void perform_DBManagerQuessaEnergyGuard(pid_t watchdog_pid);
void dbmanager_quessaenergyguard_sigterm_handler(int signo);
void dbmanager_quessaenergyguard_sigsegv_handler(int signo);
void dbmanager_quessaenergyguard_sigabrt_handler(int signo);
void dbmanager_quessaenergyguard_sigpipe_handler(int signo);
void dbmanager_quessaenergyguard_close_endpoints();
long get_dbqeg_request_id();
