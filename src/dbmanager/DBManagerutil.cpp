// The main database manager process: the only process that opens the main
// database. One ServerLoop serves, in this order at each wake-up, the
// non-query FIFO (the core's writes), one connection of the query socket (one
// SELECT, rows as text) and one connection of the TCP request port on
// 127.0.0.1 (coded statements, database swap, upload of a statement file).
// After each return of the wait the watchdog gets a sign of life.
//
// Fatal: a failed start (query socket, FIFO, database), a swap that cannot
// close or reopen the database, SIGSEGV and SIGABRT; each ends the process
// with status 1 and the watchdog starts the suite again. Everything a client
// sends wrong is logged and dropped, and the manager keeps serving.
#include "DBManagerutil.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "child_process.h"
#include "databaseinterfaceutil.h"
#include "envutil.h"
#include "server_loop.h"
#include "sockets.h"
#include "unique_fd.h"
#include "utility.h"

using namespace dbmcodec;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHead = "DBManagerutil->perform_DBManager";
// The upload writes the swapper's RAM-disk copy; its setting is read only in
// the swapper's own process, so this process always has the built-in path.
constexpr const char* kRamdiskFile = "/tmp/hvra_variables/db/Halvora.db";
constexpr const char* kLoopback = "127.0.0.1";
constexpr size_t kFifoRead = 4096;
constexpr size_t kFifoPendingLimit = 65535;
// Pause between the pieces of a reply: lets a slow reader keep up.
constexpr useconds_t kPieceGapUs = 5;

struct Manager {
    pid_t watchdog = -1;
    UniqueFd query_listener;
    UniqueFd tcp_listener;
    UniqueFd fifo;
    UniqueFd query_client;
    UniqueFd tcp_client;
    long served = 0;
    bool first_run = true;
    std::string fifo_pending;  // read from the FIFO, not yet run
    ServerLoop loop;
};

Manager& manager() {
    static Manager m;
    return m;
}

void sign_of_life() {
    // Only a real process: kill() with 0 or -1 would reach a whole group or everyone.
    if (manager().watchdog > 0) kill(manager().watchdog, SIGRTMAX - 2);
}

[[noreturn]] void end_process(int status) {
    dbmanager_close_endpoints();
    exit(status);
}

// ---- I/O of one accepted connection ---------------------------------------------------------

// The whole exchange with one client must fit in the service timeout: a client
// that sends nothing, or dribbles a long statement, cannot hold the manager
// longer than that.
Clock::time_point connection_deadline() {
    return Clock::now() + std::chrono::seconds(ghvra_database_service_timeout > 0 ? ghvra_database_service_timeout : 1);
}

ssize_t read_before(int fd, char* buffer, size_t size, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            errno = EAGAIN;
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            errno = EAGAIN;
            return -1;
        }
        const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n;
    }
}

// Sends everything; a client that went away raises SIGPIPE, which the loop
// logs. false when a send failed.
bool send_all(int fd, std::string_view text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void pause_between_pieces() { usleep(kPieceGapUs); }

// Receive (and send) time-out of an accepted connection; false after logging.
bool set_timeouts(int fd) {
    timeval tv{ghvra_database_service_timeout, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        const int err = errno;
        error("%s error setting receive timeout to accepted socket: (errno %d) %s", kHead, err, strerror(err));
        return false;
    }
    return true;
}

void close_client(UniqueFd& client) {
    if (client) {
        pause_between_pieces();
        shutdown(client.get(), SHUT_RDWR);
    }
    client.reset();
}

// ---- Statements ----------------------------------------------------------------------------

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

// The reply text of one DDL/DML statement of a served type.
std::string statement_reply(const StatementType& type, const std::string& statement) {
    if (type.run == Run::Query) return select_reply(statement);
    int sqlite_code = 0;
    const int rc = hvra_database_execute_nonquery(statement, sqlite_code);
    const int code = rc == 0 ? dbmg::success : type.failure_code;
    if (!type.answers_row_id) return nonquery_reply(code);
    // A failed insert has no row id: the id of an earlier insert would be
    // taken for the new row's.
    return insert_reply(code, code == dbmg::success ? static_cast<long>(hvra_database_get_last_rowid()) : 0);
}

void log_malformed(const RequestError& e) {
    const auto log = e.logged_as_error ? error : warning;
    log("%s: not a internet well formed request, request tag: '%s' %.*s", kHead, e.line.c_str(),
        static_cast<int>(e.expectation.size()), e.expectation.data());
}

void send_coded_reply(int fd, const std::string& text) {
    if (!send_all(fd, payload_header(text.size()))) return;
    pause_between_pieces();
    send_all(fd, text);
}

// ---- FIFO ------------------------------------------------------------------------------------

void run_pending_statements() {
    std::string& pending = manager().fifo_pending;
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        int sqlite_code = 0;
        const int rc = hvra_database_execute_nonquery(pending.substr(start, nl - start), sqlite_code);
        if (rc != 0)
            error("%s error executing nonquery for FSMCore, return code from database '%d'", kHead, rc);
    }
    // The incomplete tail moves to the front, so the buffer only ever holds
    // text that is still waiting for its newline.
    pending.erase(0, start);
}

void serve_fifo() {
    Manager& m = manager();
    char buffer[kFifoRead];
    ssize_t n;
    while ((n = read(m.fifo.get(), buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        if (errno != EAGAIN) error("%s error: nonquery endpoint read error", kHead);
        return;
    }
    if (n == 0) {
        verbose_info("[hvrad] DBManager endpoint data read EOF ( no more writers ), reopen the fifo");
        // The new read end is opened before the old one is closed: a writer
        // may open and write in between, and a FIFO without any reader would
        // drop what it wrote.
        UniqueFd reopened(open_local_fifo(ghvra_database_fifo));
        if (!reopened) {
            error("%s error: cannot initialize local nonquery endpoint", kHead);
            hvra_database_disconnect();
            end_process(1);
        }
        m.loop.replace(m.fifo.get(), reopened.get());
        m.fifo = std::move(reopened);
        return;
    }
    if (m.fifo_pending.size() + static_cast<size_t>(n) > kFifoPendingLimit) {
        error("%s buffer overflow reading the current nonquery from FSMCore, flush before restart and lost %ld char "
              "in the query queue",
              kHead, static_cast<long>(m.fifo_pending.size()));
        m.fifo_pending.clear();
    }
    m.fifo_pending.append(buffer, static_cast<size_t>(n));
    run_pending_statements();
}

// ---- Query socket --------------------------------------------------------------------------

void serve_query() {
    Manager& m = manager();
    const int fd = accept4(m.query_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    m.query_client.reset(fd);
    const auto deadline = connection_deadline();
    if (!set_timeouts(fd)) {
        m.query_client.reset();
        return;
    }
    char buffer[kQueryLimit + 1] = {};
    const ssize_t n = read_before(fd, buffer, kQueryLimit, deadline);
    if (n <= 0) {
        m.query_client.reset();
        return;
    }
    const std::string text = select_reply(std::string(buffer));

    if (send_all(fd, payload_header(text.size()))) {
        for (size_t sent = 0; sent < text.size(); sent += kReadPiece) {
            pause_between_pieces();
            if (!send_all(fd, std::string_view(text).substr(sent, kReadPiece))) break;
        }
    }
    close_client(m.query_client);
}

// ---- TCP requests ----------------------------------------------------------------------------

void serve_ddl(int fd, RequestLines& lines) {
    RequestError e;
    const auto header = statement_header(lines, e);
    if (!header) return log_malformed(e);
    const TagValue statement = tagged_value(lines, kTagStatement, kExpectStatement);
    if (!statement.value) return log_malformed(statement.error);
    if (!request_closed(lines, e)) return log_malformed(e);

    const StatementType* type = find_statement_type(header->type, kDdlSql);
    send_coded_reply(fd, type ? statement_reply(*type, *statement.value) : nonquery_reply(dbmg::type_not_served));
}

void serve_dml(int fd, const std::string& first_read, RequestLines& lines, Clock::time_point deadline) {
    RequestError e;
    const auto header = statement_header(lines, e);
    if (!header) return log_malformed(e);
    const StatementType* type = find_statement_type(header->type, kDmlSql);
    const size_t collected_size = kTagStatement.size() + static_cast<size_t>(header->length) + 2;

    std::string statement;
    if (lines.consumed() + collected_size < kQueryLimit) {
        // Short form: the whole request came in the first read.
        const TagValue line = tagged_value(lines, kTagStatement, kExpectStatement);
        if (!line.value) return log_malformed(line.error);
        if (!lines.last_had_newline()) return log_malformed({*line.value, kExpectClosing, false});
        statement = *line.value;
    } else {
        if (collected_size > kStatementBuffer) {
            // Left open by the protocol: refuse the whole statement with its
            // type's failure code rather than run a part of it.
            error("%s: statement of %ld bytes does not fit the statement buffer of %zu bytes", kHead, header->length,
                  kStatementBuffer);
            send_coded_reply(fd, nonquery_reply(type ? type->failure_code : dbmg::type_not_served));
            shutdown(fd, SHUT_WR);
            char sink[kReadPiece];
            while (read_before(fd, sink, sizeof sink, deadline) > 0) {
            }
            return;
        }
        std::string collected = first_read.substr(lines.consumed());
        char buffer[kRequestFirstRead];
        while (collected.size() < collected_size) {
            const size_t ask = std::min(sizeof buffer, kStatementBuffer - collected.size());
            const ssize_t n = read_before(fd, buffer, ask, deadline);
            if (n <= 0) return;  // dropped: the client never completed its request
            collected.append(buffer, static_cast<size_t>(n));
        }
        if (!starts_with_nocase(collected, kTagStatement))
            return log_malformed({collected.substr(0, collected.find('\n')), kExpectStatement, false});
        if (collected.size() < kTagStatement.size() + 2 || collected.compare(collected.size() - 2, 2, "\n\n") != 0)
            return log_malformed({collected.substr(0, collected.find('\n')), kExpectClosing, false});
        statement = collected.substr(kTagStatement.size(), collected.size() - kTagStatement.size() - 2);
    }
    send_coded_reply(fd, type ? statement_reply(*type, statement) : nonquery_reply(dbmg::type_not_served));
}

void serve_swap(UniqueFd& client, RequestLines& lines) {
    RequestError e;
    const auto swap = swap_lines(lines, e);
    if (!swap) return log_malformed(e);

    info("[hvrad] DBM Database swap forced: starting needed operations...");
    const auto answer_and_end = [&client](int code) {
        send_all(client.get(), status_line(code));
        client.reset();
        end_process(1);
    };
    if (hvra_database_disconnect() != 0) answer_and_end(dbmg::close_failed);

    const std::string& script = ghvra_swap_database_script;
    const size_t slash = script.rfind('/');
    const std::string base = slash == std::string::npos ? script : script.substr(slash + 1);
    ChildProcess::Options options;
    options.on_exec_failure = [&script](int err) {
        error("%s execl failed for %s with error '%s'", kHead, script.c_str(), strerror(err));
    };
    ChildProcess child =
        ChildProcess::spawn(script, {base, swap->previous_file, swap->next_file, swap->remount}, options);
    if (!child.started()) {
        error("%s fork failed for cp with error '%s'", kHead, strerror(errno));
        end_process(1);
    }
    const ChildStatus status = child.wait();
    switch (status.kind) {
        case ChildStatus::Kind::Stopped:
            error("%s database swap failed due to swap script command stopped", kHead);
            break;
        case ChildStatus::Kind::Signaled:
            error("%s database swap failed due to swap script command exit for signal=%d", kHead, status.value);
            break;
        case ChildStatus::Kind::Exited:
            if (status.value != 0)
                error("%s database swap failed due to swap script command exit with status=%d", kHead, status.value);
            else
                verbose_info("[hvrad] Database swapped successfully");
            break;
        case ChildStatus::Kind::Unknown:
            error("%s database swap failed due to swap script command exit with status=%d", kHead, -1);
            break;
    }

    if (hvra_database_connect(swap->next_file) != 0) answer_and_end(dbmg::reopen_failed);
    if (hvra_database_disconnect() != 0) answer_and_end(dbmg::close_failed);
    if (hvra_database_connect(swap->attach_to_file) != 0) answer_and_end(dbmg::reopen_failed);
    send_all(client.get(), status_line(dbmg::success));
}

// ".read" takes its file as a shell-style word: quoted, a path with blanks
// stays one word.
std::string read_command(const std::string& path) {
    if (path.find('\'') == std::string::npos) return ".read '" + path + "'";
    std::string quoted = ".read \"";
    for (const char ch : path) {
        if (ch == '"' || ch == '\\') quoted.push_back('\\');
        quoted.push_back(ch);
    }
    return quoted + "\"";
}

void serve_upload(int fd, RequestLines& lines) {
    if (ghvra_database_type != "standard") {
        if (ghvra_database_type == "enterprise")
            error("%s error: database type 'enterprise' is not managed in this compiled version", kHead);
        else
            error("%s error: database type '%s' is not supported (not 'standard', nor 'enterprise')", kHead,
                  ghvra_database_type.c_str());
        return;
    }
    const TagValue path = tagged_value(lines, kTagHvralFile, kExpectHvralFile);
    if (!path.value) return log_malformed(path.error);
    RequestError e;
    if (!request_closed(lines, e)) return log_malformed(e);

    info("[hvrad] DBM upload HVRAL file request: starting needed operations...");
    // The shell's .read runs a command for a name that starts with "|" and
    // would block on a FIFO or a device: only a regular file is handed over.
    struct stat st {};
    if (path.value->empty() || (*path.value)[0] == '|' || stat(path.value->c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        warning("%s error: HvraL file '%s' is not a regular file, nothing uploaded", kHead, path.value->c_str());
        send_all(fd, status_line(dbmg::type_not_served));
        return;
    }

    ChildProcess::Options options;
    options.search_path = true;
    ChildProcess child =
        ChildProcess::spawn("sqlite3", {"sqlite3", kRamdiskFile, read_command(*path.value)}, options);
    if (!child.started()) {
        error("%s fork failed for .read (sqlite) with error '%s'", kHead, strerror(errno));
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
            error("%s database update failed due to .read (sqlite) command stopped", kHead);
            break;
        case ChildStatus::Kind::Signaled:
            error("%s database update failed due to .read (sqlite) command exit for signal=%d", kHead, status.value);
            break;
        default:
            error("%s database update failed due to .read (sqlite) command exit with status=%d", kHead, status.value);
            break;
    }
    // A bad statement in the file is the client's failure: answer it and keep
    // serving, since ending here would restart the suite and lose the writes
    // still queued in the FIFO.
    send_all(fd, status_line(dbmg::update_failed));
}

void serve_tcp() {
    Manager& m = manager();
    const int fd = accept4(m.tcp_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        error("%s error connection refused at internet endpoint", kHead);
        return;
    }
    m.tcp_client.reset(fd);
    const auto deadline = connection_deadline();
    if (!set_timeouts(fd)) {
        m.tcp_client.reset();
        return;
    }
    char buffer[kRequestFirstRead];
    const ssize_t n = read_before(fd, buffer, sizeof buffer, deadline);
    if (n <= 0) {
        m.tcp_client.reset();
        return;
    }
    const std::string request(buffer, static_cast<size_t>(n));
    RequestLines lines(request);
    const auto first = lines.next();
    if (first && starts_with_nocase(*first, kTagRequest)) {
        const std::string name(first->substr(kTagRequest.size()));
        if (equals_nocase(name, kDdlSql))
            serve_ddl(fd, lines);
        else if (equals_nocase(name, kDmlSql))
            serve_dml(fd, request, lines, deadline);
        else if (equals_nocase(name, kDbSwap))
            serve_swap(m.tcp_client, lines);
        else if (equals_nocase(name, kUploadHvralFile))
            serve_upload(fd, lines);
        else
            log_malformed({name, kExpectRequest, false});
    }
    close_client(m.tcp_client);
}

// ---- Start-up --------------------------------------------------------------------------------

// SIGSEGV and SIGABRT cannot wait for the loop: the process is already broken.
// Their handlers close the endpoints (close() is safe here), write the last
// line and end. The database is left to SQLite's journal rather than closed
// from a broken heap.
void install_fatal_handler(int signo, void (*handler)(int), const char* name, const char* action_name) {
    struct sigaction action {};
    if (sigemptyset(&action.sa_mask) != 0) {
        error("%s error: sigemptyset %s '%s'", kHead, action_name, strerror(errno));
        exit(1);
    }
    action.sa_handler = handler;
    action.sa_flags = SA_RESETHAND;
    if (sigaction(signo, &action, nullptr) != 0) {
        error("%s error: cannot initialize %s handler", kHead, name);
        exit(1);
    }
}

}  // namespace

void dbmanager_close_endpoints() {
    Manager& m = manager();
    for (UniqueFd* fd : {&m.query_listener, &m.tcp_listener, &m.fifo, &m.query_client, &m.tcp_client}) {
        if (*fd) {
            shutdown(fd->get(), SHUT_RDWR);
            fd->reset();
        }
    }
}

long get_db_request_id() {
    debug("entering DBManagerutil->get_db_request_id");
    Manager& m = manager();
    if (m.served >= 2147483647L) m.served = 0;
    debug("exiting DBManagerutil->get_db_request_id");
    return m.served;
}

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_sigterm_handler(int) {
    hvra_database_disconnect();
    dbmanager_close_endpoints();
    verbose_info("[hvrad] Total DBM request served: %012ld", manager().served);
    exit(0);
}

void dbmanager_sigsegv_handler(int) {
    dbmanager_close_endpoints();
    critic("DBManager has received a 'Segmentation Fault' signal: check code");
    _exit(1);
}

void dbmanager_sigabrt_handler(int) {
    dbmanager_close_endpoints();
    critic("DBManager has received an 'Abort' signal: check code, probably memory corruption");
    _exit(1);
}

// Runs in the loop, after the self-pipe carried the signal.
void dbmanager_sigpipe_handler(int) {
    warning("A local/inet client died unexpectedly, ignoring and continue DBManager service");
}

void perform_DBManager(pid_t watchdog_pid) {
    Manager& m = manager();
    m.watchdog = watchdog_pid;
    // The pauses between reply pieces are 5 microseconds; with the kernel's
    // default timer slack of 50 microseconds each would last ten times that.
    prctl(PR_SET_TIMERSLACK, 1UL);

    install_fatal_handler(SIGSEGV, dbmanager_sigsegv_handler, "SIGSEGV", "segv_action");
    install_fatal_handler(SIGABRT, dbmanager_sigabrt_handler, "SIGABRT", "abrt_action");
    if (!m.loop.on_signal(SIGPIPE, [] { dbmanager_sigpipe_handler(SIGPIPE); }, SA_RESTART)) {
        error("%s error: cannot initialize SIGPIPE handler", kHead);
        exit(1);
    }
    // No SA_RESTART: a read that SIGTERM interrupts ends at once and the loop
    // stops the process at its next turn.
    if (!m.loop.on_signal(SIGTERM, [] { dbmanager_sigterm_handler(SIGTERM); }, 0)) {
        error("%s error: cannot initialize SIGTERM handler", kHead);
        exit(1);
    }

    m.query_listener.reset(make_local_socket(ghvra_database_socket_file, ghvra_sockets_backlog));
    if (!m.query_listener) {
        error("%s error: cannot initialize local query endpoint", kHead);
        end_process(1);
    }
    verbose_info("[hvrad] Local socket endpoint for query created as <%d>", m.query_listener.get());

    m.tcp_listener.reset(make_internet_socket(ghvra_database_internet_port, ghvra_sockets_backlog, kLoopback));
    if (!m.tcp_listener) error("%s error: cannot initialize internet query/nonquery endpoint", kHead);
    verbose_info("[hvrad] Internet socket endpoint for query/nonquery created as <%d>", m.tcp_listener.get());

    m.fifo.reset(make_local_fifo(ghvra_database_fifo));
    if (!m.fifo) {
        error("%s error: cannot initialize local nonquery endpoint", kHead);
        end_process(1);
    }
    verbose_info("[hvrad] Local fifo endpoint for non query created as <%d>", m.fifo.get());

    if (hvra_database_connect(ghvra_database_file) != 0) end_process(1);

    m.fifo_pending.clear();
    verbose_info("[hvrad] DBManager service loop started pid=%i", getpid());
    logged_info("[hvrad] DBManager service loop started pid=%i", getpid());
    info("[hvrad] DBManager service loop started pid=%i", getpid());

    m.loop.watch(m.fifo.get(), serve_fifo);
    m.loop.watch(m.query_listener.get(), serve_query);
    if (m.tcp_listener) m.loop.watch(m.tcp_listener.get(), serve_tcp);
    m.loop.set_timeout(std::chrono::seconds(ghvra_database_service_timeout));
    m.loop.before_first_wait(sign_of_life);
    m.loop.after_wake([&m](const ServerLoop::Wake& wake) {
        if (m.first_run)
            m.first_run = false;
        else
            sign_of_life();
        if (!wake.timed_out) ++m.served;
    });
    m.loop.on_idle([] {
        verbose_info("[hvrad] DBMG: Nothing to process in the last %03ld seconds",
                     static_cast<long>(ghvra_database_service_timeout));
    });

    m.loop.run();
    error("%s select failed with error '%s'", kHead, strerror(errno));
    raise(SIGSEGV);
    _exit(1);
}
