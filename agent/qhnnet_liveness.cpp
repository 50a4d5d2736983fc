#include "qhnnet_liveness.h"

#include <mysql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "qhnnet_log.h"
#include "unique_fd.h"

namespace {

struct MysqlClose {
    void operator()(MYSQL* connection) const { mysql_close(connection); }
};
struct StatementClose {
    void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};

// The server on the box itself, at its default port, as the watcher's user.
constexpr const char* kDbHost = "127.0.0.1";
constexpr unsigned kDbPort = 3306;
constexpr const char* kDbUser = "tellura";
constexpr const char* kDbName = "selka";
// Every wait on the server is bounded, so a server that hangs does not hang
// the agent (and with it the stamp in the file).
constexpr unsigned kDbTimeoutSeconds = 5;

void stamp_table(const std::string& stamp, const std::string& db_password) {
    const std::unique_ptr<MYSQL, MysqlClose> connection(mysql_init(nullptr));
    if (!connection) {
        checkErr("out of memory");
        return;
    }
    for (const mysql_option option : {MYSQL_OPT_CONNECT_TIMEOUT, MYSQL_OPT_READ_TIMEOUT, MYSQL_OPT_WRITE_TIMEOUT})
        mysql_options(connection.get(), option, &kDbTimeoutSeconds);
    if (mysql_real_connect(connection.get(), kDbHost, kDbUser, db_password.c_str(), kDbName, kDbPort, nullptr, 0) ==
        nullptr) {
        checkErr(mysql_error(connection.get()));
        return;
    }
    const std::unique_ptr<MYSQL_STMT, StatementClose> statement(mysql_stmt_init(connection.get()));
    if (!statement) {
        checkErr(mysql_error(connection.get()));
        return;
    }
    // The stamp is the agent's own decimal number, never outside text.
    const std::string sql = "UPDATE process_live SET qhnnet='" + stamp + "' WHERE id=1";
    if (mysql_stmt_prepare(statement.get(), sql.c_str(), sql.size()) != 0) {
        checkErr(mysql_stmt_error(statement.get()));
        return;
    }
    if (mysql_stmt_execute(statement.get()) != 0) {
        checkErr(mysql_stmt_error(statement.get()));
        return;
    }
    if (mysql_stmt_affected_rows(statement.get()) == static_cast<my_ulonglong>(-1))
        checkErr(mysql_stmt_error(statement.get()));
}

// The watcher reads the fixed path, which lies in a folder everyone may
// write to: a link planted there must be replaced, never followed. So the
// stamp goes into a private temporary file that is renamed over the path.
void stamp_file(const std::string& stamp) {
    std::string temporary = std::string(kStampPath) + ".XXXXXX";
    const UniqueFd fd(mkstemp(temporary.data()));
    if (!fd) return;  // a failed stamp is not reported: the old one stays
    const bool written = fchmod(fd.get(), 0644) == 0 &&
                         write(fd.get(), stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
    if (!written || rename(temporary.c_str(), kStampPath) != 0) unlink(temporary.c_str());
}

}  // namespace

void checkErr(const std::string& error) {
    if (!error.empty()) agent_log("ERROR: " + error);
}

void processlive(const std::string& mode, const std::string& db_password) {
    const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    if (mode == "D" || mode == "DF") stamp_table(stamp, db_password);
    if (mode == "F" || mode == "DF") stamp_file(stamp);
}
