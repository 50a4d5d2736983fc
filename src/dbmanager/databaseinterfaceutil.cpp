/*
 * Gates the calls into the hvra_sqlite functions by the configured database type: type_served logs
 * a refusal and its caller then returns -1 before SQLite is reached. For the served type,
 * arguments and return codes pass through unchanged. The two caller-text functions refuse without
 * a log line, and the batch refuses statement by statement. The path check and the mount check do
 * their own work on the file system and never touch a database connection.
 */
#include "databaseinterfaceutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "envutil.h"
#include "unique_fd.h"
#include "whole_file.h"
#include "logging.h"

namespace {

// Compared exactly, case included: "Standard" would be refused as an unsupported type.
constexpr const char* kServedType = "standard";
constexpr const char* kMountTable = "/etc/mtab";

// The two wordings of the refusal: the storage functions and connect say
// "not managed ... / not supported", the statement functions the reverse.
enum class Wording { Storage, Statement };

// Writes the refusal's log line itself, naming `function`, so callers just return -1 and log
// nothing more.
bool type_served(const char* function, Wording wording) {
    if (ghvra_database_type == kServedType) return true;
    const bool enterprise = ghvra_database_type == "enterprise";
    if (wording == Wording::Storage) {
        if (enterprise)
            error("databaseinterfaceutil->%s error: database type 'enterprise' is not managed in this compiled version",
                  function);
        else
            error("databaseinterfaceutil->%s error: database type '%s' is not supported (not 'standard', nor "
                  "'enterprise')",
                  function, ghvra_database_type.c_str());
    } else {
        if (enterprise)
            error("databaseinterfaceutil->%s error: database type 'enterprise' is not supported in this compiled "
                  "version",
                  function);
        else
            error("databaseinterfaceutil->%s error: database type '%s' is not managed (not 'standard', nor "
                  "'enterprise')",
                  function, ghvra_database_type.c_str());
    }
    return false;
}

}  // namespace

int hvra_database_connect(const std::string& database) {
    if (!type_served("hvra_database_connect", Wording::Storage)) return -1;
    return hvra_sqlite_connect(database);
}

// On a refusal `retcodefromdatabase` is left unwritten, so callers set it before the call.
int hvra_database_execute_nonquery(const std::string& query, int& retcodefromdatabase) {
    if (!type_served("hvra_database_execute_nonquery", Wording::Statement)) return -1;
    return hvra_sqlite_execute_nonquery(query, retcodefromdatabase);
}

// A refusal here is logged under the plain nonquery name, as in hvra_database_execute_single and
// hvra_database_execute_statements, so that line does not tell which of the four was called.
int hvra_database_execute_nonquery_unless_full(const std::string& query, int& retcodefromdatabase) {
    if (!type_served("hvra_database_execute_nonquery", Wording::Statement)) return -1;
    return hvra_sqlite_execute_nonquery_unless_full(query, retcodefromdatabase);
}

// Expects the return value of a statement call or the code given to a batch's `failed`, as
// dbmanager_server passes it, not `retcodefromdatabase`.
bool hvra_database_is_full(int code) { return hvra_sqlite_is_full(code); }

// The views point into the caller's buffer, which must stay unchanged until this returns;
// run_pending_statements erases its text only afterwards.
void hvra_database_execute_nonquery_batch(const std::vector<std::string_view>& statements,
                                          const std::function<bool(size_t index, int code)>& failed) {
    if (ghvra_database_type != kServedType) {
        // Refused one by one, each with its own line, as when they came alone.
        for (size_t i = 0; i < statements.size(); ++i) {
            int code = 0;
            const int rc = hvra_database_execute_nonquery(std::string(statements[i]), code);
            // `failed` decides whether to go on: with three statements and false returned for
            // index 1, index 2 is neither logged nor reported.
            if (rc != 0 && !failed(i, rc)) return;
        }
        return;
    }
    hvra_sqlite_execute_nonquery_batch(statements, failed);
}

// After a refusal `presults`, `nr` and `nc` still hold what the caller put there.
int hvra_database_execute_query(const std::string& query, sqlite_table& presults, int& nr, int& nc,
                                int& retcodefromdatabase) {
    if (!type_served("hvra_database_execute_query", Wording::Statement)) return -1;
    return hvra_sqlite_execute_query(query, presults, nr, nc, retcodefromdatabase);
}

SingleStatement hvra_database_check_caller_text(const std::string& sql, bool reading) {
    // Fails, not Refused, matters here: run_statement goes on after Fails, and the type check of
    // the call that runs the statement then writes the log line.
    if (ghvra_database_type != kServedType) return SingleStatement::Fails;
    return hvra_sqlite_check_caller_text(sql, reading);
}

SingleStatement hvra_database_read_caller_text(std::string_view sql, RowSink& rows, int& retcodefromdatabase) {
    // checked_select_reply answers Fails by running select_reply, which logs the refusal, while
    // answer_query_rows sends the query-failure code at once.
    if (ghvra_database_type != kServedType) return SingleStatement::Fails;
    return hvra_sqlite_read_caller_text(sql, rows, retcodefromdatabase);
}

int hvra_database_execute_single(const std::string& sql, int& retcodefromdatabase) {
    if (!type_served("hvra_database_execute_nonquery", Wording::Statement)) return -1;
    // The code goes back as it is because run_statement compares it with SQLITE_AUTH to tell a
    // refused statement from a failed one.
    return hvra_sqlite_execute_single(sql, retcodefromdatabase);
}

int hvra_database_execute_statements(const std::string& sql, int& retcodefromdatabase) {
    if (!type_served("hvra_database_execute_nonquery", Wording::Statement)) return -1;
    return hvra_sqlite_execute_statements(sql, retcodefromdatabase);
}

int hvra_database_free_query(sqlite_table& presults) {
    if (!type_served("hvra_database_free_query", Wording::Statement)) return -1;
    return hvra_sqlite_free_query(presults);
}

int32_t hvra_database_get_last_rowid() {
    if (!type_served("hvra_database_get_last_rowid", Wording::Statement)) return -1;
    return hvra_sqlite_get_last_rowid();
}

int hvra_database_disconnect() {
    if (!type_served("hvra_database_disconnect", Wording::Statement)) return -1;
    return hvra_sqlite_disconnect();
}

// SQLite keeps this timeout per connection, so it has to be set again after each connect, as
// connect_database does with 30000 (30 seconds).
int hvra_database_setbusytimeout(int milliseconds) {
    if (!type_served("hvra_database_setbusytimeout", Wording::Statement)) return -1;
    return hvra_sqlite_setbusytimeout(milliseconds);
}

void hvra_database_leave_inherited_connections() { hvra_sqlite_leave_inherited_connections(); }

int hvra_database_pathcheck(const std::string& database) {
    if (!type_served("hvra_database_pathcheck", Wording::Storage)) return -1;
    const size_t slash = database.rfind('/');
    // "main.db" gives ".", "/main.db" gives "/" and "/data/db/main.db" gives "/data/db"; without
    // the middle case the folder would be an empty string, which stat rejects.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : database.substr(0, slash);
    const std::string file = slash == std::string::npos ? database : database.substr(slash + 1);
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return 0;
    // Makes the last level only: for "/a/b/main.db" with "/a" missing it fails. The umask narrows
    // the mode.
    if (mkdir(folder.c_str(), 0777) == 0) return 0;
    // Saved first, since the calls that build and write the log line may change errno.
    const int err = errno;
    error("databaseinterfaceutil->hvra_database_pathcheck error: mkdir %d, %s for path %s and db-file %s", err,
          strerror(err), folder.c_str(), file.c_str());
    return -1;
}

int hvra_database_externalresourcecheck(const std::string& resource) {
    if (!type_served("hvra_database_externalresourcecheck", Wording::Storage)) return -1;

    // The matching mount-table lines go through a private file (mkstemp, mode
    // 0600): a fixed name in /tmp could be planted by another user.
    char path[] = "/tmp/mntchkXXXXXX";
    // mkstemp writes the real name into `path`, which the later unlink calls need.
    UniqueFd file(mkstemp(path));
    if (!file) {
        error("databaseinterfaceutil->hvra_database_externalresourcecheck error: file to check external resource "
              "mount status /tmp/mntchk does not exists!");
        return -1;
    }
    {
        // An unreadable mount table counts as empty, so the result is then -2, not -1.
        const std::string mtab = whole_file_text(kMountTable).value_or("");
        std::string matching;
        for (size_t from = 0, end = 0; from < mtab.size(); from = end + 1) {
            end = mtab.find('\n', from);
            // A last line without a newline is still compared.
            if (end == std::string::npos) end = mtab.size();
            const std::string_view line(mtab.data() + from, end - from);
            // Matches `resource` anywhere in the line, be it device, mount point or options.
            if (line.find(resource) != std::string_view::npos) (matching += line) += "\n";
        }
        if (!matching.empty() && write(file.get(), matching.data(), matching.size()) < 0) matching.clear();
    }

    int result = 0;
    FILE* in = fdopen(file.release(), "r");
    if (in == nullptr) {
        unlink(path);
        error("databaseinterfaceutil->hvra_database_externalresourcecheck error: file to check external resource "
              "mount status /tmp/mntchk does not exists!");
        return -1;
    }
    // The write left the shared file offset at the end; without this the read would find nothing
    // and report -2 for a mounted resource.
    rewind(in);
    char line[1024];
    // One line is enough: the file holds matching lines only, so any content means the resource is
    // mounted.
    if (fgets(line, sizeof line, in) != nullptr) {
        verbose_info("File to check external resource mount status contains <%s>, available...", line);
    } else {
        error("databaseinterfaceutil->hvra_database_externalresourcecheck error: file to check external resource "
              "mount status /tmp/mntchk empty, not avilable");
        result = -2;
    }
    fclose(in);
    unlink(path);
    return result;
}
