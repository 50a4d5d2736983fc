// The one skeleton of every database-manager process: the main, general,
// track and energy-guard managers and the track manager's privilege process.
// Each is a ServerLoop over up to three endpoints (query socket, non-query
// FIFO, request port) with the same request protocol; what differs is data:
// a Profile says how each endpoint and each request is served, which texts
// head the log lines and whether changing statements run at once ("RAM") or
// go into the in-memory transaction log that DB-FLUSH hands to the flush
// script ("DISK").
//
// A process body (perform_DBManager and its siblings) fills the Profile, makes
// its endpoints in its own order with its own failure rules through the
// helpers below, and calls run(), which never returns.
//
// Fatal: a failed wait of the loop (SIGSEGV is raised), a swap or flush that
// cannot close or reopen the database. Everything a client sends wrong is
// logged and dropped, and the manager keeps serving; so does a FIFO that
// cannot be reopened after its last writer left (tried again at every wake-up).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linkedlist.h"
#include "pending_log_file.h"
#include "process_kit.h"
#include "request_server.h"
#include "server_loop.h"
#include "unique_fd.h"

namespace dbmserver {

// The query socket: rows for one bare SELECT (main manager), refused (every
// connection closed at once), the request protocol (the track manager's
// privilege process, whose clients use it as a second request port), or held
// open but not served (the track process keeps it for the next privilege
// process it starts).
enum class QueryService { Rows, Refused, Requests, Held };
// The non-query FIFO: statements run (main manager) or refused (logged, dropped).
enum class FifoService { Run, Refused };

// What DDL-SQL and DML-SQL do with their statement.
enum class Statements {
    Run,         // every statement at once
    Log,         // SELECT at once, every other served type into the transaction log
    InsertOnly,  // a DML-SQL INSERT into the log; everything else 307, nothing run
};

// How a request other than DDL-SQL and DML-SQL is taken.
enum class Request {
    Unknown,  // logged as not a well formed request; no answer
    Refused,  // "unsupported operation" line and the refusal code (326, 327)
    Served,
};

enum class SignsOfLife { EveryWake, BeforeFirstWait, None };

// The flush of the transaction log.
struct FlushStyle {
    // The database the flush script writes (its second argument); a manager
    // that reconnects works on this file after a successful flush.
    std::string target;
    bool reconnect = true;         // close the database around the script (not the privilege process)
    bool skip_empty_log = false;   // an empty log answers at once, no file and no script
    std::string_view entry_end;    // written after each entry: "\n" or ";\n"
    std::string elements_line;     // console line before writing, "" for none; takes the entry count
};

struct Profile {
    std::string head;    // "DBManagerutil->perform_DBManager": heads every error line
    std::string label;   // "", " (GEN)", " (TRK)", " (TRK-privilege)", " (QEG)": in the console lines
    std::string service_type;  // printed by the refusal line ("RAM", "DISK")

    QueryService query = QueryService::Refused;
    FifoService fifo = FifoService::Refused;
    SignsOfLife signs = SignsOfLife::BeforeFirstWait;

    // The first read of a request; a DML-SQL request of at most this many
    // bytes (header lines, "Statement: ", statement, two newlines) is served
    // from it, a longer one is collected in reads of this size.
    size_t first_read = 1024;
    Statements statements = Statements::Run;
    Request swap = Request::Served;
    Request flush = Request::Unknown;
    bool upload = false;
    bool busy_timeout = false;  // set the busy timeout after every connect

    // Wording of the malformed-request lines: "not a <word> well formed request".
    std::string_view unknown_word = "internet";  // another request name
    std::string_view flush_word = "internet";    // a malformed DB-FLUSH
    // Malformed requests logged with `warning` and once more with `error`.
    bool twice_statements = false;
    bool twice_swap = false;
    bool twice_flush = false;
    bool twice_unknown = false;

    FlushStyle flush_style;
    // The file on the RAM disk that keeps the transaction log across the
    // process's end ("" for none: the log lives in memory only).
    std::string pending_log;
};

// One process's state; a forked child (the privilege process) takes it over
// and reconfigures it.
struct Manager {
    Profile profile;
    pid_t watchdog = -1;
    UniqueFd query_listener;
    UniqueFd tcp_listener;
    // The request port's twin on a unix socket of the suite's group, for the
    // suite's programs that run as another user (the set-group-id CGIs).
    UniqueFd request_listener;
    UniqueFd fifo;
    std::string fifo_path;  // reopened when every writer has gone
    // The reopen failed: the FIFO's place in the loop waits without a
    // descriptor and every wake-up tries the reopen again.
    bool fifo_parked = false;
    UniqueFd query_client;
    UniqueFd tcp_client;
    UniqueFd request_client;
    long served = 0;
    bool first_run = true;
    std::string fifo_pending;  // read from the FIFO, not yet run
    // Statements of the FIFO that the database could not take for lack of
    // space, and every write that came after them, by the FIFO or a request,
    // in arrival order: tried again until there is space (see hold_for_space).
    std::deque<std::string> waiting_for_space;
    size_t waiting_for_space_bytes = 0;
    size_t lost_for_space = 0;  // dropped at the bound since the disk filled
    size_t stored_after_space = 0;
    std::chrono::steady_clock::time_point space_retry{};
    linkedlist_ptr<std::string> transaction_log;
    size_t transaction_log_bytes = 0;  // statement text held in the log
    PendingLogFile pending;            // the log's copy in the profile's pending_log
    ServerLoop loop;
    // Runs before the process ends, also from a fatal handler, so it may
    // only signal (the track process stops its privilege process).
    std::function<void()> before_end;
    // The query socket's and the request port's connections, served by the loop.
    std::vector<std::unique_ptr<RequestListener>> listeners;
};

Manager& manager();

// ---- Start-up helpers (each logs with the profile's head) --------------------------------

struct SignalHandlers {
    // SIGSEGV and SIGABRT, run at once: the process is already broken. Their
    // last step is before_end and the close of the endpoints.
    std::span<const prockit::FatalSignal> fatal;
    void (*term)(int);  // run in the loop
    void (*pipe)(int);
};
// Installs the handlers (fatal ones first, then SIGPIPE, SIGTERM) with the
// identity's set-up lines, and makes before_end and the close of the
// endpoints the last step of every end. A failure ends the process with status 1.
void install_handlers(const SignalHandlers& handlers);

// Each makes the endpoint into the manager's record and logs its verbose line;
// false after the failure line (the caller decides whether it is fatal).
bool open_query_listener(const std::string& path);
// The request port serves only root and the suite's user (the user this
// manager runs as): any other peer is refused before a byte is read.
bool open_tcp_listener(int port);
// The request protocol on the unix socket `path` (mode 0660, the suite's
// group), served to root, the suite's user and processes whose effective
// group is the suite's.
bool open_request_listener(const std::string& path);
bool open_fifo(const std::string& path);
// Connects the facade, with the busy timeout when the profile asks for it.
bool connect_database(const std::string& path);

// Serves until the process ends. A failed wait logs and raises SIGSEGV.
[[noreturn]] void run();

// Closes every endpoint the process holds (each shut down first); only
// async-signal-safe calls, since a fatal handler runs it too.
void close_endpoints();
// The SIGTERM work of every manager, run in its loop: disconnects the
// database (unless `disconnect` is false: the privilege process holds
// none), closes the endpoints, logs the total served under `total_label`
// ("DBM", "DBMQEG" ...) and ends with status 0.
[[noreturn]] void end_on_sigterm(const char* total_label, bool disconnect = true);
// The SIGPIPE work: a client went away in mid-reply; `service` names the
// manager in the warning ("DBManagerQEG").
void client_died(const char* service);
// The served counter, set back to 0 at 2147483647; `function` names the
// caller in the debug lines ("DBManagerutil->get_db_request_id").
long request_id(const char* function);

// A new empty transaction log.
void new_transaction_log();
// The transaction log at the start of a process: the entries of the
// profile's pending log, which an earlier process of the same kind
// acknowledged and did not flush, or none. false after the failure line.
bool open_transaction_log();

}  // namespace dbmserver
