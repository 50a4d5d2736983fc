// Helpers of the database-manager process tests: a checker that reads and
// writes a database file beside the manager, raw exchanges with a request
// endpoint (TCP port or local socket), and the texts of requests and coded
// replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dbmanager_clients.h"
#include "dbmanager_codec.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace dbmtest {

// Runs statements on a database file directly; rows as "a|b\n", or "error: ...".
inline std::string sql(const std::string& file, const std::string& statement) {
    return hvratest::sqlite_exec(file, statement);
}

// Sends `text` on a connected socket and returns everything up to the close.
inline std::string exchange_on(int fd, const std::string& text) {
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += n;
    }
    std::string reply;
    char buffer[4096];
    ssize_t n;
    // Signs of life sent to the test process interrupt the wait.
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) reply.append(buffer, n);
    return reply;
}

// One raw request text to the TCP port on 127.0.0.1; the reply up to the close.
inline std::string exchange(const std::string& text, int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
    return exchange_on(fd.get(), text);
}

// The same on a local stream socket.
inline std::string exchange_local(const std::string& text, const std::string& path) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
    return exchange_on(fd.get(), text);
}

// A reply text as it comes on the wire, behind its length line.
inline std::string coded(const std::string& text) {
    return "Response payload length: " + std::to_string(text.size()) + "\n" + text;
}

inline std::string dml(const std::string& type, const std::string& statement, const char* name = "DML-SQL") {
    return dbmcodec::statement_request(name, type, std::to_string(statement.size()), statement);
}

// Signs of life (SIGRTMAX-2) that a manager sent to the test process, which
// stands for its watchdog.
inline std::atomic<int> signs_of_life{0};
inline void count_sign_of_life(int) { signs_of_life.fetch_add(1); }
inline void count_signs_of_life() {
    signal(SIGRTMAX - 2, count_sign_of_life);
    signs_of_life = 0;
}

// Statement texts a caller may send to a manager's request port to reach
// more than its one statement, each under the type it came with: every one is
// refused whole ("DBMG-307", nothing run) and leaves no file behind.
// `table` names a table of the manager's database.
struct StatementAttack {
    const char* name;
    std::string type;
    std::string statement;
};
inline constexpr const char* kPlantedFile = "/tmp/planted.db";
inline constexpr const char* kCopyFile = "/tmp/copy.db";
inline std::vector<StatementAttack> statement_attacks(const std::string& table) {
    const std::string attach = std::string("ATTACH DATABASE '") + kPlantedFile + "' AS P";
    const std::string vacuum_into = std::string("VACUUM INTO '") + kCopyFile + "'";
    return {
        {"SELECT, then VACUUM INTO", "SELECT", "SELECT * FROM " + table + "; " + vacuum_into},
        {"SELECT, then DELETE", "SELECT", "SELECT 1; DELETE FROM " + table + ";"},
        {"DELETE typed SELECT", "SELECT", "DELETE FROM " + table},
        {"BEGIN typed SELECT", "SELECT", "BEGIN;"},
        {"load_extension", "SELECT", "SELECT load_extension('/tmp/planted.so');"},
        {"DELETE, then DELETE", "DELETE", "DELETE FROM " + table + " WHERE 0; DELETE FROM " + table + ";"},
        {"ATTACH, then CREATE and INSERT", "TRANSACTION", attach + "; CREATE TABLE P.X(A); INSERT INTO P.X VALUES (1);"},
        {"ATTACH", "TRANSACTION", attach},
        {"DETACH", "TRANSACTION", "DETACH DATABASE temp"},
        {"VACUUM INTO", "TRANSACTION", vacuum_into},
        {"writable schema", "UPDATE", "PRAGMA writable_schema = 1;"},
        {"journal off", "UPDATE", "PRAGMA journal_mode = OFF"},
    };
}
inline std::string refused_statement() { return coded("Response: DBMG-307\nNextRows: 0\n\n"); }

// The flush-script stand-ins and the files they record into.
inline constexpr const char* kFlushScript = "/usr/local/bin/hvraflushdatabase.sh";
inline constexpr const char* kCalls = "/var/run/hvraflushdatabase.calls";
inline constexpr const char* kFiles = "/var/run/hvraflushdatabase.files";
inline constexpr const char* kExitFile = "/var/run/hvraflushdatabase.exit";

}  // namespace dbmtest
