// Client side of the main manager's query socket and non-query FIFO: the
// functions every reader and writer of the main database calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbmanager_clients.h"
#include "dbmanager_family_clients.h"
#include "envutil.h"
#include "sockets.h"
#include "sql_redact.h"
#include "unique_fd.h"
#include "logging.h"

using namespace dbmcodec;

namespace {

constexpr int kQueryAttempts = 4;

}  // namespace

std::unique_ptr<queryresults> queryresultsinit() { return std::make_unique<queryresults>(); }

int queryresultsfree(std::unique_ptr<queryresults>& results) {
    if (!results) return -1;
    results.reset();
    return 0;
}

int make_DBManager_local_query_client() {
    const int fd = make_localtcpclient_socket(ghvra_database_socket_file);
    if (fd < 0) {
        error("DBManagerutil->makeDBManager_local_query_client error: cannot create DBManager query client");
        return -1;
    }
    // The query (at most 1024 bytes) always fits the new socket's buffer:
    // only the wait for the reply needs its bound.
    dbmclient::set_receive_timeout(fd);
    return fd;
}

int LocalQuery::start() {
    ++attempts_;
    client_.reset(make_DBManager_local_query_client());
    if (!client_) {
        error("DBManagerutil->makeDBManager_local_query error: cannot create DBManager query client");
        return -1;
    }
    if (dbmanager_send_query(client_.get(), query_) == -1) {
        error("DBManagerutil->makeDBManager_local_query error: broken pipe on server side");
        client_.reset();
        return -1;
    }
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(dbmclient::kReplyTimeoutSeconds);
    return 0;
}

void LocalQuery::stop_waiting() {
    if (client_) fcntl(client_.get(), F_SETFL, fcntl(client_.get(), F_GETFL) | O_NONBLOCK);
}

LocalQuery::Step LocalQuery::receive(int& rc, std::unique_ptr<queryresults>& results) {
    results.reset();
    std::string reply;
    const int received = dbmanager_receive_reply(client_.get(), reply);
    client_.reset();
    if (received == -1) {
        error("DBManagerutil->makeDBManager_local_query error: broken pipe on server side");
        rc = -1;
        return Step::Done;
    }
    // An empty reply: the manager closed the connection without an answer.
    if (reply.empty() && attempts_ < kQueryAttempts) {
        if (start() != 0) {
            rc = -1;
            return Step::Done;
        }
        return Step::Again;
    }
    rc = dbmanager_parse_query_results(reply, results);
    if (rc == -1)
        error("DBManagerutil->make_DBManager_local_query error: parsing results failed for query '%s'",
              mask_sql_literals(query_).c_str());
    return Step::Done;
}

int make_DBManager_local_query(const std::string& query, std::unique_ptr<queryresults>& results) {
    results.reset();
    LocalQuery exchange(query);
    if (exchange.start() != 0) return -1;
    int rc = -1;
    while (exchange.receive(rc, results) == LocalQuery::Step::Again) {
    }
    return rc;
}

int dbmanager_post_query(int socket, const std::string& query, std::string& reply) {
    reply.clear();
    if (dbmanager_send_query(socket, query) == -1) return -1;
    return dbmanager_receive_reply(socket, reply);
}

int dbmanager_send_query(int socket, const std::string& query) {
    if (query.empty()) {
        error("DBManagerutil->dbmanager_post_query error: query statement is empty");
        return -1;
    }
    if (socket < 0) {
        error("DBManagerutil->dbmanager_post_query error: invalid server endpoint");
        return -1;
    }
    if (query.size() > kQueryLimit) {
        error("DBManagerutil->dbmanager_post_query error: query statement is longer than buffer size %d",
              static_cast<int>(kQueryLimit));
        return -1;
    }
    if (send(socket, query.data(), query.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(query.size())) {
        error("DBManagerutil->dbmanager_post_query error: send to socket queryendpoint failed with error '%s'",
              strerror(errno));
        return -1;
    }
    return 0;
}

int dbmanager_receive_reply(int socket, std::string& reply) {
    reply.clear();
    // The header line may come in more than one piece: read until its newline
    // (within the first 1024 bytes) or the end of the stream. On the stack: a
    // servant reads its object here before it answers, and each heap page it
    // writes then is a page copied from the core's.
    char first[kReadPiece];
    size_t got = 0;
    for (;;) {
        const ssize_t n = dbmclient::recv_some(socket, first + got, kReadPiece - got);
        if (n < 0) {
            error("DBManagerutil->dbmanager_post_query error: recv from socket queryendpoint failed with error '%s' 1",
                  strerror(errno));
            return -1;
        }
        const std::string_view piece(first + got, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
        if (n == 0 || piece.find('\n') != std::string_view::npos || got >= kReadPiece) break;
    }
    const std::string_view received(first, got);
    char buffer[kReadPiece];
    // Closed without a word: the caller tries again.
    if (received.empty()) return 0;

    PayloadHeader header;
    switch (parse_payload_header(received, header)) {
        case HeaderError::None:
            break;
        case HeaderError::Tag:
            error("DBManagerutil->dbmanager_post_query error: invalid 'Response payload length: ' response tag from "
                  "DBManager");
            return -1;
        case HeaderError::Number:
        case HeaderError::Incomplete: {
            const std::string_view after_tag =
                std::string_view(received).substr(std::min(received.size(), kTagPayloadLength.size()));
            const std::string value(lineproto::first_line(after_tag));
            error("DBManagerutil->dbmanager_post_query error: invalid response payload length value '%s' from "
                  "DBManager",
                  value.c_str());
            return -1;
        }
    }

    const size_t wanted = static_cast<size_t>(header.length);
    reply.assign(received.substr(header.line_bytes, wanted));
    const bool carried = !reply.empty();
    while (reply.size() < wanted) {
        const size_t ask = std::min(kReadPiece, wanted - reply.size());
        const ssize_t n = dbmclient::recv_some(socket, buffer, ask);
        if (n < 0) {
            const int digit = carried ? (ask == kReadPiece ? 2 : 3) : wanted >= kReadPiece ? (ask == kReadPiece ? 4 : 5) : 6;
            const char* blanks = digit == 2 || digit == 4 ? "  " : " ";
            error("DBManagerutil->dbmanager_post_query error: recv from socket queryendpoint failed with error%s'%s' "
                  "%d",
                  blanks, strerror(errno), digit);
            reply.clear();
            return -1;
        }
        if (n == 0) break;  // cut short: what arrived is the reply
        reply.append(buffer, static_cast<size_t>(n));
    }
    return 0;
}

int dbmanager_parse_query_results(const std::string& rawresult, std::unique_ptr<queryresults>& results) {
    results.reset();
    if (rawresult.empty()) {
        error("DBManager->dbmanager_parse_query_results error: no rawresult to parse");
        return -1;
    }
    auto record = queryresultsinit();
    switch (parse_query_reply(rawresult, *record)) {
        case QueryReplyError::None:
            results = std::move(record);
            return 0;
        case QueryReplyError::Empty:
            error("DBManager->dbmanager_parse_query_results error: no rawresult to parse");
            return -1;
        case QueryReplyError::NoNextRows:
            error("DBManager->dbmanager_parse_query_results error: no NextRows tag returned from server");
            return -1;
        case QueryReplyError::BadNextRows:
            error("DBManager->dbmanager_parse_query_results error: non-numeric NextRows tag returned from server");
            return -1;
    }
    return -1;
}

int dbmanager_parse_query_rows(const std::string& rawrows, int nrows, int ncols, queryrows& matrix) {
    matrix = queryrows{};
    if (rawrows.empty()) {
        error("dbmanager_parse_query_rows->error: rawrows to parse is null or empty");
        return -1;
    }
    split_query_rows(rawrows, nrows, ncols, matrix);
    return 0;
}

int dbmanager_free_query_rows(queryrows& matrix, int, int) {
    matrix = queryrows{};
    return 0;
}

int make_DBManager_local_nonquery_client() {
    const int fd = open(ghvra_database_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error("DBManagerutil->make_DBManager_local_nonquery_client error: cannot create DBManager nonquery client");
        return -1;
    }
    return fd;
}

int dbmanager_post_nonquery(int fifo, const std::string& statement) {
    if (statement.empty()) {
        error("DBManagerutil->dbmanager_post_nonquery error: nonquery statement is empty");
        return -1;
    }
    const std::string text = fifo_safe_statement(statement);
    if (text.size() > kNonQueryLimit) {
        error("DBManagerutil->dbmanager_post_nonquery error: nonquery statement is longer than buffer size %d",
              static_cast<int>(kNonQueryLimit));
        return -1;
    }
    // The manager reopens the FIFO when its last writer leaves; a write that
    // falls into that moment must fail (EPIPE) instead of ending the writer by
    // SIGPIPE. SIGPIPE is held for the write and a SIGPIPE it raised is taken
    // back before the mask is restored.
    sigset_t pipe_only, previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    // A SIGPIPE pending from before the write can only be one that was held
    // already (one not held was delivered): only then is the pending set
    // asked, not at every post of the core's inline writers.
    sigset_t pending_before;
    sigemptyset(&pending_before);
    if (sigismember(&previous, SIGPIPE)) sigpending(&pending_before);
    ssize_t n;
    while ((n = write(fifo, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !sigismember(&pending_before, SIGPIPE)) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return n < 0 ? -1 : static_cast<int>(n);
}

int make_DBManager_local_nonquery(const std::string& statement) {
    UniqueFd fifo(make_DBManager_local_nonquery_client());
    if (!fifo) {
        error("DBManagerutil->make_DBManager_local_nonquery error: cannot create DBManager nonquery client");
        return -1;
    }
    const int rc = dbmanager_post_nonquery(fifo.get(), statement);
    if (rc == -1) error("DBManagerutil->make_DBManager_local_nonquery error: broken pipe on server side");
    return rc;
}
