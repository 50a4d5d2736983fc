// The clients every process uses to reach the main database manager:
//  - reads: one SELECT per connection on the query socket, parsed into a
//    `queryresults` and split into a `queryrows` matrix;
//  - writes: statements posted, fire and forget, into the non-query FIFO;
//  - coded requests over the manager's TCP port on 127.0.0.1: a DDL/DML
//    statement with its DBMG answer, an INSERT with its row id, a database
//    swap and the upload of a file of statements.
// They live with the foundation because the settings readers and every
// process need them, while the manager itself builds on the foundation.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "dbmanager_codec.h"
#include "unique_fd.h"

// ---- Query results -------------------------------------------------------------------
std::unique_ptr<queryresults> queryresultsinit();
// 0, or -1 for a null record.
int queryresultsfree(std::unique_ptr<queryresults>& results);

// One SELECT through the query socket; 0 and a new record, or -1 and none.
int make_DBManager_local_query(const std::string& query, std::unique_ptr<queryresults>& results);
// A connected client of HVRA_DATABASE_SOCKET_FILE, or -1.
int make_DBManager_local_query_client();
// Sends `query` on `socket` and receives the reply text; 0 or -1. A manager
// that closes the connection without a reply gives 0 and the empty text.
int dbmanager_post_query(int socket, const std::string& query, std::string& reply);
// The two halves of dbmanager_post_query, with its lines: the send (0 or -1)
// and the reply's receipt once the manager answers (0 or -1, the empty text
// for a connection closed without a word).
int dbmanager_send_query(int socket, const std::string& query);
int dbmanager_receive_reply(int socket, std::string& reply);

// make_DBManager_local_query in steps, for a process that serves other
// clients while the manager works on its query (the core between two turns
// of its loop): start() connects and sends, the caller waits until fd() is
// readable, receive() takes the reply. A manager that closes without a reply
// is asked again on a new connection, as make_DBManager_local_query does;
// receive() then gives Again and fd() is the new connection's.
class LocalQuery {
public:
    explicit LocalQuery(std::string query) : query_(std::move(query)) {}
    // 0, or -1 (logged) when no connection could be made or the send failed.
    int start();
    int fd() const { return client_.get(); }
    enum class Step { Done, Again };
    // Done: `rc` and `results` are make_DBManager_local_query's.
    Step receive(int& rc, std::unique_ptr<queryresults>& results);
    // When the reply is due at the latest: a blocking receive would have
    // given up then.
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // After the deadline: receive() takes only what has arrived, and fails
    // with the line of a receive that timed out when the reply is not there.
    void stop_waiting();
    // In a forked child: the parent's connection is none of its business.
    void forget() { client_.reset(); }

private:
    std::string query_;
    UniqueFd client_;
    int attempts_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
};
int dbmanager_parse_query_results(const std::string& rawresult, std::unique_ptr<queryresults>& results);
// Splits `rawrows` (a record's Rows) into nrows x ncols cells; 0 or -1.
int dbmanager_parse_query_rows(const std::string& rawrows, int nrows, int ncols, queryrows& matrix);
int dbmanager_free_query_rows(queryrows& matrix, int nrows, int ncols);

// ---- Non-query FIFO ---------------------------------------------------------------------
// The FIFO opened for writing without blocking, or -1 (also when no manager reads it).
int make_DBManager_local_nonquery_client();
// Writes the statement (at most 4096 bytes, with its own closing newline) in
// one write; the bytes written, or -1.
int dbmanager_post_nonquery(int fifo, const std::string& statement);
// Opens, posts and closes; the bytes written, or -1.
int make_DBManager_local_nonquery(const std::string& statement);

// ---- Coded requests on the TCP port (main manager's members) ------------------------------
// The request ports serve only root and the suite's user. A program of the
// suite that runs as another user (a set-group-id CGI) calls this once at its
// start: from then on every request below that names the main, track or
// energy-guard manager's port goes to that manager's unix request socket
// (request_socket_path of its query socket, the suite group's), with the same
// texts and codes. A port of no manager then fails to connect (308).
void dbmanager_requests_through_local_sockets();

// DDL-SQL or DML-SQL: 0 and the four texts (response length line, "FSMC-000",
// the reply text's length in decimal, the reply text), or 308 to 311.
int dbmanager_socket_request(int port, const std::string& request, const std::string& type,
                             const std::string& statement_length, const std::string& statement,
                             std::string& response_length, std::string& response_status,
                             std::string& response_payload_length, std::string& response_payload);
// DML-SQL INSERT: the reply's DBMG number with the new row id (0 unless the
// insert succeeded), or 302, 308, 309 (request over 1023 bytes), 310, 311.
int dbmanager_insert_request(int port, const std::string& statement, int& last_inserted_id);
// DB-SWAP: the reply's DBMG number, or 308 to 311.
int dbmanager_swap_request(int port, const std::string& request, const std::string& previous_file,
                           const std::string& next_file, const std::string& attach_to_file,
                           const std::string& remount);
// UPLOAD-HVRAL-FILE: the reply's DBMG number, or 308 to 311.
int dbmanager_uploadhvral_request(int port, const std::string& request, const std::string& path);

// ---- The general, track and energy-guard managers (dbmanager_family_clients.cpp) -------------

// General manager
// DDL-SQL or DML-SQL: 0 and the four texts as dbmanager_socket_request, or 308 to 311.
int dbmanager_generic_socket_request(int port, const std::string& request, const std::string& type,
                                     const std::string& statement_length, const std::string& statement,
                                     std::string& response_length, std::string& response_status,
                                     std::string& response_payload_length, std::string& response_payload);
// DB-SWAP: the reply's DBMG number, or 308 to 311.
int dbmanager_generic_swap_request(int port, const std::string& request, const std::string& previous_file,
                                   const std::string& next_file, const std::string& attach_to_file,
                                   const std::string& remount);
// DB-FLUSH: the reply's DBMG number, or 308 to 311.
int dbmanager_generic_flush_request(int port, const std::string& request, const std::string& remount);

// Track manager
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

// Energy-guard manager
// DDL-SQL or DML-SQL: 0 and the four texts as dbmanager_socket_request, or 308 to 311.
int dbmanager_quessaenergyguard_socket_request(int port, const std::string& request, const std::string& type,
                                               const std::string& statement_length, const std::string& statement,
                                               std::string& response_length, std::string& response_status,
                                               std::string& response_payload_length, std::string& response_payload);
// DB-SWAP: the reply's DBMG number, or 308 to 311.
int dbmanager_quessaenergyguard_swap_request(int port, const std::string& request, const std::string& previous_file,
                                             const std::string& next_file, const std::string& attach_to_file,
                                             const std::string& remount);
