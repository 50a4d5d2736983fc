// The database-manager skeleton: endpoints, the wait loop, the request
// protocol and the flush of the transaction log, driven by the process's
// Profile (see the header).
#include "dbmanager_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "box_places.h"
#include "child_process.h"
#include "connection_places.h"
#include "databaseinterfaceutil.h"
#include "dbmanager_codec.h"
#include "envutil.h"
#include "idle_release.h"
#include "process_kit.h"
#include "request_server.h"
#include "sockets.h"
#include "sql_redact.h"
#include "logging.h"
#include "peer_owner.h"

using namespace dbmcodec;

namespace dbmserver {

// Every end of a manager is the kit's, with before_end and the close of the
// endpoints as its last step (install_handlers).
using prockit::end_process;

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// The upload writes the swapper's RAM-disk copy; its setting is read only in
// the swapper's own process, so this process always has the built-in path.
constexpr const char* kRamdiskFile = HVRA_RAMDISK_MAIN_DB;
constexpr const char* kFlushScript = "/usr/local/bin/hvraflushdatabase.sh";
constexpr const char* kFlushTemplate = "/tmp/flushXXXXXX";
constexpr size_t kFifoRead = 4096;
constexpr size_t kFifoPendingLimit = 65535;
constexpr size_t kFifoReadsPerWake = 16;
// Most statement text held while the database has no space: the RAM disk's
// database takes a day's writes in far less, and the memory is the box's.
constexpr size_t kWaitingForSpaceLimit = 1024 * 1024;
// How often a full database is tried again, and how many held statements
// one try stores at most before the loop serves its clients again.
constexpr std::chrono::seconds kSpaceRetryGap{1};
constexpr size_t kStoredPerTry = 256;
// Longest run of a swap or flush script.
constexpr std::chrono::milliseconds kScriptLimit = std::chrono::minutes(2);
// Longest wait for the other track manager's flush to end (its script's
// transaction), as the busy timeout of the track manager's connections.
constexpr std::chrono::milliseconds kFlushTurnLimit = std::chrono::seconds(30);
// Most statement text the transaction log holds between two flushes.
constexpr size_t kTransactionLogLimit = 8 * 1024 * 1024;
// Signs of life to the watchdog: at most one in this time while the manager
// is busy (it only needs to know that the loop turns).
constexpr std::chrono::milliseconds kSignOfLifeGap{100};

const Profile& profile() { return manager().profile; }
const char* head() { return manager().profile.head.c_str(); }
const char* label() { return manager().profile.label.c_str(); }

void sign_of_life() {
    // Only a real process: kill() with 0 or -1 would reach a whole group or everyone.
    if (manager().watchdog > 0) kill(manager().watchdog, SIGRTMAX - 2);
}

// After a wake-up: a sign of life unless one went out within the last gap.
void sign_of_life_after_wake() {
    static std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    if (last != std::chrono::steady_clock::time_point{} && now - last < kSignOfLifeGap) return;
    last = now;
    sign_of_life();
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- I/O of one accepted connection ---------------------------------------------------------

// Sends everything; a client that went away raises SIGPIPE, which the loop
// logs. A client that stops reading is given up after the service timeout,
// counted afresh whenever its socket is full. false when a send failed.
bool send_all(int fd, std::string_view text) {
    return send_within(fd, text, std::chrono::seconds(ghvra_database_service_timeout > 0 ? ghvra_database_service_timeout : 1));
}

// A reply goes out as the header line and the text in one send: every
// client reads the text by the length the header gives, so a pause between
// the two would only cost the client a second wake-up.
bool send_with_header(int fd, std::string_view text) {
    std::string whole = payload_header(text.size());
    whole.append(text);
    return send_all(fd, whole);
}

void close_client(UniqueFd& client) {
    if (client) shutdown(client.get(), SHUT_RDWR);
    client.reset();
}

// ---- Statements ----------------------------------------------------------------------------

// The writer of every rows reply of this process: one buffer, kept from one
// reply to the next.
RowsReplyWriter& reply_writer() {
    static RowsReplyWriter writer;
    return writer;
}

// A read's rows, straight into the reply.
class ReplyRows final : public RowSink {
public:
    explicit ReplyRows(RowsReplyWriter& reply) : reply_(reply) {}
    void begin_row() override { reply_.begin_row(); }
    void cell(const char* text, size_t size) override {
        if (text != nullptr)
            reply_.cell(std::string_view(text, size));
        else
            reply_.null_cell();
    }
    void end_row() override { reply_.end_row(); }
    void drop_rows() override { reply_.drop_rows(); }

private:
    RowsReplyWriter& reply_;
};

// A reading text checked and run with one lookup of its kept statement, its
// rows written into the reply writer as SQLite steps them: the check's
// result, and after One the reply finished in the writer. An SQL error is
// answered with the query-failure code, as a refused query is: "DBMG-000"
// with no rows would tell the client that the table is empty.
SingleStatement read_into_reply(std::string_view query) {
    RowsReplyWriter& reply = reply_writer();
    reply.start();
    ReplyRows rows(reply);
    int sqlite_code = 0;
    const SingleStatement single = hvra_database_read_caller_text(query, rows, sqlite_code);
    if (single != SingleStatement::One) return single;
    // What a get-table result's free logs and gives back, as after every query.
    sqlite_table none;
    hvra_database_free_query(none);
    reply.finish(sqlite_code == 0 ? dbmg::success : dbmg::select_failed);
    return single;
}

// A SELECT's reply text. An SQL error is answered with the query-failure code
// like a refused query: "DBMG-000" with no rows would tell the client that
// the table is empty.
std::string select_reply(const std::string& query) {
    sqlite_table table;
    int rows = 0, columns = 0, sqlite_code = 0;
    const int rc = hvra_database_execute_query(query, table, rows, columns, sqlite_code);
    const std::string text = rc == 0 ? rows_reply(dbmg::success, rows, columns, table.data())
                                     : rows_reply(dbmg::select_failed, 0, 0, nullptr);
    hvra_database_free_query(table);
    return text;
}

bool hold_for_space(std::string statement);

// A write that comes while statements wait for space waits behind them, or
// the tables would take it before older ones (an UPDATE of the same row
// overwritten by the older value once space is back). It is answered as a
// queued statement is: "DBMG-000". Refused with its type's failure code
// beyond the bound, and so is a caller's sequence of statements: one that
// later finds the disk full again after a part of it stored would store that
// part twice. An INSERT is refused too, held nowhere: its caller needs the
// new row's id, which a queued one does not have yet, so it takes any answer
// without one for a failure, and would try again (a second row once space is
// back) or leave out the statements that go with the row.
std::string queue_statement(const StatementType& type, const std::string& statement) {
    if (type.several || type.answers_row_id || !hold_for_space(statement)) {
        error("%s database full: statement of type %.*s refused while nonquery statements wait for space", head(),
              static_cast<int>(type.name.size()), type.name.data());
        return type.answers_row_id ? insert_reply(type.failure_code, 0) : nonquery_reply(type.failure_code);
    }
    return nonquery_reply(dbmg::success);
}

// A caller's text runs as one statement of its request's type or not at
// all: more text after the first statement, a statement that reaches another
// file or changes the connection, or a SELECT that writes is refused whole,
// before anything runs, as a statement this request does not serve.
bool refused_as_caller_text(const StatementType& type, SingleStatement single) {
    if (single != SingleStatement::Several && single != SingleStatement::Refused) return false;
    warning("%s: statement of type %.*s refused, it is not one statement that this request may run", head(),
            static_cast<int>(type.name.size()), type.name.data());
    return true;
}

bool caller_text_refused(const StatementType& type, const std::string& statement) {
    return refused_as_caller_text(type, hvra_database_check_caller_text(statement, type.run == Run::Query));
}

// A SELECT request's reply: checked and run with one lookup of its kept
// statement. A text that does not prepare runs as before the check, so that
// its failure is logged.
std::string checked_select_reply(const StatementType& type, const std::string& statement) {
    const SingleStatement single = read_into_reply(statement);
    if (single == SingleStatement::One) return std::string(reply_writer().text());
    if (refused_as_caller_text(type, single)) return nonquery_reply(dbmg::type_not_served);
    return select_reply(statement);
}

// The reply text of one statement run at once. A TRANSACTION text is the
// caller's own sequence of statements, each held against the connection's
// guard as it comes; its type already allows every change, so running more
// than one gives the caller nothing that one statement would not.
std::string run_statement(const StatementType& type, const std::string& statement) {
    if (type.run == Run::Query) return checked_select_reply(type, statement);
    if (!type.several && caller_text_refused(type, statement)) return nonquery_reply(dbmg::type_not_served);
    if (!manager().waiting_for_space.empty()) return queue_statement(type, statement);
    int sqlite_code = 0;
    const int rc = type.several ? hvra_database_execute_statements(statement, sqlite_code)
                                : hvra_database_execute_single(statement, sqlite_code);
    // Refused while it ran (VACUUM attaches a database): nothing was done.
    if (rc == SQLITE_AUTH) {
        if (type.several)
            warning("%s: statement of type %.*s refused, the connection does not let it run", head(),
                    static_cast<int>(type.name.size()), type.name.data());
        return nonquery_reply(dbmg::type_not_served);
    }
    const int code = rc == 0 ? dbmg::success : type.failure_code;
    if (!type.answers_row_id) return nonquery_reply(code);
    // A failed insert has no row id: the id of an earlier insert would be
    // taken for the new row's.
    return insert_reply(code, code == dbmg::success ? static_cast<long>(hvra_database_get_last_rowid()) : 0);
}

// A logged statement reaches the database only at the next flush, so it has
// no row id to answer with. "DBMG-000" promises that it will get there: a
// statement that cannot run on the flushed database is refused now with its
// type's failure code, and so is every statement once the log is full (it
// lives in this process's memory until the next flush).
std::string log_statement(const StatementType& type, const std::string& statement) {
    Manager& m = manager();
    // The flush file goes to the sqlite3 shell, which takes a line starting
    // with "." as one of its own commands (".shell" runs a program).
    if (statement.starts_with('.') || statement.find("\n.") != std::string::npos) {
        warning("%s: statement refused, a line of it starts with '.'", head());
        return nonquery_reply(type.failure_code);
    }
    if (m.transaction_log_bytes + statement.size() > kTransactionLogLimit) {
        error("%s: transaction log full (%zu bytes), statement refused until the next flush", head(),
              m.transaction_log_bytes);
        return nonquery_reply(type.failure_code);
    }
    std::string reason;
    StatementCheck check = hvra_sqlite_check_statement(profile().flush_style.target, statement, reason);
    // Before the first flush made its target, the manager's own database
    // (the same tables) tells.
    if (check == StatementCheck::Unchecked && db) check = hvra_sqlite_check_statement(db->CurrentPath, statement, reason);
    if (check == StatementCheck::Fails) {
        error("%s: statement refused, it cannot run on the database: %s", head(), reason.c_str());
        return nonquery_reply(type.failure_code);
    }
    // The flush runs the log's entries between its own BEGIN and COMMIT: an
    // entry that is not exactly one statement the guard lets through, or
    // that nothing could check, never goes into it.
    if (check != StatementCheck::Runs) {
        warning("%s: statement of type %.*s refused, it is not one statement that this request may run (%s)", head(),
                static_cast<int>(type.name.size()), type.name.data(),
                check == StatementCheck::Unchecked ? "no database to check it on" : reason.c_str());
        return nonquery_reply(dbmg::type_not_served);
    }
    // Written down before it is answered: an acknowledged statement must
    // outlive this process.
    if (!profile().pending_log.empty() && !m.pending.append(statement)) {
        error("%s: statement refused, the pending log '%s' cannot be written: %s", head(),
              profile().pending_log.c_str(), strerror(errno));
        return nonquery_reply(type.failure_code);
    }
    linkedlist_add(m.transaction_log, std::make_unique<std::string>(statement), nullptr);
    m.transaction_log_bytes += statement.size();
    return nonquery_reply(dbmg::success);
}

std::string statement_reply(std::string_view request, const std::string& type_text, const std::string& statement) {
    const StatementType* type = find_statement_type(type_text, request);
    switch (profile().statements) {
        case Statements::Run:
            return type ? run_statement(*type, statement) : nonquery_reply(dbmg::type_not_served);
        case Statements::Log:
            if (!type) return nonquery_reply(dbmg::type_not_served);
            if (type->run != Run::Query) return log_statement(*type, statement);
            return checked_select_reply(*type, statement);
        case Statements::InsertOnly:
            if (type && type->answers_row_id) return log_statement(*type, statement);
            return nonquery_reply(dbmg::type_not_served);
    }
    return nonquery_reply(dbmg::type_not_served);
}

void log_malformed(const RequestError& e, std::string_view word, bool twice) {
    const auto line = [&](void (*log)(const char*, ...)) {
        log("%s: not a %.*s well formed request, request tag: '%s' %.*s", head(), static_cast<int>(word.size()),
            word.data(), e.line.c_str(), static_cast<int>(e.expectation.size()), e.expectation.data());
    };
    if (twice) {
        line(warning);
        line(error);
    } else {
        line(e.logged_as_error ? error : warning);
    }
}

void malformed_statement(const RequestError& e) { log_malformed(e, "internet", profile().twice_statements); }

void send_coded_reply(int fd, const std::string& text) { send_with_header(fd, text); }

// ---- FIFO ------------------------------------------------------------------------------------

// ---- A database without space --------------------------------------------------------------
//
// A writer into the FIFO was told success (the core answers FSMC-000 once
// its statement is in the FIFO), so a statement that fails only because the
// disk is full (the RAM disk's database) must not be dropped: it is held
// here and stored once space is back. Every write that comes after it, by
// the FIFO or a request (see queue_statement), waits behind it, so that the
// tables take them in their order (a later UPDATE of the same row must not
// come first). The hold is bounded: past it the FIFO's statements are lost,
// which is logged when it starts and counted when the disk has room again. A kill of the manager loses what it holds, as it loses
// what waits in the FIFO. (Writing the held statements to a file would need
// the space that is missing.)

// false, with nothing held, beyond the bound.
bool hold_for_space(std::string statement) {
    Manager& m = manager();
    if (m.waiting_for_space_bytes + statement.size() > kWaitingForSpaceLimit) return false;
    if (m.waiting_for_space.empty()) m.space_retry = std::chrono::steady_clock::now() + kSpaceRetryGap;
    m.waiting_for_space_bytes += statement.size();
    m.waiting_for_space.push_back(std::move(statement));
    return true;
}

// A statement of the FIFO has no one to tell: beyond the bound it is lost.
void hold_fifo_statement(std::string statement) {
    Manager& m = manager();
    if (hold_for_space(std::move(statement))) return;
    if (m.lost_for_space++ == 0)
        error("%s database full and %zu bytes of nonquery statements waiting: statements from FSMCore are lost "
              "until there is space",
              head(), m.waiting_for_space_bytes);
}

// Stores held statements in their order until one finds the disk full
// again. A statement that fails for another reason is logged and dropped, as
// it would have been when it came.
void store_waiting_statements() {
    Manager& m = manager();
    for (size_t n = 0; n < kStoredPerTry && !m.waiting_for_space.empty(); ++n) {
        int code = 0;
        const int rc = hvra_database_execute_nonquery_unless_full(m.waiting_for_space.front(), code);
        if (hvra_database_is_full(rc)) {
            m.space_retry = std::chrono::steady_clock::now() + kSpaceRetryGap;
            return;
        }
        if (rc != 0) error("%s error executing nonquery for FSMCore, return code from database '%d'", head(), rc);
        else ++m.stored_after_space;
        m.waiting_for_space_bytes -= m.waiting_for_space.front().size();
        m.waiting_for_space.pop_front();
    }
    if (!m.waiting_for_space.empty()) {
        // More to store: at the next turn of the loop, after its clients.
        m.space_retry = std::chrono::steady_clock::now();
        return;
    }
    info("[hvrad] DBManager%s space again: %zu nonquery statements that waited for it stored", label(),
         m.stored_after_space);
    logged_info("[hvrad] DBManager%s space again: %zu nonquery statements that waited for it stored", label(),
                m.stored_after_space);
    if (m.lost_for_space > 0)
        error("%s %zu nonquery statements from FSMCore lost while the database was full", head(), m.lost_for_space);
    m.lost_for_space = 0;
    m.stored_after_space = 0;
}

// Every complete line held goes to the database in one batch (the facade
// shares a transaction among them and leaves the tables as one statement at
// a time would); each failing line gets its line here as it fails. Behind
// statements that wait for space the new ones wait too.
void run_pending_statements() {
    Manager& m = manager();
    std::string& pending = m.fifo_pending;
    std::vector<std::string_view> statements;
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
        statements.push_back(std::string_view(pending).substr(start, nl - start));
    if (!m.waiting_for_space.empty()) {
        for (const std::string_view statement : statements) hold_fifo_statement(std::string(statement));
    } else if (!statements.empty()) {
        // The batch ends at the first statement that finds no space: it and
        // every one after it wait. (When a full disk undid a shared
        // transaction, an earlier statement of it that finds no space when it
        // runs again is told after the one that undid it, and ends the batch
        // there: the last told is the first.)
        size_t first_full = statements.size();
        hvra_database_execute_nonquery_batch(statements, [&first_full](size_t index, int rc) {
            if (hvra_database_is_full(rc)) {
                first_full = index;
                return false;
            }
            error("%s error executing nonquery for FSMCore, return code from database '%d'", head(), rc);
            return true;
        });
        for (size_t index = first_full; index < statements.size(); ++index)
            hold_fifo_statement(std::string(statements[index]));
        if (first_full < statements.size())
            error("%s database full: %zu nonquery statements from FSMCore wait for space, stored once there is some",
                  head(), statements.size() - first_full);
    }
    // The incomplete tail moves to the front, so the buffer only ever holds
    // text that is still waiting for its newline.
    pending.erase(0, start);
}

// The FIFO's read end opened again, or none with `err` set. Only a FIFO
// will do: a directory or a file put in its place opens as well, and would
// then be readable at every wake-up without ever giving a statement.
UniqueFd reopen_fifo(int& err) {
    UniqueFd fd(open_local_fifo(manager().fifo_path));
    if (!fd) {
        err = errno;
        return fd;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        err = errno;
        fd.reset();
    } else if (!S_ISFIFO(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        fd.reset();
    }
    return fd;
}

// A wake-up while the FIFO is parked after a failed reopen: one more try,
// silent unless it succeeds.
void retry_fifo() {
    Manager& m = manager();
    int err = 0;
    UniqueFd reopened = reopen_fifo(err);
    if (!reopened) return;
    m.loop.replace(-1, reopened.get());
    m.fifo = std::move(reopened);
    m.fifo_parked = false;
    // Written wherever the failure was: console and syslog.
    info("[hvrad] DBManager%s nonquery endpoint reopened as <%d>", label(), m.fifo.get());
    logged_info("[hvrad] DBManager%s nonquery endpoint reopened as <%d>", label(), m.fifo.get());
}

// Reads what the writers have put into the FIFO and runs it, one read at a
// time: the statements of a read are committed before the next read. A
// writer's statement is gone once it is in the FIFO, so whatever a kill of
// this process catches between a read and its commit is lost; committing
// each read keeps that to one read (4096 bytes, one writer's atomic write)
// on top of what still waits in the FIFO, which no reader can keep. (Reading
// on while more was waiting and committing the whole drain at the end made
// one transaction of up to 64 KiB, all of it lost with the process.)
void serve_fifo() {
    Manager& m = manager();
    char buffer[kFifoRead];
    bool ended = false;
    // At most a FIFO's worth per wake-up, so that a writer that never pauses
    // cannot keep the query socket and the port waiting.
    for (size_t reads = 0; reads < kFifoReadsPerWake; ++reads) {
        ssize_t n;
        while ((n = read(m.fifo.get(), buffer, sizeof buffer)) < 0 && errno == EINTR) {
        }
        if (n < 0) {
            if (errno != EAGAIN) error("%s error: nonquery endpoint read error", head());
            break;
        }
        if (n == 0) {
            ended = true;
            break;
        }
        if (m.profile.fifo == FifoService::Refused) {
            error("%s error: nonquery endpoint unsupported this version for statement:", head());
            error("-> '%s'", mask_sql_literals(std::string_view(buffer, static_cast<size_t>(n))).c_str());
            return;
        }
        if (m.fifo_pending.size() + static_cast<size_t>(n) > kFifoPendingLimit) {
            error("%s buffer overflow reading the current nonquery from FSMCore, flush before restart and lost %ld "
                  "char in the query queue",
                  head(), static_cast<long>(m.fifo_pending.size()));
            m.fifo_pending.clear();
        }
        m.fifo_pending.append(buffer, static_cast<size_t>(n));
        run_pending_statements();
        // A short read emptied the FIFO: asking again would only hear EAGAIN.
        if (static_cast<size_t>(n) < sizeof buffer) break;
    }
    if (!ended) return;

    verbose_info("[hvrad] DBManager%s endpoint data read EOF ( no more writers ), reopen the fifo", label());
    // The new read end is opened before the old one is closed: a writer
    // may open and write in between, and a FIFO without any reader would
    // drop what it wrote.
    int err = 0;
    UniqueFd reopened = reopen_fifo(err);
    if (!reopened) {
        // Ending here would restart the whole suite for an endpoint that
        // only the writers miss: the other endpoints serve on, writers get
        // their no-reader error meanwhile, and every wake-up tries again.
        // The old read end goes: at the end of its stream it would wake
        // the loop at once, for ever.
        error("%s error: cannot initialize local nonquery endpoint", head());
        error("%s error: reopening the nonquery endpoint '%s' failed with error '%s', retrying at every wake-up",
              head(), m.fifo_path.c_str(), strerror(err));
        m.loop.replace(m.fifo.get(), -1);
        m.fifo.reset();
        m.fifo_parked = true;
        return;
    }
    m.loop.replace(m.fifo.get(), reopened.get());
    m.fifo = std::move(reopened);
}

// ---- Query socket --------------------------------------------------------------------------

// The whole exchange with one client must fit in the service timeout: a client
// that sends nothing, or dribbles a long statement, cannot hold the manager
// longer than that. (The other managers were meant to wait without limit;
// one silent client would then stop them for good.) A client that sends
// nothing at all is dropped without a word.
RequestService request_service(size_t first_read) {
    RequestService service;
    service.first_read = first_read;
    service.timeout = std::chrono::seconds(ghvra_database_service_timeout > 0 ? ghvra_database_service_timeout : 1);
    return service;
}

void answer_query_rows(ReceivedRequest& r) {
    const int fd = r.connection.get();
    // The query is the text up to its first NUL byte, if it holds one. Any
    // local user can reach this socket: it runs one statement that only
    // reads, never a write behind a SELECT.
    const std::string_view query = r.bytes.substr(0, r.bytes.find('\0'));
    if (read_into_reply(query) != SingleStatement::One) {
        reply_writer().start();
        reply_writer().finish(dbmg::select_failed);
    }
    // The header and the text in one send (see send_with_header), from the
    // writer's one buffer.
    send_all(fd, reply_writer().wire());
    // Closed, not shut down first, by the listener after this returns: no
    // other process holds the connection, so the close alone ends it for the
    // client (which reads by the header's length anyway), and a shutdown
    // would cost every query one more call and one more wake-up of the
    // client.
}

// Closed at once, unread: waiting for the client's statement would only let
// it hold the manager.
RequestService refusal_service() {
    RequestService service;
    service.shut_down = true;
    return service;
}

void refuse_query(ReceivedRequest&) {
    error("%s error: local query endpoint unsupported this version for statement:", head());
    error("-> '%s'", "");
}

// ---- Requests ----------------------------------------------------------------------------------

void serve_ddl(int fd, RequestLines& lines) {
    RequestError e;
    const auto header = statement_header(lines, e);
    if (!header) return malformed_statement(e);
    const TagValue statement = tagged_value(lines, kTagStatement, kExpectStatement);
    if (!statement.value) return malformed_statement(statement.error);
    if (!request_closed(lines, e)) return malformed_statement(e);
    send_coded_reply(fd, statement_reply(kDdlSql, header->type, *statement.value));
}

void serve_dml(int fd, std::string_view first_read, RequestLines& lines, IoDeadline deadline) {
    RequestError e;
    const auto header = statement_header(lines, e);
    if (!header) return malformed_statement(e);
    const StatementType* type = find_statement_type(header->type, kDmlSql);
    // Capped before it becomes a size, so that an announced length beyond the
    // buffer stays beyond it where size_t has 32 bits.
    const size_t collected_size =
        kTagStatement.size() + static_cast<size_t>(std::min<int64_t>(header->length, kStatementBuffer + 1)) + 2;
    const size_t piece = profile().first_read;

    std::string statement;
    if (lines.consumed() + collected_size <= piece) {
        // Short form: the whole request came in the first read.
        const TagValue line = tagged_value(lines, kTagStatement, kExpectStatement);
        if (!line.value) return malformed_statement(line.error);
        if (!lines.last_had_newline()) return malformed_statement({*line.value, kExpectClosing, false});
        statement = *line.value;
    } else {
        if (collected_size > kStatementBuffer) {
            // Left open by the protocol: refuse the whole statement with its
            // type's failure code rather than run a part of it.
            error("%s: statement of %lld bytes does not fit the statement buffer of %zu bytes", head(),
                  static_cast<long long>(header->length), kStatementBuffer);
            send_coded_reply(fd, nonquery_reply(type ? type->failure_code : dbmg::type_not_served));
            shutdown(fd, SHUT_WR);
            char sink[kReadPiece];
            while (recv_before(fd, sink, sizeof sink, deadline) > 0) {
            }
            return;
        }
        std::string collected(first_read.substr(lines.consumed()));
        char buffer[kReadPiece];
        while (collected.size() < collected_size) {
            const size_t ask = std::min({sizeof buffer, piece, kStatementBuffer - collected.size()});
            const ssize_t n = recv_before(fd, buffer, ask, deadline);
            if (n <= 0) return;  // dropped: the client never completed its request
            collected.append(buffer, static_cast<size_t>(n));
        }
        if (!starts_with_nocase(collected, kTagStatement))
            return malformed_statement({collected.substr(0, collected.find('\n')), kExpectStatement, false});
        if (collected.size() < kTagStatement.size() + 2 || collected.compare(collected.size() - 2, 2, "\n\n") != 0)
            return malformed_statement({collected.substr(0, collected.find('\n')), kExpectClosing, false});
        statement = collected.substr(kTagStatement.size(), collected.size() - kTagStatement.size() - 2);
    }
    send_coded_reply(fd, statement_reply(kDmlSql, header->type, statement));
}

void refuse(int fd, std::string_view request, int code) {
    error("%s: unsupported operation <%.*s> on service type database <%s>", head(), static_cast<int>(request.size()),
          request.data(), profile().service_type.c_str());
    send_all(fd, status_line(code));
}

[[noreturn]] void answer_and_end(UniqueFd& client, int code) {
    send_all(client.get(), status_line(code));
    client.reset();
    end_process(1);
}

// Connects to `path` (with the busy timeout when asked); after a failure the
// client gets 318 and the process ends.
void reconnect_or_end(UniqueFd& client, const std::string& path) {
    if (!connect_database(path)) answer_and_end(client, dbmg::reopen_failed);
}

enum class ScriptRun { Succeeded, Failed, NotStarted };

// Runs `script` with `argv` and waits. `failure` names what failed in the
// lines "<head> <failure> stopped", "... exit for signal=%d" and "... exit
// with status=%d"; `fork_what` the program in the fork failure line.
ScriptRun run_script(const std::string& script, const std::vector<std::string>& argv, const char* fork_what,
                     const char* failure) {
    ChildProcess::Options options;
    const std::string manager_head = profile().head;
    options.on_exec_failure = [&script, &manager_head](int err) {
        error("%s execl failed for %s with error '%s'", manager_head.c_str(), script.c_str(), strerror(err));
    };
    options.own_process_group = true;
    ChildProcess child = ChildProcess::spawn(script, argv, options);
    if (!child.started()) {
        error("%s fork failed for %s with error '%s'", head(), fork_what, strerror(errno));
        return ScriptRun::NotStarted;
    }
    // The manager serves nothing while the script runs: a script that hangs
    // is ended (with its own children) and counts as failed.
    bool timed_out = false;
    const ChildStatus status = child.wait_for(kScriptLimit, timed_out);
    if (timed_out)
        error("%s %s did not end within %lld seconds, killed", head(), failure,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kScriptLimit).count()));
    switch (status.kind) {
        case ChildStatus::Kind::Stopped:
            error("%s %s stopped", head(), failure);
            return ScriptRun::Failed;
        case ChildStatus::Kind::Signaled:
            error("%s %s exit for signal=%d", head(), failure, status.value);
            return ScriptRun::Failed;
        case ChildStatus::Kind::Exited:
            if (status.value == 0) return ScriptRun::Succeeded;
            error("%s %s exit with status=%d", head(), failure, status.value);
            return ScriptRun::Failed;
        case ChildStatus::Kind::Unknown:
            break;
    }
    error("%s %s exit with status=%d", head(), failure, -1);
    return ScriptRun::Failed;
}

void serve_swap(UniqueFd& client, RequestLines& lines) {
    RequestError e;
    const auto swap = swap_lines(lines, e);
    if (!swap) return log_malformed(e, "internet", profile().twice_swap);

    info("[hvrad] DBM Database swap forced%s: starting needed operations...", label());
    const std::string previous = db ? db->CurrentPath : std::string();
    if (hvra_database_disconnect() != 0) answer_and_end(client, dbmg::close_failed);

    const std::string& script = ghvra_swap_database_script;
    const ScriptRun ran =
        run_script(script, {base_name(script), swap->previous_file, swap->next_file, swap->remount}, "cp",
                   "database swap failed due to swap script command");
    if (ran == ScriptRun::NotStarted) end_process(1);
    if (ran == ScriptRun::Failed) {
        // Opening the files the script did not write would create an empty
        // database, and the next swap would carry it back over the flash copy.
        reconnect_or_end(client, previous);
        send_all(client.get(), status_line(dbmg::swap_script_failed));
        return;
    }
    verbose_info("[hvrad] Database%s swapped successfully", label());

    reconnect_or_end(client, swap->next_file);
    if (hvra_database_disconnect() != 0) answer_and_end(client, dbmg::close_failed);
    reconnect_or_end(client, swap->attach_to_file);
    send_all(client.get(), status_line(dbmg::success));
}

// ---- Flush of the transaction log -------------------------------------------------------------

bool write_all(int fd, std::string_view text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The log as one transaction, oldest entry first; false after the line of
// the write that failed.
bool write_transaction(int fd) {
    if (!write_all(fd, "BEGIN TRANSACTION;\n")) {
        error("%s: write error for transaction-log transaction-begin tag", head());
        return false;
    }
    for (auto* e = linkedlist_gettail(manager().transaction_log); e != nullptr; e = e->PreviousElement) {
        const std::string& entry = *e->Element;
        if (!write_all(fd, entry)) {
            error("%s: write error for transaction-log entry <%s>, len %d", head(), mask_sql_literals(entry).c_str(),
                  static_cast<int>(entry.size()));
            return false;
        }
        if (!write_all(fd, profile().flush_style.entry_end)) {
            error("%s: write error for transaction-log entry separator", head());
            return false;
        }
    }
    if (!write_all(fd, "COMMIT;\n")) {
        error("%s: write error for transaction-log transaction-commit tag", head());
        return false;
    }
    return true;
}

// The statements of a failed flush stay in the log, in their order, and go
// out again with the next flush: once answered "DBMG-000" a statement must
// reach the database or be reported, never vanish.
void flush_failed(int fd) {
    error("%s: database flush failed, %d statements kept for the next flush", head(),
          linkedlist_getelementcount(manager().transaction_log));
    send_all(fd, status_line(dbmg::flush_write_failed));
}

std::vector<std::string> log_entries() {
    std::vector<std::string> entries;
    for (auto* e = linkedlist_gettail(manager().transaction_log); e != nullptr; e = e->PreviousElement)
        entries.push_back(*e->Element);
    return entries;
}

// After a failed flush: the statements that fail on the database as it is
// now leave the log, each with a line naming its position (its text may hold
// a secret), so that one bad statement cannot hold back the good ones for
// ever. false when none fails there, or when another writer holds the file
// (the likely reason the script failed: its statements are not tried then):
// the log stays whole for the next flush.
bool drop_failing_statements() {
    const std::vector<std::string> entries = log_entries();
    std::vector<size_t> found;
    if (hvra_sqlite_failing_statements(profile().flush_style.target, entries, found) != StatementSearch::Done ||
        found.empty())
        return false;
    new_transaction_log();
    Manager& m = manager();
    size_t next = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (next < found.size() && found[next] == i + 1) {
            error("%s: flush dropped the statement at position %zu of %zu, it cannot run on the database", head(),
                  i + 1, entries.size());
            ++next;
            continue;
        }
        linkedlist_add(m.transaction_log, std::make_unique<std::string>(entries[i]), nullptr);
        m.transaction_log_bytes += entries[i].size();
    }
    // Left as it was, the file would only bring the dropped statements back
    // after a crash, to be dropped again at the next flush.
    if (!profile().pending_log.empty() && !m.pending.rewrite(log_entries()))
        error("%s: the pending log '%s' cannot be rewritten: %s", head(), profile().pending_log.c_str(),
              strerror(errno));
    return true;
}

enum class FlushRun { Done, NotWritten, ScriptFailed };

// The track process and its privilege process flush into the same file,
// each when its own client asks, and the sqlite3 shell of one script fails at
// once on the other's lock. A lock on the file's folder makes the two take
// turns: on the folder because a swap renames a new file into place (a lock
// on the file would be the old one's), and flock because closing any
// descriptor of the database file would drop the locks SQLite holds on it.
// Taken within a bound, as a busy timeout: past it the flush goes ahead, and
// a script that meets the lock fails and keeps its log for the next flush.
UniqueFd take_flush_turn(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    UniqueFd turn(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!turn) return turn;
    const auto until = std::chrono::steady_clock::now() + kFlushTurnLimit;
    std::chrono::microseconds step{500};
    while (flock(turn.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return UniqueFd();
        if (std::chrono::steady_clock::now() >= until) return UniqueFd();
        // No descriptor tells when a flock is free: short sleeps, as SQLite's
        // own busy wait, growing to the length of a short flush.
        std::this_thread::sleep_for(step);
        step = std::min(step * 2, std::chrono::microseconds{20000});
    }
    return turn;
}

// Writes the log into a new flush file and hands it to the flush script.
FlushRun write_and_run_flush(const std::string& remount) {
    // mkstemp: mode 0600 and a name nobody could have planted in /tmp.
    std::string path = kFlushTemplate;
    UniqueFd file(mkostemp(path.data(), O_CLOEXEC));
    if (!file) {
        error("%s: cannot create the transaction-log file from '%s' with error '%s'", head(), kFlushTemplate,
              strerror(errno));
        return FlushRun::NotWritten;
    }
    const bool written = write_transaction(file.get());
    file.reset();
    if (!written) {
        // Never handed to the script: an incomplete file is only in the way.
        unlink(path.c_str());
        return FlushRun::NotWritten;
    }
    const ScriptRun ran =
        run_script(kFlushScript, {base_name(kFlushScript), profile().flush_style.target, path, remount}, "import",
                   "database flush failed due to script command");
    return ran == ScriptRun::Succeeded ? FlushRun::Done : FlushRun::ScriptFailed;
}

void serve_flush(UniqueFd& client, RequestLines& lines) {
    const bool twice = profile().twice_flush;
    const TagValue remount = tagged_value(lines, kTagRemount, kExpectRemount);
    if (!remount.value) return log_malformed(remount.error, profile().flush_word, twice);
    RequestError e;
    if (!request_closed(lines, e)) return log_malformed(e, profile().flush_word, twice);

    const FlushStyle& style = profile().flush_style;
    info("[hvrad] DBM Database flush forced%s: starting needed operations...", label());
    const int entries = linkedlist_getelementcount(manager().transaction_log);
    if (style.skip_empty_log && entries <= 0) {
        info("[hvrad] DBM Database flush forced%s: no elements to store, skip", label());
        send_all(client.get(), status_line(dbmg::success));
        return;
    }
    if (!style.elements_line.empty()) info("%s <%d>", style.elements_line.c_str(), entries);

    // The script works on the database file alone.
    const std::string previous = db ? db->CurrentPath : std::string();
    if (style.reconnect && hvra_database_disconnect() != 0) answer_and_end(client, dbmg::close_failed);
    FlushRun run = FlushRun::NotWritten;
    {
        const UniqueFd turn = take_flush_turn(style.target);
        run = write_and_run_flush(*remount.value);
        if (run == FlushRun::ScriptFailed && drop_failing_statements()) run = write_and_run_flush(*remount.value);
    }
    if (run != FlushRun::Done) {
        if (style.reconnect) reconnect_or_end(client, previous);
        return flush_failed(client.get());
    }
    verbose_info("[hvrad] Database%s flushed successfully", label());
    new_transaction_log();
    // A crash between the script's commit and this cut would bring the
    // statements back for a second flush: rather twice than never.
    if (!profile().pending_log.empty() && !manager().pending.clear())
        error("%s: the pending log '%s' cannot be emptied after the flush: %s", head(), profile().pending_log.c_str(),
              strerror(errno));
    if (style.reconnect) reconnect_or_end(client, style.target);
    send_all(client.get(), status_line(dbmg::success));
}

// ---- Upload of a statement file ----------------------------------------------------------------

void serve_upload(int fd, RequestLines& lines) {
    if (ghvra_database_type != "standard") {
        if (ghvra_database_type == "enterprise")
            error("%s error: database type 'enterprise' is not managed in this compiled version", head());
        else
            error("%s error: database type '%s' is not supported (not 'standard', nor 'enterprise')", head(),
                  ghvra_database_type.c_str());
        return;
    }
    const TagValue path = tagged_value(lines, kTagHvralFile, kExpectHvralFile);
    if (!path.value) return log_malformed(path.error, "internet", false);
    RequestError e;
    if (!request_closed(lines, e)) return log_malformed(e, "internet", false);

    info("[hvrad] DBM upload HVRAL file request: starting needed operations...");
    // The shell runs in its safe mode, where no line of the file can run a
    // command or reach another file (".shell", ".system", ".open", ".read",
    // ".output" ...). Safe mode refuses ".read" itself, so the file comes on
    // its standard input, which the shell reads the same way. Opened here:
    // only a regular file is handed over (a FIFO or a device would block the
    // manager), and the file checked is the file read.
    UniqueFd input(open(path.value->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!input || fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        warning("%s error: HvraL file '%s' is not a regular file, nothing uploaded", head(), path.value->c_str());
        send_all(fd, status_line(dbmg::type_not_served));
        return;
    }
    fcntl(input.get(), F_SETFL, fcntl(input.get(), F_GETFL) & ~O_NONBLOCK);

    ChildProcess::Options options;
    options.search_path = true;
    options.stdin_fd = input.get();
    options.own_process_group = true;
    ChildProcess child = ChildProcess::spawn("sqlite3", {"sqlite3", "-safe", "-bail", kRamdiskFile}, options);
    if (!child.started()) {
        error("%s fork failed for .read (sqlite) with error '%s'", head(), strerror(errno));
        hvra_database_disconnect();
        end_process(1);
    }
    const ChildStatus status = child.wait();
    if (status.succeeded()) {
        verbose_info("[hvrad] Database updated successfully");
        send_all(fd, status_line(dbmg::success));
        return;
    }
    switch (status.kind) {
        case ChildStatus::Kind::Stopped:
            error("%s database update failed due to .read (sqlite) command stopped", head());
            break;
        case ChildStatus::Kind::Signaled:
            error("%s database update failed due to .read (sqlite) command exit for signal=%d", head(), status.value);
            break;
        default:
            error("%s database update failed due to .read (sqlite) command exit with status=%d", head(), status.value);
            break;
    }
    // A bad statement in the file is the client's failure: answer it and keep
    // serving, since ending here would restart the suite and lose the writes
    // still queued in the FIFO.
    send_all(fd, status_line(dbmg::update_failed));
}

// ---- One request connection (TCP port, or the privilege process's local socket) ----------------

void serve_request(ReceivedRequest& r) {
    UniqueFd& client = r.connection;
    const int fd = client.get();
    RequestLines lines(r.bytes);
    const auto first = lines.next();
    if (first && starts_with_nocase(*first, kTagRequest)) {
        const std::string name(first->substr(kTagRequest.size()));
        const Profile& p = profile();
        const auto is = [&name](std::string_view served) { return equals_nocase(name, served); };
        if (is(kDdlSql))
            serve_ddl(fd, lines);
        else if (is(kDmlSql))
            serve_dml(fd, r.bytes, lines, r.deadline);
        else if (is(kDbSwap) && p.swap == Request::Served)
            serve_swap(client, lines);
        else if (is(kDbSwap) && p.swap == Request::Refused)
            refuse(fd, kDbSwap, dbmg::swap_not_ram);
        else if (is(kDbFlush) && p.flush == Request::Served)
            serve_flush(client, lines);
        else if (is(kDbFlush) && p.flush == Request::Refused)
            refuse(fd, kDbFlush, dbmg::flush_not_disk);
        else if (is(kUploadHvralFile) && p.upload)
            serve_upload(fd, lines);
        else
            log_malformed({name, kExpectRequest, false}, p.unknown_word, p.twice_unknown);
    }
    close_client(client);
}

// ---- Who may send requests --------------------------------------------------------------------

// Any local process can connect to 127.0.0.1, and a request runs any
// statement, swap or upload: the port serves only root and the suite's user
// (the user this manager runs as). The unix twin is the suite group's (mode
// 0660); on it a peer whose effective group is the suite's is served too (the
// set-group-id CGIs), not one that only holds the group as a supplementary
// one. A peer whose owner cannot be told is refused as well.
//
// Each refusal would be a line per connection; one line is logged for the
// first refusal of each uid (or failed step) in a start, the rest counted and
// told at most every kUntoldEvery, at the next refusal or idle wake-up.
struct PeerRefusals {
    FirstOfEachAddress told;
    std::chrono::steady_clock::time_point count_since{};
};

PeerRefusals& peer_refusals() {
    static PeerRefusals r;
    return r;
}

void tell_counted_refusals() {
    PeerRefusals& r = peer_refusals();
    const auto now = std::chrono::steady_clock::now();
    if (r.count_since == std::chrono::steady_clock::time_point{}) r.count_since = now;
    if (now - r.count_since < kUntoldEvery) return;
    r.count_since = now;
    if (const size_t untold = r.told.take_untold(); untold > 0)
        error("%s error: %zu more connections of peers that are neither root nor the suite's user refused since the "
              "last count",
              head(), untold);
}

bool suite_peer(const PeerOwner& owner, bool group_serves) {
    if (owner.uid == 0 || owner.uid == geteuid()) return true;
    return group_serves && owner.gid == getegid();
}

// The `accepted` hook of a request endpoint: false refuses the connection
// before anything of it is read.
bool admit_peer(int fd, const char* endpoint, bool group_serves) {
    const PeerOwner owner = peer_owner(fd);
    if (owner.found && suite_peer(owner, group_serves)) return true;
    // A peer that connected and left without a byte (the swapper's probe of
    // the port at its start) has no owner left either; there is no request to
    // refuse, so it is dropped without a word, as an empty connection always
    // was. One that left a request behind is refused and told.
    char byte;
    if (!owner.found && owner.error == ENOTCONN && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    const std::string key = std::string(endpoint) + (owner.found ? " uid " + std::to_string(owner.uid)
                                                                 : std::string(" failed ") + owner.operation);
    if (peer_refusals().told.first(key)) {
        if (owner.found)
            error("%s error: connection refused at %s endpoint: its peer's socket belongs to uid %u, neither root nor "
                  "the suite's user",
                  head(), endpoint, static_cast<unsigned>(owner.uid));
        else
            error("%s error: connection refused at %s endpoint: its peer's owner is not known (%s failed with error "
                  "'%s')",
                  head(), endpoint, owner.operation, strerror(owner.error));
    }
    tell_counted_refusals();
    return false;
}

RequestService requests_service() {
    RequestService service = request_service(std::min(kReadPiece, profile().first_read));
    service.accept_failed = [](int) { error("%s error connection refused at internet endpoint", head()); };
    service.accepted = [](int fd) { return admit_peer(fd, "internet", false); };
    return service;
}

// The request protocol as the TCP port serves it, on the unix twin.
RequestService local_requests_service() {
    RequestService service = request_service(std::min(kReadPiece, profile().first_read));
    service.accept_failed = [](int) { error("%s error connection refused at local request endpoint", head()); };
    service.accepted = [](int fd) { return admit_peer(fd, "local request", true); };
    return service;
}

// The last step of every end, the fatal ones included (so only async-signal-safe
// calls: before_end may only signal, and the endpoints are shut down and
// closed). The database is left to SQLite's journal rather than closed from a
// broken heap.
void last_step() {
    const Manager& m = manager();
    if (m.before_end) m.before_end();
    close_endpoints();
}

}  // namespace

Manager& manager() {
    static Manager m;
    return m;
}

void install_handlers(const SignalHandlers& handlers) {
    Manager& m = manager();
    prockit::at_end(last_step);
    prockit::on_fatal(last_step);
    // No SA_RESTART for SIGTERM: a read that it interrupts ends at once and
    // the loop stops the process at its next turn.
    if (!prockit::install_fatal_signals(handlers.fatal) ||
        !prockit::on_loop_signal(m.loop, SIGPIPE, [pipe = handlers.pipe] { pipe(SIGPIPE); }, SA_RESTART) ||
        !prockit::on_loop_signal(m.loop, SIGTERM, [term = handlers.term] { term(SIGTERM); }, 0))
        prockit::end_process(1);
}

bool open_query_listener(const std::string& path) {
    Manager& m = manager();
    m.query_listener.reset(make_local_socket(path, ghvra_sockets_backlog()));
    if (!m.query_listener) {
        error("%s error: cannot initialize local query endpoint", head());
        return false;
    }
    verbose_info("[hvrad] Local socket endpoint for query created as <%d>%s", m.query_listener.get(), label());
    return true;
}

bool open_tcp_listener(int port) {
    Manager& m = manager();
    m.tcp_listener.reset(make_internet_socket(port, ghvra_sockets_backlog(), kLoopback));
    if (!m.tcp_listener) error("%s error: cannot initialize internet query/nonquery endpoint", head());
    verbose_info("[hvrad] Internet socket endpoint for query/nonquery created as <%d>%s", m.tcp_listener.get(),
                 label());
    return m.tcp_listener.valid();
}

bool open_request_listener(const std::string& path) {
    Manager& m = manager();
    m.request_listener.reset(make_local_socket(path, ghvra_sockets_backlog()));
    if (!m.request_listener) {
        error("%s error: cannot initialize local request endpoint", head());
        return false;
    }
    verbose_info("[hvrad] Local socket endpoint for requests created as <%d>%s", m.request_listener.get(), label());
    return true;
}

bool open_fifo(const std::string& path) {
    Manager& m = manager();
    m.fifo_path = path;
    m.fifo.reset(make_local_fifo(path));
    if (!m.fifo) {
        error("%s error: cannot initialize local nonquery endpoint", head());
        return false;
    }
    verbose_info("[hvrad] Local fifo endpoint for non query created as <%d>%s", m.fifo.get(), label());
    return true;
}

bool connect_database(const std::string& path) {
    if (hvra_database_connect(path) != 0) return false;
    return !profile().busy_timeout || hvra_database_setbusytimeout(30000) == 0;
}

void new_transaction_log() {
    manager().transaction_log = linkedlist_init<std::string>();
    manager().transaction_log_bytes = 0;
}

bool open_transaction_log() {
    Manager& m = manager();
    new_transaction_log();
    const std::string& path = m.profile.pending_log;
    if (path.empty()) return true;
    // The RAM disk's folder may not be there yet: the swapper's first swap,
    // which also makes it, comes after the managers' start.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) mkdir(path.substr(0, slash).c_str(), 0750);
    std::vector<std::string> replayed;
    bool distrusted = false;
    const bool opened = m.pending.open(path, kTransactionLogLimit, replayed, distrusted);
    if (distrusted)
        warning("%s: the pending log '%s' was not this process's own file, removed unread", head(), path.c_str());
    if (!opened) {
        error("%s error: cannot open the pending log '%s': %s", head(), path.c_str(), strerror(errno));
        return false;
    }
    for (std::string& entry : replayed) {
        m.transaction_log_bytes += entry.size();
        linkedlist_add(m.transaction_log, std::make_unique<std::string>(std::move(entry)), nullptr);
    }
    if (!replayed.empty())
        info("[hvrad] DBManager%s: %zu statements of the pending log '%s' taken back for the next flush", label(),
             replayed.size(), path.c_str());
    return true;
}

void close_endpoints() {
    Manager& m = manager();
    for (UniqueFd* fd : {&m.query_listener, &m.tcp_listener, &m.request_listener, &m.fifo, &m.query_client,
                         &m.tcp_client, &m.request_client}) {
        if (*fd) {
            shutdown(fd->get(), SHUT_RDWR);
            fd->reset();
        }
    }
}

long request_id(const char* function) {
    debug("entering %s", function);
    Manager& m = manager();
    if (m.served >= 2147483647L) m.served = 0;
    debug("exiting %s", function);
    return m.served;
}

void end_on_sigterm(const char* total_label, bool disconnect) {
    Manager& m = manager();
    if (!m.waiting_for_space.empty() || m.lost_for_space > 0)
        error("%s %zu nonquery statements from FSMCore lost at the end while the database was full", head(),
              m.waiting_for_space.size() + m.lost_for_space);
    if (disconnect) hvra_database_disconnect();
    close_endpoints();
    verbose_info("[hvrad] Total %s request served: %012ld", total_label, manager().served);
    prockit::end_process(0);
}

void client_died(const char* service) {
    warning("A local/inet client died unexpectedly, ignoring and continue %s service", service);
}

void run() {
    Manager& m = manager();
    if (m.fifo) m.loop.watch(m.fifo.get(), serve_fifo);
    // Made anew for this process's loop: a forked process (the privilege
    // process) drops the connections its parent had waiting.
    m.listeners.clear();
    // Five descriptors or so, waited on for every query, and none of them
    // closed while the loop watches it.
    m.loop.wait_with_epoll();
    const auto listen = [&m](UniqueFd& listener, RequestService service, RequestHandler handler, UniqueFd& client) {
        m.listeners.push_back(
            std::make_unique<RequestListener>(m.loop, listener.get(), std::move(service), std::move(handler), &client));
    };
    if (m.query_listener) {
        switch (m.profile.query) {
            case QueryService::Rows:
                listen(m.query_listener, request_service(kQueryLimit), answer_query_rows, m.query_client);
                break;
            case QueryService::Refused:
                listen(m.query_listener, refusal_service(), refuse_query, m.query_client);
                break;
            case QueryService::Requests: {
                // A unix socket of the suite's group (the track manager's
                // privilege process): served like the request port's twin.
                RequestService service = requests_service();
                service.accepted = [](int fd) { return admit_peer(fd, "local request", true); };
                listen(m.query_listener, std::move(service), serve_request, m.query_client);
                break;
            }
            case QueryService::Held:
                break;
        }
    }
    if (m.tcp_listener) listen(m.tcp_listener, requests_service(), serve_request, m.tcp_client);
    if (m.request_listener) listen(m.request_listener, local_requests_service(), serve_request, m.request_client);
    m.loop.set_timeout(std::chrono::seconds(ghvra_database_service_timeout));
    if (m.profile.signs != SignsOfLife::None) m.loop.before_first_wait(sign_of_life);
    // Nothing is parked before the loop runs; a forked process (the track
    // manager's privilege process) serves no FIFO of its parent, nor stores
    // what its parent holds for want of space.
    m.fifo_parked = false;
    m.waiting_for_space.clear();
    m.waiting_for_space_bytes = 0;
    m.lost_for_space = 0;
    m.stored_after_space = 0;
    m.loop.remove_deadlines(&m.waiting_for_space);
    if (m.fifo)
        m.loop.add_deadlines(
            &m.waiting_for_space,
            [&m]() -> std::optional<ServerLoop::TimePoint> {
                if (m.waiting_for_space.empty()) return std::nullopt;
                return m.space_retry;
            },
            [&m] {
                if (!m.waiting_for_space.empty() && std::chrono::steady_clock::now() >= m.space_retry)
                    store_waiting_statements();
            });
    // A manager stays idle far longer than it serves: what the start's loads
    // left in its cache goes back once they are over (see idle_release.h).
    IdleRelease release(IdleRelease::Clock::now());
    m.loop.after_wake([&m, &release](const ServerLoop::Wake& wake) {
        if (m.first_run)
            m.first_run = false;
        else if (m.profile.signs == SignsOfLife::EveryWake)
            sign_of_life_after_wake();
        if (!wake.timed_out) {
            ++m.served;
            if (release.served(IdleRelease::Clock::now())) hvra_sqlite_release_idle_memory();
        }
        if (m.fifo_parked) retry_fifo();
    });
    m.loop.on_idle([&release] {
        tell_counted_refusals();
        verbose_info("[hvrad] DBMG%s: Nothing to process in the last %03ld seconds", label(),
                     static_cast<long>(ghvra_database_service_timeout));
        if (release.quiet(IdleRelease::Clock::now())) hvra_sqlite_release_idle_memory();
    });

    m.loop.run();
    error("%s select failed with error '%s'", head(), strerror(errno));
    raise(SIGSEGV);
    _exit(1);
}

}  // namespace dbmserver
